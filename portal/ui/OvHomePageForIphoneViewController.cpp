#include "portal/ui/OvHomePageForIphoneViewController.h"

#include <QDateTime>
#include <QPalette>
#include <QPropertyAnimation>
#include <QTimer>
#include <QUrlQuery>

#include "platform/core/AppConfig.h"
#include "platform/core/DeviceInfo.h"
#include "platform/core/PromptPresenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AppNotifications.h"
#include "platform/ui/Images.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UrlOpener.h"
#include "portal/NetAction.h"
#include "portal/OvUtile.h"
#include "portal/PortalSession.h"
#include "portal/UserInfo.h"
#include "portal/ui/NotReachableTip.h"
#include "support/ui/GeometryAddition.h"
#include "support/ui/UtilityWidget.h"
#include "ui_OvHomePageForIphoneViewController.h"

namespace GA = GeometryAddition;

namespace {

const QString kProductName = QStringLiteral("Kelvara");
const QString kRightsNotice = QStringLiteral("版权所有 © 2014-2026 Kelvara");
const char kLostStatus[] = "网络连接已断开";
const char kLostMessage[] = "网络连接已断开，是否重新登录？";
const char kLoginAgain[] = "重新登录";
const char kRelogging[] = "网络连接已断开，正在重新登录...";
const char kReloggedIn[] = "已重新登录";
const char kReloginGaveUp[] = "重新登录未成功，是否重新登录？";

// A button's picture at its icon size, through the shared image cache: the page is made at every
// login, and each SVG is then read once per run instead of once per page.
QIcon buttonIcon(const QString &name, QSize size)
{
    // The icon holds this single pixmap, and QIcon does not enlarge a pixmap beyond its own size,
    // so the caller must pass the button's final icon size.
    QIcon icon;
    icon.addPixmap(Images::pixmap(name, size));
    return icon;
}

bool isPhoneLayout()
{
    // An unspecified idiom counts as a phone, so the tablet layout is used only when the device is
    // known to be something else.
    const DeviceInfo::Idiom idiom = DeviceInfo::userInterfaceIdiom();
    return idiom == DeviceInfo::Idiom::Phone || idiom == DeviceInfo::Idiom::Unspecified;
}

} // namespace

OvHomePageForIphoneViewController::OvHomePageForIphoneViewController(QWidget *parent)
    : ViewController(parent)
{
    setObjectName(QStringLiteral("OvHomePageForIphoneViewController"));
}

OvHomePageForIphoneViewController::~OvHomePageForIphoneViewController()
{
    // Cut here rather than left to the QObject destructor, which runs after the members of this
    // class are gone: a late foreground signal would still find its slot connected.
    unRegistorNotification();
    // The web view outlives nothing of ours: it must not report to a half-destroyed delegate.
    if (m_webView)
        m_webView->setDelegate(nullptr);
}

void OvHomePageForIphoneViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    configureView();
    registorNotification();
    if (UserInfo::shareUserInfo().startTime()) {
        m_myTimer = new QTimer(this);
        m_myTimer->setObjectName(QStringLiteral("myTimer"));
        m_myTimer->setInterval(kTickMs);
        connect(m_myTimer, &QTimer::timeout, this, &OvHomePageForIphoneViewController::countTime);
        m_myTimer->start();
    }
    if (!isTestEnvironment()) {
        m_watch = new PortalSession(this);
        connect(m_watch, &PortalSession::connectionLost, this, &OvHomePageForIphoneViewController::showConnectionLost);
        connect(m_watch, &PortalSession::connectionRestored, this,
            &OvHomePageForIphoneViewController::showConnectionRestored);
        connect(m_watch, &PortalSession::reloginStarted, this, &OvHomePageForIphoneViewController::showRelogging);
        connect(m_watch, &PortalSession::reloggedIn, this, &OvHomePageForIphoneViewController::showReloggedIn);
        connect(m_watch, &PortalSession::reloginRefused, this,
            [this](const OvError &error) { offerLoginAgain(error.domain); });
        connect(m_watch, &PortalSession::reloginGaveUp, this,
            [this] { offerLoginAgain(QString::fromUtf8(kReloginGaveUp)); });
        connect(m_watch, &PortalSession::reloginNotReachable, this, &showNotReachableTip);
        m_watch->startWatch();
    }
}

void OvHomePageForIphoneViewController::showConnectionLost()
{
    m_lost = true;
    if (m_ui) {
        if (m_connectedStatus.isEmpty())
            m_connectedStatus = m_ui->labelConnectStatus->text();
        m_ui->labelConnectStatus->setText(QString::fromUtf8(kLostStatus));
    }
    // The clock counts the session, which lasts until logout whatever the watch says; a re-login
    // starts a new session and a new count.
    // When the watch logs in again by itself the user is asked only if that does not succeed.
    if (!PortalSession::reloginPossible())
        offerLoginAgain(QString::fromUtf8(kLostMessage));
}

void OvHomePageForIphoneViewController::showConnectionRestored()
{
    m_lost = false;
    if (m_lostAlert)
        m_lostAlert->dismiss(false);
    if (m_ui && !m_connectedStatus.isEmpty())
        m_ui->labelConnectStatus->setText(m_connectedStatus);
}

// Changes the label and nothing else: m_lost stays true and the clock stays stopped until
// showReloggedIn. The online text must have been saved by then, so showConnectionLost has to come
// before these two.
void OvHomePageForIphoneViewController::showRelogging()
{
    if (m_ui)
        m_ui->labelConnectStatus->setText(QString::fromUtf8(kRelogging));
}

void OvHomePageForIphoneViewController::showReloggedIn()
{
    m_lost = false;
    if (m_lostAlert)
        m_lostAlert->dismiss(false);
    if (m_ui)
        m_ui->labelConnectStatus->setText(m_connectedStatus);
    if (m_myTimer) {
        m_myTimer->start();
        countTime();
    }
    showTip(QString::fromUtf8(kReloggedIn));
}

void OvHomePageForIphoneViewController::showTip(const QString &text)
{
    if (PromptPresenter *presenter = PromptPresenter::current())
        presenter->showSoftTip(text);
    else
        ProgressHUD::showSoftTip(text);
}

void OvHomePageForIphoneViewController::offerLoginAgain(const QString &message)
{
    // One alert at a time, and none on a page that is already going. Once the alert is deleted the
    // QPointer is null again, so a later loss can ask anew.
    if (m_lostAlert || m_leaving)
        return;
    // The label may still say that a login is running, when this is reached after a refused or
    // abandoned one.
    if (m_ui)
        m_ui->labelConnectStatus->setText(QString::fromUtf8(kLostStatus));
    // The answer comes later, when the page may be gone; the lambda holds a guarded pointer
    // instead of this.
    QPointer<OvHomePageForIphoneViewController> self(this);
    // Back to the login screen, its fields as they were: the lost session has nothing to log out.
    m_lostAlert = UtilityWidget::showAlertComplete(
        [self](int index) {
            // Index 1 counts as consent. Any other index leaves the page up, with the connection
            // still shown as lost.
            if (self && index == 1)
                self->leave();
        },
        QStringLiteral("温馨提示"), message, QString::fromUtf8(kLoginAgain));
}

QLabel *OvHomePageForIphoneViewController::topBar() const
{
    // Null until buildView has made the form; the accessors below follow the same rule, so callers
    // must test the result.
    return m_ui ? m_ui->topBar : nullptr;
}
QLabel *OvHomePageForIphoneViewController::labelConnectStatus() const
{
    return m_ui ? m_ui->labelConnectStatus : nullptr;
}
QPushButton *OvHomePageForIphoneViewController::btnSideBar() const
{
    return m_ui ? m_ui->btnSideBar : nullptr;
}
QWidget *OvHomePageForIphoneViewController::sideBarBgView() const
{
    return m_ui ? m_ui->sideBarBgView : nullptr;
}
QLabel *OvHomePageForIphoneViewController::showTimeInfoLabel() const
{
    return m_ui ? m_ui->showTimeInfoLabel : nullptr;
}

void OvHomePageForIphoneViewController::configureView()
{
    // Does nothing when prepareView has built the page before. For a new page it makes the form,
    // the panel and the web view here.
    buildView();
    // Presenting sizes the page to the window first; the page keeps its own height.
    layoutPage();
    // The web view exists by now, so what this adds is the carrier request.
    setupWebView();
}

void OvHomePageForIphoneViewController::prepareView()
{
    // A page built before, by either path, is left as it is, and the engine and style steps below
    // are skipped with it.
    if (m_ui)
        return;
    buildView();
    // The engine's view too, once the engine is loaded (an earlier page loaded it).
    m_webView->prepareEngine();
    // The style sheet's rules are applied now rather than when the page first shows.
    ensurePolished();
}

void OvHomePageForIphoneViewController::buildView()
{
    if (m_ui)
        return;
    m_ui = std::make_unique<Ui::OvHomePageForIphoneViewController>();
    m_ui->setupUi(this);
    // The icon sizes come from the form, so setupUi must have run before the pictures are fetched.
    m_ui->btnSideBar->setIcon(buttonIcon(QStringLiteral("portal_sidebar_button"), m_ui->btnSideBar->iconSize()));
    m_ui->aboutButton->setIcon(buttonIcon(QStringLiteral("portal_menu_about"), m_ui->aboutButton->iconSize()));
    m_ui->changeAccountButton->setIcon(
        buttonIcon(QStringLiteral("portal_menu_change_account"), m_ui->changeAccountButton->iconSize()));
    m_ui->logoutButton->setIcon(buttonIcon(QStringLiteral("portal_menu_logout"), m_ui->logoutButton->iconSize()));
    connect(m_ui->btnSideBar, &QPushButton::clicked, this, &OvHomePageForIphoneViewController::toggleSideBar);
    connect(m_ui->aboutButton, &QAbstractButton::clicked, this, &OvHomePageForIphoneViewController::clickAbout);
    connect(m_ui->changeAccountButton, &QAbstractButton::clicked, this,
        &OvHomePageForIphoneViewController::clickChangeAccount);
    connect(m_ui->logoutButton, &QAbstractButton::clicked, this, &OvHomePageForIphoneViewController::clickLogOut);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // A plain child widget does not paint its palette's window colour unless auto fill is on; the
    // panel and the side bar need it for the same reason.
    setAutoFillBackground(true);

    // The order matters: layoutPage sets m_pageSize, which makeWebView and the side bar's height
    // below both read.
    layoutPage();
    makeWebView();

    QWidget *sideBar = m_ui->sideBarBgView;
    GA::setHeight(sideBar, m_pageSize.height());
    QPalette sidePal = sideBar->palette();
    sidePal.setBrush(QPalette::Window, Images::patternBrush(QStringLiteral("home_page_menu_bg")));
    sideBar->setPalette(sidePal);
    sideBar->setAutoFillBackground(true);
    // Lowered after makeWebView has lowered the panel, so the bar ends up beneath it. It stays
    // covered until toggleSideBar moves the panel aside.
    sideBar->lower();
}

void OvHomePageForIphoneViewController::layoutPage()
{
    const QSize screen = DeviceInfo::mainScreenBounds();
    // With a screen of 1024 by 768 the page becomes 1024 by 748, and a status label 200 wide goes
    // to (1024 - 200) * 0.5 = 412. The side bar button and the side bar are set flush with the
    // right edge.
    if (!isPhoneLayout()) {
        GA::setHeight(this, screen.height() - 20);
        GA::setWidth(this, screen.width());
        GA::setWidth(m_ui->topBar, screen.width());
        GA::setLeft(m_ui->labelConnectStatus, (screen.width() - GA::width(m_ui->labelConnectStatus)) * 0.5);
        GA::setLeft(m_ui->btnSideBar, screen.width() - GA::width(m_ui->btnSideBar));
        GA::setLeft(m_ui->sideBarBgView, screen.width() - GA::width(m_ui->sideBarBgView));
        m_pageSize = QSize(screen.width(), screen.height() - 20);
    } else {
        // There are two fixed heights: a screen 568 high gives 548, one 480 high gives 460, since
        // 480 itself is not above the limit.
        const bool tall = screen.height() > 480;
        GA::setHeight(this, tall ? 548 : 460);
        // The phone layout does not set the width but takes what the page has been given, so a
        // page must be sized before it is built; the screen's width serves when there is none yet.
        m_pageSize = QSize(width() > 0 ? width() : screen.width(), tall ? 548 : 460);
    }
}

void OvHomePageForIphoneViewController::setupWebView()
{
    makeWebView();
    if (m_carrierPageRequested)
        return;
    // Records that the page was asked for, not that it arrived: after a failed load another call
    // here does nothing, and the reload on return to the foreground is the next attempt.
    m_carrierPageRequested = true;
    m_webView->loadRequest(carrierPageUrl(), kCarrierPageTimeout);
}

void OvHomePageForIphoneViewController::makeWebView()
{
    if (m_webView)
        return;
    // On a tablet the panel follows the screen, on a phone the page view.
    const QSize screen = DeviceInfo::mainScreenBounds();
    const QSize area = isPhoneLayout() ? m_pageSize : screen;

    m_webBgView = new QWidget(this);
    m_webBgView->setObjectName(QStringLiteral("webBgView"));
    // The panel starts 63 below the page's top and fills the rest. A page of 320 by 548 gives a
    // panel of 320 by 485 and, with the margins below, a web view of 316 by 479.
    m_webBgView->setGeometry(0, 63, area.width(), area.height() - 63);
    QPalette pal = m_webBgView->palette();
    pal.setColor(QPalette::Window, Qt::white);
    m_webBgView->setPalette(pal);
    m_webBgView->setAutoFillBackground(true);
    // A child made after its parent was shown stays hidden until it is told to show.
    m_webBgView->show();
    m_webBgView->lower();

    // A child of the panel, so it slides along when the side bar opens and is deleted together
    // with the panel.
    m_webView = new WebView(m_webBgView);
    m_webView->setObjectName(QStringLiteral("webView"));
    m_webView->setGeometry(2, 6, m_webBgView->width() - 4, m_webBgView->height() - 6);
    m_webView->setScalesPageToFit(true);
    m_webView->setScrollIndicatorsHidden(true);
    m_webView->setBounces(false);
    // The web view keeps reporting to this page until the destructor clears the delegate.
    m_webView->setDelegate(this);
    m_webView->show();
}

QUrl OvHomePageForIphoneViewController::carrierPageUrl()
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // The host setting may carry a port ("host:port").
    const QUrl authority = QUrl::fromUserInput(AppConfig::instance().carrierPageHost());
    // Just host and port are taken over, so a scheme or path in the setting has no effect. A
    // setting of portal:8080 gives host portal and port 8080.
    url.setHost(authority.host());
    // QUrl reports -1 when no port was given, and the address then keeps the default port of its
    // scheme.
    if (authority.port() > 0)
        url.setPort(authority.port());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("version"), DeviceInfo::bundleVersion());
    url.setQuery(query);
    return url;
}

void OvHomePageForIphoneViewController::countTime()
{
    // Read again at each tick, so the start time of a new login counts without the timer being
    // told.
    const std::optional<double> start = UserInfo::shareUserInfo().startTime();
    // A session ended elsewhere leaves the last text rather than a time counted from 1970.
    if (!start || !m_ui)
        return;
    // Both times are seconds with fractions: 1065500 ms becomes 1065.5, and a start of 1000.0
    // leaves 65.5 to format. Counting from the start time rather than adding up ticks means a late
    // tick causes no drift.
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    m_ui->showTimeInfoLabel->setText(QStringLiteral("已联网 %1").arg(OvUtile::getShowTime(now - *start)));
}

bool OvHomePageForIphoneViewController::shouldStartLoadWithRequest(
    WebView *webView, const QUrl &url, NavigationType navigationType)
{
    Q_UNUSED(webView);
    // The first load, redirects and reloads are not link clicks and stay in the web view.
    if (navigationType != NavigationType::LinkClicked)
        return true;
    // A tapped link goes to the browser, and only when it is a web address: other schemes
    // (javascript:, file:, app links) from a page we do not control are dropped.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        UrlOpener::openURL(url);
    // Refused for web links too: the browser has them now, and the carrier page stays where it is.
    return false;
}

void OvHomePageForIphoneViewController::didStartLoad(WebView *webView)
{
    // A load that starts while a progress HUD is still up adds no second one.
    if (!webView || !ProgressHUD::allHUDsForView(webView).isEmpty())
        return;
    if (ProgressHUD *hud = ProgressHUD::showHUDAddedTo(webView, true))
        hud->setRemoveFromSuperViewOnHide(true);
}

void OvHomePageForIphoneViewController::didFinishLoad(WebView *webView)
{
    if (webView)
        ProgressHUD::hideAllHUDsForView(webView, true);
}

void OvHomePageForIphoneViewController::didFailLoadWithError(WebView *webView, const QString &error)
{
    // The failure is not reported to the user; it takes the progress HUD down, while session and
    // clock go on without the carrier page.
    Q_UNUSED(error);
    if (webView)
        ProgressHUD::hideAllHUDsForView(webView, true);
}

void OvHomePageForIphoneViewController::toggleSideBar()
{
    if (!m_webBgView || !m_ui)
        return;
    // The direction is read from the panel's place, not from a flag. With a bar 200 wide, a panel
    // at 0 goes to -200 and one at -200 goes back to 0. A tap in mid-slide, say at -80, closes the
    // bar.
    const int target = GA::left(m_webBgView) < 0 ? 0 : -int(GA::width(m_ui->sideBarBgView));
    // Two animations on the same position would pull against each other. The stopped one deletes
    // itself, and the new one starts from wherever it left the panel.
    if (m_sideBarAnimation)
        m_sideBarAnimation->stop();
    auto *animation = new QPropertyAnimation(m_webBgView, "pos", this);
    animation->setDuration(kSideBarAnimationMs);
    animation->setStartValue(m_webBgView->pos());
    animation->setEndValue(QPoint(target, m_webBgView->y()));
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Held by a QPointer because the animation deletes itself at its end, which must not leave a
    // dangling pointer for the next tap.
    m_sideBarAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void OvHomePageForIphoneViewController::clickAbout()
{
    // The three values go in with one arg call, so a percent sign inside a value is not mistaken
    // for a place marker.
    const QString message
        = QStringLiteral("%1客户端\n%2\n\n%3").arg(kProductName, DeviceInfo::bundleVersion(), kRightsNotice);
    auto *alert = new AlertView(QString(), message, QStringLiteral("确定"));
    alert->show();
}

void OvHomePageForIphoneViewController::clickChangeAccount()
{
    // Differs from clickLogOut in its question alone; the session is logged out and the page left
    // in both cases.
    confirmLeaving(QStringLiteral("确定要更改用户么？"));
}

void OvHomePageForIphoneViewController::clickLogOut()
{
    confirmLeaving(QStringLiteral("确定要退出么？"));
}

void OvHomePageForIphoneViewController::confirmLeaving(const QString &message)
{
    QPointer<OvHomePageForIphoneViewController> self(this);
    UtilityWidget::showAlertComplete(
        [self](int index) {
            if (!self || index != 1)
                return;
            if (isTestEnvironment()) {
                self->leave();
                return;
            }
            NetAction::logout({}, [self](const OvResult &result) {
                if (result.notReachable)
                    showNotReachableTip();
                if (!self)
                    return;
                // A refused or failed logout keeps the session, the page and its clock, and says so.
                if (result.error) {
                    self->showTip(
                        result.answer ? result.error->domain : QString::fromUtf8(PortalSession::kLogoutFailed));
                    return;
                }
                self->leave();
            });
        },
        QStringLiteral("温馨提示"), message, QStringLiteral("确定"));
}

void OvHomePageForIphoneViewController::leave()
{
    if (m_leaving)
        return;
    // Set before anything else: it turns away a second call and keeps offerLoginAgain from raising
    // an alert over a page that is going.
    m_leaving = true;
    if (m_myTimer)
        m_myTimer->stop();
    // Stopped before the dismissal, so the watch does not go on checking for a page that is
    // sliding out.
    if (m_watch)
        m_watch->stopWatch();
    QPointer<OvHomePageForIphoneViewController> self(this);
    ViewController *presenter = presentingViewController();
    if (!presenter) {
        // Nobody would call back without a presenter, so the page frees itself. Deletion is
        // deferred because leave runs inside callbacks that still use the page.
        deleteLater();
        return;
    }
    // The page must exist while it is animated out, so it is freed in the completion callback.
    presenter->dismissViewControllerAnimated(true, [self] {
        if (self)
            self->deleteLater();
    });
}

void OvHomePageForIphoneViewController::registorNotification()
{
    // Makes a repeated call harmless: two connections would reload the page twice for one return
    // to the foreground.
    unRegistorNotification();
    m_foregroundObserver = connect(AppNotifications::instance(), &AppNotifications::applicationWillEnterForeground,
        this, &OvHomePageForIphoneViewController::applicationEnterForeground);
}

void OvHomePageForIphoneViewController::unRegistorNotification()
{
    // Disconnecting an empty or already cut connection does nothing but return false, so this may
    // be called at any time.
    disconnect(m_foregroundObserver);
}

void OvHomePageForIphoneViewController::applicationEnterForeground()
{
    if (m_webView)
        m_webView->reload();
}
