#include "app/ui/OvAppDelegate.h"

#include <QEvent>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <system_error>
#include <thread>

#include "app/ui/RootViewController.h"
#include "companion/global_Datas.h"
#include "platform/core/DeviceInfo.h"
#include "platform/ui/AppNotifications.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UrlOpener.h"
#include "platform/ui/WebView.h"
#include "portal/NetAction.h"
#include "portal/UserInfo.h"
#include "portal/ui/NotReachableTip.h"
#include "support/SystemUtilities.h"
#include "support/ui/UtilityWidget.h"

namespace {
QString answerText(const std::optional<QVariantMap> &answer, const char *key)
{
    return answer ? answer->value(QString::fromLatin1(key)).toString() : QString();
}

std::optional<QString> answerValue(const std::optional<QVariantMap> &answer, const char *key)
{
    const QString name = QString::fromLatin1(key);
    if (!answer || !answer->contains(name))
        return std::nullopt;
    return answer->value(name).toString();
}
} // namespace

OvAppDelegate::OvAppDelegate(QObject *parent)
    : QObject(parent)
{ }

OvAppDelegate::~OvAppDelegate()
{
    // The start screen dies with the window; it must not report its last events to a delegate
    // that is being taken apart.
    if (m_viewController)
        m_viewController->removeEventFilter(this);
    m_window.reset();
}

void OvAppDelegate::setWindow(std::unique_ptr<AppWindow> window)
{
    m_window = std::move(window);
}

RootViewController *OvAppDelegate::viewController() const
{
    return m_viewController;
}

void OvAppDelegate::setViewController(RootViewController *viewController)
{
    if (m_viewController)
        m_viewController->removeEventFilter(this);
    m_viewController = viewController;
}

NavigationController *OvAppDelegate::navCtr() const
{
    return m_navCtr;
}

void OvAppDelegate::setNavCtr(NavigationController *navCtr)
{
    m_navCtr = navCtr;
}

bool OvAppDelegate::applicationDidFinishLaunchingWithOptions(const QVariantMap &launchOptions)
{
    Q_UNUSED(launchOptions);
    // The crash hook is in place already: the bootstrap installs it before the launch.

    setWindow(std::make_unique<AppWindow>());
    m_window->setWindowTitle(QStringLiteral("Kelvara"));
    m_window->setStatusBarHidden(false);

    global_Datas &store = global_Datas::sharedData();
    store.setLocalversionStr(DeviceInfo::bundleVersion());
    // Counting the start ends in a synced write of the statistics file. It runs on a side thread
    // while the start screen is made (which never touches the store), and is complete before
    // launching returns.
    const auto countStart = [&store] {
        store.createLocalDB();
        bool read = false;
        if (!store.isRecordExisted(&read) && read)
            store.insertInitDatas();
        // A count that could not be read is not counted on from 0.
        const qint32 opens = store.readAppOpenCount(&read);
        if (read)
            store.updateAppOpenCount(opens + 1);
    };
    std::jthread storeWork; // joined on every way out of this function
    try {
        storeWork = std::jthread(countStart);
    } catch (const std::system_error &) {
        countStart();
    }

    m_viewController = new RootViewController;
    m_navCtr = new NavigationController(m_viewController);
    m_navCtr->setNavigationBarHidden(true);
    m_window->setRootViewController(m_navCtr);
    m_window->makeKeyAndVisible();
    // The window system's view of the window (minimised, hidden, shown) decides about background
    // and foreground; it reports each change once.
    if (QWindow *handle = m_window->windowHandle())
        connect(handle, &QWindow::visibilityChanged, this, &OvAppDelegate::windowVisibilityChanged);
    if (storeWork.joinable())
        storeWork.join();

    // The first start counts as becoming active: once the start screen is on screen, so that the
    // network stack does not delay the first frame (or after a moment if it is never painted).
    m_viewController->installEventFilter(this);
    QTimer::singleShot(kFirstActivationFallbackMs, this, &OvAppDelegate::firstActivation);
    return true;
}

void OvAppDelegate::firstActivation()
{
    if (m_firstActivationDone)
        return;
    m_firstActivationDone = true;
    if (m_viewController)
        m_viewController->removeEventFilter(this);
    applicationDidBecomeActive();
    // Both modes show a web page soon after their first tap (the banner, the carrier page); the
    // engine is made ready while the user reads the start screen.
    WebView::warmUpEngine();
}

void OvAppDelegate::applicationDidBecomeActive()
{
    AppNotifications::instance()->postApplicationDidBecomeActive();
    NetAction::updateRequest({}, [guard = QPointer<OvAppDelegate>(this)](const OvResult &result) {
        if (result.notReachable)
            showNotReachableTip();
        const std::optional<QVariantMap> &answer = result.answer;
        if (!needsUpdatePrompt(answer)) {
            if (guard)
                emit guard->updateCheckFinished(false);
            return;
        }
        const std::optional<QString> address = answerValue(answer, "UpdateURL");
        UtilityWidget::showAlertComplete([address](int) { openUpdateAddress(address); }, QStringLiteral("更新提示"),
            answerText(answer, "UpdateContent"));
        if (guard)
            emit guard->updateCheckFinished(true);
    });
}

bool OvAppDelegate::needsUpdatePrompt(const std::optional<QVariantMap> &answer)
{
    const std::optional<QString> flag = answerValue(answer, "NeedUpdate");
    return flag && (*flag == QLatin1String("1") || *flag == QLatin1String("2"));
}

bool OvAppDelegate::openUpdateAddress(const std::optional<QString> &address)
{
    if (!address || address->trimmed().isEmpty())
        return false;
    // The address comes from the network: hand only web addresses to the system, never a file,
    // a custom scheme or anything else the desktop would run.
    const QUrl url(address->trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning("update address refused: not an http or https address");
        return false;
    }
    return UrlOpener::openURL(url);
}

void OvAppDelegate::applicationWillEnterForeground()
{
    AppNotifications::instance()->postApplicationWillEnterForeground();
    // A changed Wi-Fi address means the portal session cannot be the one we opened.
    const std::optional<QString> wifi = SystemUtilities::getIPAddressForWifi();
    const std::optional<QString> session = UserInfo::shareUserInfo().userIp();
    if (!wifi || !session || *wifi != *session) {
        returnToRoot();
        emit foregroundCheckFinished(false);
        return;
    }
    NetAction::canConnectInternet([guard = QPointer<OvAppDelegate>(this)](bool reachable) {
        if (!guard)
            return;
        if (!reachable)
            guard->returnToRoot();
        emit guard->foregroundCheckFinished(reachable);
    });
}

void OvAppDelegate::returnToRoot()
{
    // The stack only ever holds the start screen and the mode screens are presented over it, so
    // this changes nothing visible; presented screens are left as they are on purpose (a user in
    // the middle of something is not thrown out).
    if (m_navCtr)
        m_navCtr->popToRootViewControllerAnimated(true);
}

void OvAppDelegate::windowVisibilityChanged(int visibility)
{
    switch (QWindow::Visibility(visibility)) {
    case QWindow::Hidden:
    case QWindow::Minimized:
        enterBackground();
        break;
    default:
        returnFromBackground();
        break;
    }
}

void OvAppDelegate::enterBackground()
{
    if (m_inBackground)
        return;
    m_inBackground = true;
    applicationWillResignActive();
    applicationDidEnterBackground();
}

void OvAppDelegate::returnFromBackground()
{
    if (!m_inBackground)
        return;
    m_inBackground = false;
    m_firstActivationDone = true; // this return is the activation, whichever came first
    applicationWillEnterForeground();
    applicationDidBecomeActive();
}

bool OvAppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Installed on the start screen only, until its first paint.
    if (event->type() == QEvent::Paint && !m_firstActivationDone)
        QTimer::singleShot(0, this, &OvAppDelegate::firstActivation);
    return QObject::eventFilter(watched, event);
}
