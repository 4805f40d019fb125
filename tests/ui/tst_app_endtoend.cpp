// One run of the whole app in this process against both peers on loopback: launch, companion mode
// (connect, traffic polls, disconnect from the side menu, back), then portal mode (login, logout).
// With KELVARA_SCREENSHOT_DIR and KELVARA_PHONE_SCREEN set, the window fills the offscreen screen
// as it fills a phone's, and the run leaves pictures of the start, companion connected, login and
// online screens, named phone-<width>x<height>-... in pixels (scripts/phone-screenshots.sh).
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "app/Bootstrap.h"
#include "app/ui/MenuLeftView.h"
#include "app/ui/OvAppDelegate.h"
#include "app/ui/RootViewController.h"
#include "common/CompanionPeer.h"
#include "common/PortalPeer.h"
#include "common/RecordingUrlHandler.h"
#include "common/Sandbox.h"
#include "common/Screenshot.h"
#include "companion/global_Datas.h"
#include "companion/ui/RootView.h"
#include "platform/core/AppConfig.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ScreenFit.h"
#include "platform/ui/SideMenuContainer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UrlOpener.h"
#include "portal/UserInfo.h"
#include "portal/ui/OvHomePageForIphoneViewController.h"
#include "portal/ui/OvViewController.h"

namespace {

// Sends a real click to the middle of the row, so the list's own selection handling runs. The list
// must be laid out already, or the rectangle has no useful centre.
void tapModeRow(RootViewController *root, int section)
{
    TableView *list = root->ModeList();
    QTest::mouseClick(list, Qt::LeftButton, {}, list->visualRect(section).center());
}

// The click goes to the viewport because visualItemRect() answers in viewport coordinates and item
// views take their mouse input there. The row needs an item in column 0.
void tapMenuRow(MenuLeftView *menu, int row)
{
    QTableWidget *tab = menu->menuTab();
    QTest::mouseClick(tab->viewport(), Qt::LeftButton, {}, tab->visualItemRect(tab->item(row, 0)).center());
}

void savePhoneScreenshot(AppWindow *window, const char *state)
{
    if (!ScreenFit::fillsScreen() || !window)
        return;
    const QSize pixels = window->size() * window->devicePixelRatioF();
    saveScreenshot(
        window, QStringLiteral("phone-%1x%2-%3").arg(pixels.width()).arg(pixels.height()).arg(QLatin1String(state)));
}

// Returns the first visible alert with this title, or null while there is none, so callers can
// poll it until the alert appears.
AlertView *alertWithTitle(const QString &title)
{
    for (AlertView *alert : AlertView::visibleAlerts()) {
        if (alert->title() == title)
            return alert;
    }
    return nullptr;
}

} // namespace

// One long slot on purpose: each step starts from the state the step before it left, so the steps
// cannot run alone or in another order.
class TestAppEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void companionThenPortal();
};

void TestAppEndToEnd::companionThenPortal()
{
    Sandbox sandbox;
    CompanionPeer companionPeer;
    QString error;
    QVERIFY2(
        companionPeer.start({ QStringLiteral("--fixed-octs"), QStringLiteral("100,200") }, &error), qPrintable(error));
    PortalPeer portalPeer;
    QVERIFY2(portalPeer.start({ QStringLiteral("--account"), QStringLiteral("13300000000:demo1234") }),
        qPrintable(portalPeer.errorString()));

    AppConfig &config = AppConfig::instance();
    QVERIFY(portalPeer.configureApp());
    QVERIFY(config.set(QStringLiteral("companion/host"), QStringLiteral("127.0.0.1")));
    QVERIFY(config.set(QStringLiteral("companion/port"), companionPeer.port()));
    QVERIFY(config.set(QStringLiteral("device/wifiInterface"), QStringLiteral("lo")));
    for (const char *key : { "probe/host", "carrier/pageHost", "banner/host", "search/host" })
        QVERIFY(config.set(QString::fromLatin1(key), QStringLiteral("127.0.0.1")));
    RecordingUrlHandler urls;

    OvAppDelegate app;
    QSignalSpy checked(&app, &OvAppDelegate::updateCheckFinished);
    QVERIFY(app.applicationDidFinishLaunchingWithOptions());
    QTRY_COMPARE(checked.size(), 1);
    QCOMPARE(checked.first().first().toBool(), false); // the peer offers no update
    QCOMPARE(global_Datas::sharedData().readAppOpenCount(), 2);
    RootViewController *root = app.viewController();
    savePhoneScreenshot(app.window(), "start");

    // Companion mode: Back while disconnected returns to the start screen.
    tapModeRow(root, RootViewController::CompanionSection);
    SideMenuContainer *container = root->mv_SideMenu();
    QCOMPARE(root->presentedViewController(), container);
    RootView *companion = root->companionView();
    QTRY_VERIFY(companion->isVisible());
    QTRY_VERIFY(!app.window()->isTransitioning());
    QTest::keyClick(app.window(), Qt::Key_Back);
    QTRY_VERIFY(!root->presentedViewController());

    // Connect, two traffic polls, disconnect through the left menu, back.
    tapModeRow(root, RootViewController::CompanionSection);
    QCOMPARE(root->presentedViewController(), container);
    QTRY_VERIFY(companion->isVisible());
    companion->connectButtonClicked();
    QTRY_VERIFY_WITH_TIMEOUT(companion->gConnected(), 10000);
    QVERIFY(companionPeer.hasLine({ QStringLiteral("RES=1") }));
    QTRY_VERIFY_WITH_TIMEOUT(companion->linkTimes() >= 2, 10000);
    QVERIFY(companion->gUpOcts() >= 200 && companion->gUpOcts() % 100 == 0);
    QCOMPARE(companion->gDownOcts(), 2 * companion->gUpOcts());
    savePhoneScreenshot(app.window(), "companion-connected");
    // Connected, Back leaves nothing: leaving needs a disconnect.
    QTest::keyClick(app.window(), Qt::Key_Back);
    QVERIFY(!app.window()->isTransitioning());
    QCOMPARE(root->presentedViewController(), container);
    QVERIFY(!container->isLeftMenuVisible());

    companion->navbarLeftButtonClick(); // connected: opens the left menu
    QTRY_VERIFY(container->isLeftMenuVisible());
    tapMenuRow(root->leftMenu(), 2);
    QTRY_VERIFY(!container->isLeftMenuVisible());
    AlertView *confirm = nullptr;
    QTRY_VERIFY((confirm = alertWithTitle(QStringLiteral("提示"))));
    confirm->dismissWithClickedButtonIndex(0, false); // "确定"
    QTRY_VERIFY_WITH_TIMEOUT(!companion->gConnected(), 10000);
    QTRY_VERIFY(companionPeer.hasLine({ QStringLiteral("logged out") }));
    QCOMPARE(global_Datas::sharedData().readTotalOcts(), companion->gOcts());
    QVERIFY(companion->gOcts() >= 600);

    companion->navbarLeftButtonClick(); // disconnected: back to the start screen
    QTRY_VERIFY(!root->presentedViewController());
    QTRY_VERIFY(root->isVisible());

    // Portal mode: log in, the online page, log out.
    tapModeRow(root, RootViewController::PortalSection);
    OvViewController *portal = root->dorvikView();
    QCOMPARE(root->presentedViewController(), portal);
    QTRY_VERIFY(portal->isVisible());
    QTRY_VERIFY(!app.window()->isTransitioning());
    savePhoneScreenshot(app.window(), "login");
    portal->accountTextField()->setText(QStringLiteral("13300000000"));
    portal->passwordTextField()->setText(QStringLiteral("demo1234"));
    QTest::mouseClick(portal->loginButton(), Qt::LeftButton);
    OvHomePageForIphoneViewController *online = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (online = qobject_cast<OvHomePageForIphoneViewController *>(portal->presentedViewController())), 10000);
    QCOMPARE(UserInfo::shareUserInfo().userIp(), std::optional<QString>(QStringLiteral("127.0.0.1")));
    QVERIFY(UserInfo::shareUserInfo().startTime().has_value());
    QTRY_VERIFY(!app.window()->isTransitioning());
    if (ScreenFit::fillsScreen())
        QTest::qWait(3500); // the picture without the login's three-second soft tip over it
    savePhoneScreenshot(app.window(), "online");

    online->clickLogOut();
    AlertView *leave = nullptr;
    QTRY_VERIFY((leave = alertWithTitle(QStringLiteral("温馨提示"))));
    leave->dismissWithClickedButtonIndex(1, false); // "确定"
    QTRY_VERIFY_WITH_TIMEOUT(!portal->presentedViewController(), 10000);
    QVERIFY(!UserInfo::shareUserInfo().startTime().has_value());
    QVERIFY(portalPeer.waitForRequests(4));

    config.reset();
}

// As the app's own main (without the crash hook: a failing test ends as QtTest ends it).
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Bootstrap::setUpScreens();
    if (qEnvironmentVariableIsSet("KELVARA_PHONE_SCREEN") && QGuiApplication::primaryScreen()) {
        // As on a phone whose screen the offscreen platform was given: the 4-inch frame scaled to
        // the screen's width.
        ScreenFit::Choice phone;
        phone.fullScreen = true;
        phone.scale = QGuiApplication::primaryScreen()->size().width() / 320.0;
        ScreenFit::applyChoice(phone);
    }
    TestAppEndToEnd test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_endtoend.moc"
