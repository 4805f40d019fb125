#pragma once

#include <QPointer>
#include <memory>

#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

class AlertView;
class PortalSession;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTimer;

namespace Ui {
class OvHomePageForIphoneViewController;
}

// The online page of portal mode: the online time counted every second from the session's start
// time, the carrier page, and a side bar with about, change account and logout. While it is shown
// a PortalSession watches the connection: when it is lost the page says so and offers to log in
// again (or, when the user chose it, logs in again by itself).
class OvHomePageForIphoneViewController : public ViewController, public WebViewDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OvHomePageForIphoneViewController)

public:
    static constexpr int kTickMs = 1000;
    static constexpr double kCarrierPageTimeout = 10.0;
    static constexpr int kSideBarAnimationMs = 250;

    explicit OvHomePageForIphoneViewController(QWidget *parent = nullptr);
    ~OvHomePageForIphoneViewController() override;

    void viewDidLoad() override;

    void configureView();
    void setupWebView();
    // Builds the page's form, layout, web panel and web view and polishes them, without loading
    // the carrier page and without reading any session value, so that presenting the page later
    // (configureView) has little left to do. The page must already sit in its window, hidden.
    void prepareView();
    void countTime();

    // The carrier page: http://<carrier page host>?version=<bundle version>.
    static QUrl carrierPageUrl();

    bool shouldStartLoadWithRequest(WebView *webView, const QUrl &url, NavigationType navigationType) override;
    void didStartLoad(WebView *webView) override;
    void didFinishLoad(WebView *webView) override;
    void didFailLoadWithError(WebView *webView, const QString &error) override;

    void registorNotification();
    void unRegistorNotification();
    void applicationEnterForeground();

    QLabel *topBar() const;
    QLabel *labelConnectStatus() const;
    QPushButton *btnSideBar() const;
    QWidget *sideBarBgView() const;
    QLabel *showTimeInfoLabel() const;
    WebView *webView() const { return m_webView; }
    QWidget *webBgView() const { return m_webBgView; }
    QTimer *myTimer() const { return m_myTimer; }
    // The connection watch; none in the test environment, which has no portal to lose.
    PortalSession *sessionWatch() const { return m_watch; }
    // Whether the page shows the connection as lost.
    bool connectionLost() const { return m_lost; }

public slots:
    void toggleSideBar();
    void clickAbout();
    void clickChangeAccount();
    void clickLogOut();

private:
    void confirmLeaving(const QString &message);
    void leave();
    void buildView();
    void layoutPage();
    void makeWebView();
    void showConnectionLost();
    void showConnectionRestored();
    void showTip(const QString &text);
    void showRelogging();
    void showReloggedIn();
    // The alert that says the connection is lost, with an offer to log in again.
    void offerLoginAgain(const QString &message);

    std::unique_ptr<Ui::OvHomePageForIphoneViewController> m_ui;
    QWidget *m_webBgView = nullptr;
    WebView *m_webView = nullptr;
    QTimer *m_myTimer = nullptr;
    QPointer<QPropertyAnimation> m_sideBarAnimation;
    QSize m_pageSize;
    QMetaObject::Connection m_foregroundObserver;
    PortalSession *m_watch = nullptr;
    QPointer<AlertView> m_lostAlert;
    QString m_connectedStatus;
    bool m_lost = false;
    bool m_leaving = false;
    bool m_carrierPageRequested = false;
};
