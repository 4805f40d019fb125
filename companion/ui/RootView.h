#pragma once

#include <QPointer>
#include <QStringList>
#include <functional>

#include "app/ui/LeftMenuDelegate.h"
#include "link/ZemiroClientDelegate.h"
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
class QTimer;
class ScanView;
class WifiManager;
class ZemiroClient;

// The companion mode screen: connects the device to the PC companion over the companion link,
// counts the connect time and the saved traffic while connected, writes the lifetime total to the
// statistics store on logout, and offers the scan screen, a web search box and a banner.
class RootView final : public ViewController,
                       public ZemiroClientDelegate,
                       public ScanDelegate,
                       public LeftMenuDelegate,
                       public WebViewDelegate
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
    void initZmClientParams();
    void switchConnected(bool connected);
    void startStateAnimation();
    void stopStateAnimation();
    void startUpdateOcts();
    void stopUpdateOcts();
    void updateOcts();

    static QString FormatTimeStr(qint32 seconds);
    static QString FormatOctsStr(quint64 octs);

    // ZemiroClientDelegate
    void didLinked4Login() override;
    void didLinked4LoginWithToken() override;
    void didLinked4Logout() override;
    void didLinked4GetOcts() override;
    void didLogin(qint32 result) override;
    void didLogout() override;
    void didOctsUpdate(qint64 upOcts, qint64 downOcts) override;
    void didTimeout(quint16 code) override;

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

    // Logic fields, for tests and the side menu.
    ZemiroClient *zmClient() const { return m_zmClient; }
    WifiManager *WifiInfo() const { return m_WifiInfo; }
    ScanView *qrcodeScanner() const;
    QTimer *updateOctsTimer() const { return m_updateOctsTimer; }
    QString DeviceID() const { return m_DeviceID; }
    QString gToken() const { return m_gToken; }
    QStringList animateArray() const { return m_animateArray; }
    bool gConnected() const { return m_gConnected; }
    qint32 linkTimes() const { return m_linkTimes; }
    quint64 gOcts() const { return m_gOcts; }
    quint64 gUpOcts() const { return m_gUpOcts; }
    quint64 gDownOcts() const { return m_gDownOcts; }

    // Elements.
    QWidget *contentView() const { return m_contentView; }
    QWidget *searchView() const { return m_searchView; }
    ImageView *searchLogo() const { return m_searchLogo; }
    QLineEdit *searchInput() const { return m_searchInput; }
    ImageButton *searchButton() const { return m_searchButton; }
    ImageView *separateLine() const { return m_separateLine; }
    ImageView *statusImage() const { return m_statusImage; }
    ImageView *animateImage() const { return m_animateImage; }
    QWidget *controllerDisconnect() const { return m_controllerDisconnect; }
    QWidget *controllerConnected() const { return m_controllerConnected; }
    ImageButton *connectButton() const { return m_connectButton; }
    ImageButton *scanButton() const { return m_scanButton; }
    QLabel *disconnectHint() const { return m_disconnectHint; }
    QLabel *valueConnectTime() const { return m_valueConnectTime; }
    QLabel *valueSaveFlow() const { return m_valueSaveFlow; }
    QLabel *valueTotleSaveFlow() const { return m_valueTotleSaveFlow; }
    PopTipView *tips() const { return m_tips; }
    WebView *adBanner() const { return m_adBanner; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void customEvent(QEvent *event) override;

private:
    void buildScreen();
    void buildSearchBar(int W, bool sys7);
    void buildConnectedPanel(int W, bool tablet, bool sys7, bool fourInch);
    void applyNavigationBar();
    void showFirstUseTip();
    void writePendingTipsCount();
    void readStoredTotal();
    void closeTip();
    bool wifiReachable() const;
    void showWifiAlert();
    void startDisconnect();
    AlertView *showAlert(const QString &title, const QString &message, const QString &cancelTitle,
                         const QString &otherTitle = QString(), std::function<void(int)> completion = {});

    // Logic fields.
    QString m_DeviceID;
    QString m_gToken;
    QStringList m_animateArray;
    QPointer<ScanView> m_qrcodeScanner;
    WifiManager *m_WifiInfo = nullptr;
    ZemiroClient *m_zmClient = nullptr;
    QTimer *m_updateOctsTimer = nullptr;
    bool m_gConnected = false;
    qint32 m_linkTimes = 0;
    quint64 m_gOcts = 0;
    // Counted since the total was last stored; the store adds it to what its file holds then.
    quint64 m_unsavedOcts = 0;
    bool m_totalRead = false;
    quint64 m_gUpOcts = 0;
    quint64 m_gDownOcts = 0;

    // Elements.
    QWidget *m_contentView = nullptr;
    QWidget *m_searchView = nullptr;
    ImageView *m_searchLogo = nullptr;
    QLineEdit *m_searchInput = nullptr;
    ImageButton *m_searchButton = nullptr;
    ImageView *m_separateLine = nullptr;
    ImageView *m_statusImage = nullptr;
    ImageView *m_animateImage = nullptr;
    QWidget *m_controllerDisconnect = nullptr;
    QWidget *m_controllerConnected = nullptr;
    ImageButton *m_connectButton = nullptr;
    ImageButton *m_scanButton = nullptr;
    QLabel *m_disconnectHint = nullptr;
    QLabel *m_valueConnectTime = nullptr;
    QLabel *m_valueSaveFlow = nullptr;
    QLabel *m_valueTotleSaveFlow = nullptr;
    PopTipView *m_tips = nullptr;
    WebView *m_adBanner = nullptr;

    QPointer<NavigationBar> m_connectedBar;
    quint64 m_tipGeneration = 0;
    // The tip count still to be written (-1: none).
    qint32 m_pendingTipsCount = -1;
};
