#pragma once

#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "companion/CompanionSession.h"
#include "platform/ui/LeftMenuDelegate.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "scan/ui/ScanDelegate.h"

class AlertView;
class ImageButton;
class ImageView;
class NavigationBar;
class PopTipView;
class QLabel;
class QLineEdit;
class ScanView;
namespace Ui {
class RootView;
}

// The companion mode screen over a CompanionSession (the connection, its traffic poll, the
// lifetime total and the lost-link watch): it shows the connect time and the saved traffic while
// connected, turns every outcome into the screen's state or an alert, and offers the scan screen,
// a web search box and a banner. It follows the session's signals, as the command line does; the
// session alone answers the link client.
class RootView final : public ViewController, public ScanDelegate, public LeftMenuDelegate, public WebViewDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RootView)

public:
    explicit RootView(QWidget *parent = nullptr);
    ~RootView() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void connectButtonClicked();
    void scanButtonClicked();
    void navbarLeftButtonClick();
    // Back returns to the start screen as the bar's left button does while disconnected; while
    // connected that button opens the menu, and Back does nothing (leaving needs a disconnect).
    bool backRequested() override;
    void initZmClientParams();
    void switchConnected(bool connected);
    void startStateAnimation();
    void stopStateAnimation();
    void startUpdateOcts();
    void stopUpdateOcts();
    void updateOcts();

    static QString FormatTimeStr(qint32 seconds);
    static QString FormatOctsStr(quint64 octs);

    // ScanDelegate
    void didScanToken(const QString &text) override;
    void didScanUrl(const QString &text) override;

    // LeftMenuDelegate
    void didLeftMenuItemClick(qint32 index, qint32 tag, const QString &tagInfo) override;

    // Tip, search and banner.
    void hideTipsDelay(double seconds);
    void hideTipsBlock(std::function<void()> action, double seconds);
    bool textFieldShouldReturn(QLineEdit *textField);
    void searchButtonClicked();
    void loadAD();
    bool shouldStartLoadWithRequest(WebView *webView, const QUrl &url, NavigationType navigationType) override;
    // The search URL for a keyword, escaped as it is handed to the browser.
    static QUrl searchUrl(const QString &keyword);
    // The web address a scanned URL code opens, escaped as a browser escapes an address typed
    // into it; invalid unless it is an http or https address with a host.
    static QUrl scannedWebUrl(const QString &text);

    // Logic fields, for tests and the side menu.
    CompanionSession *session() const { return m_session; }
    ZemiroClient *zmClient() const;
    WifiManager *WifiInfo() const;
    ScanView *qrcodeScanner() const;
    QTimer *updateOctsTimer() const;
    QString DeviceID() const;
    QString gToken() const;
    QStringList animateArray() const { return m_animateArray; }
    bool gConnected() const;
    qint32 linkTimes() const;
    quint64 gOcts() const;
    quint64 gUpOcts() const;
    quint64 gDownOcts() const;

    // Elements.
    QWidget *contentView() const;
    QWidget *searchView() const;
    ImageView *searchLogo() const;
    QLineEdit *searchInput() const;
    ImageButton *searchButton() const;
    ImageView *separateLine() const;
    ImageView *statusImage() const;
    ImageView *animateImage() const;
    QWidget *controllerDisconnect() const;
    QWidget *controllerConnected() const;
    ImageButton *connectButton() const;
    ImageButton *scanButton() const;
    QLabel *disconnectHint() const;
    QLabel *valueConnectTime() const;
    QLabel *valueSaveFlow() const;
    QLabel *valueTotleSaveFlow() const;
    PopTipView *tips() const { return m_tips; }
    WebView *adBanner() const;

protected:
    // touchesBegan: a touch that no element of the screen took closes the tip.
    void mousePressEvent(QMouseEvent *event) override;

private:
    void buildScreen();
    void layoutForDevice();
    void applyNavigationBar();
    // Shows the tip when its count allows; answers the count to store then (-1: none).
    qint32 showFirstUseTip();
    void showTrafficTexts();
    void closeTip();
    void showWifiAlert();
    void startDisconnect();
    // The session's outcomes as the screen shows them.
    void showLoginResult(qint32 result);
    void showLoggedOut();
    void showTimeout(quint16 code);
    // Three polls in a row went unanswered: the disconnected look, and an offer to connect again.
    void showLinkLost();
    AlertView *showAlert(const QString &title, const QString &message, const QString &cancelTitle,
        const QString &otherTitle = QString(), std::function<void(int)> completion = {});

    // Logic fields.
    CompanionSession *m_session = nullptr;
    QStringList m_animateArray;
    QPointer<ScanView> m_qrcodeScanner;

    // Elements, from the screen's form; the tip lies beneath them until a connect raises it.
    std::unique_ptr<Ui::RootView> m_ui;
    PopTipView *m_tips = nullptr;

    QPointer<NavigationBar> m_connectedBar;
    quint64 m_tipGeneration = 0;
};
