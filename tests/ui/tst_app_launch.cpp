/*
 * Drives the app's launch through Qt Test, mostly by building an OvAppDelegate in this process and
 * once by running the real executable as a child. The tests go from start-up state and screen
 * layout to the mode screens, the update prompt and the handling of activation. Settings, alerts,
 * notifications and user data are process-wide, so init() and cleanup() rebuild the surroundings
 * around each data row. Work that ends later is awaited through QSignalSpy objects or the QTRY
 * macros, which keep the event loop running. A local PortalPeer plays the server where the content
 * of an answer matters.
 */
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QtTest>

#include "app/Bootstrap.h"
#include "app/ui/MenuLeftView.h"
#include "app/ui/MenuRightView.h"
#include "app/ui/OvAppDelegate.h"
#include "app/ui/RootViewController.h"
#include "common/PortalPeer.h"
#include "common/RecordingUrlHandler.h"
#include "common/Sandbox.h"
#include "common/TestSupport.h"
#include "companion/global_Datas.h"
#include "companion/ui/RootView.h"
#include "platform/core/AppConfig.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AppNotifications.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SideMenuContainer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UrlOpener.h"
#include "portal/UserInfo.h"
#include "portal/ui/OvViewController.h"

namespace {

// Everything the app might reach stays on loopback.
void keepOnLoopback()
{
    // These values live in the shared AppConfig, so they have to be set after its reset(). Naming
    // the loopback interface as the Wi-Fi one gives the app a known Wi-Fi address, which the rows
    // of foregroundCheck_data() compare with.
    AppConfig &c = AppConfig::instance();
    for (const char *key : { "probe/host", "carrier/pageHost", "banner/host", "search/host", "companion/host",
             "portal/host", "update/host" })
        c.set(QString::fromLatin1(key), QStringLiteral("127.0.0.1"));
    c.set(QStringLiteral("portal/port"), 9);
    c.set(QStringLiteral("update/port"), 9);
    c.set(QStringLiteral("device/wifiInterface"), QStringLiteral("lo"));
}

// Sends a real mouse click to the middle of a row, so the list's own input handling is tested too.
// Each section has exactly one row, which is why the section number also serves as the index for
// visualRect().
void tapModeRow(RootViewController *root, int section)
{
    TableView *list = root->ModeList();
    QTest::mouseClick(list, Qt::LeftButton, {}, list->visualRect(section).center());
}

void closeAlerts()
{
    // Open alerts are counted across the whole process. One left over from an earlier test would
    // upset the checks on visibleAlerts().size() in a later one.
    for (AlertView *alert : AlertView::visibleAlerts())
        alert->dismiss(false);
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds each test from the slot of
// the same name ending in _data. The order matters for launchBuildsStackWithHiddenBar(), which
// checks that certain libraries are not loaded yet.
class TestAppLaunch : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row, not just once for each test function, and cleanup() follows even
    // when a row fails or is skipped.
    void init();
    void cleanup();
    void settingsFileCheckedBeforeStart_data();
    void settingsFileCheckedBeforeStart();
    void startCountAfterFirstAndSecondLaunch();
    void launchBuildsStackWithHiddenBar();
    void modeListLayout_data();
    void modeListLayout();
    void menuStatusBarBySystemVersion_data();
    void menuStatusBarBySystemVersion();
    void gapRowDoesNothing();
    void modeScreensAreBuiltOnce();
    void updatePromptFromService_data();
    void updatePromptFromService();
    void updateFlag_data();
    void updateFlag();
    void updateAddressOpened_data();
    void updateAddressOpened();
    void promptOnEveryActivation();
    void restoreFromMinimisedIsActivation();
    void foregroundCheck_data();
    void foregroundCheck();
    void screenshots_data();
    void screenshots();

private:
    // Held by pointer so that init() can build a new one for each row and cleanup() can choose the
    // moment it goes away.
    std::unique_ptr<Sandbox> m_sandbox;
    // Collects the addresses the app asks to open. The update tests compare its list, which starts
    // empty in each row.
    std::unique_ptr<RecordingUrlHandler> m_urls;
};

void TestAppLaunch::init()
{
    // The sandbox comes first, before anything that might touch files. Then reset() drops what the
    // previous row set, and only after that are the loopback values written, or reset() would wipe
    // them out again.
    m_sandbox = std::make_unique<Sandbox>();
    AppConfig::instance().reset();
    keepOnLoopback();
    m_urls = std::make_unique<RecordingUrlHandler>();
}

void TestAppLaunch::cleanup()
{
    // Undoes init() in reverse order, with the sandbox going last. The delegates are locals of the
    // test functions, so they are already destroyed by the time this runs.
    closeAlerts();
    m_urls.reset();
    AppConfig::instance().reset();
    m_sandbox.reset();
}

void TestAppLaunch::settingsFileCheckedBeforeStart_data()
{
    QTest::addColumn<QByteArray>("contents"); // empty: no file at all
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // The child process does not see the settings keepOnLoopback() makes in memory, so the file
    // itself has to point the app at loopback.
    const QByteArray loopback = "[update]\nhost=127.0.0.1\nport=9\n[portal]\nhost=127.0.0.1\nport=9\n";
    QTest::newRow("valid") << loopback << 0 << QString();
    QTest::newRow("missing file") << QByteArray() << 1 << QStringLiteral("does not exist");
    // 99999 is above 65535, the highest port number there is, so the start must be refused with
    // exit code 1.
    QTest::newRow("port out of range") << QByteArray(loopback + "[companion]\nport=99999\n") << 1
                                       << QStringLiteral("companion/port must be a port number");
    // The file now has the portal group twice. The expected message shows that keys in the second
    // one are checked as well.
    QTest::newRow("unknown key") << QByteArray(loopback + "[portal]\nhots=a\n") << 1
                                 << QStringLiteral("unknown setting portal/hots");
    // "short" has 5 characters where 15 are required. The expected text is matched as a part of
    // the output, so it may stop in the middle of the sentence.
    QTest::newRow("key of the wrong length")
        << QByteArray("[login]\nkey=short\n") << 1 << QStringLiteral("login/key must be exactly 15");
}

void TestAppLaunch::settingsFileCheckedBeforeStart()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // The binary directory macro must expand to a string literal, since it is joined to the rest
    // of the path at compile time.
    const QString program = QStringLiteral(KELVARA_BINARY_DIR "/app/Kelvara");
    QVERIFY2(QFile::exists(program), "build the Kelvara executable first");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString settings = dir.filePath(QStringLiteral("settings.ini"));
    // For the row without a file the path is still handed to the child, which must then name it in
    // its error message.
    if (!contents.isEmpty()) {
        // The file object ends with this block, which closes it and writes out its buffer before
        // the child starts reading.
        QFile ini(settings);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(contents);
    }

    QProcess child;
    // Starts from the current environment so the child still finds its libraries, then adds its
    // own settings path and a sandbox inside the temporary directory. The offscreen platform lets
    // it run without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVARA_SETTINGS"), settings);
    env.insert(QStringLiteral("KELVARA_SANDBOX"), dir.filePath(QStringLiteral("sandbox")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    testsupport::tieToTest(child);
    child.start(program, { QStringLiteral("--exit") });
    // Also false when the program could not be started. After a timeout the test returns here, and
    // the destructor of QProcess kills the child.
    QVERIFY(child.waitForFinished(60000));
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    // Checked before the exit code, because that code means something only after a normal exit. On
    // a crash the child's error output becomes the failure text.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QCOMPARE(child.exitCode(), exitCode);
    if (message.isEmpty())
        return;
    // One clear line naming the file and what is wrong with it, and nothing else from us.
    QVERIFY2(errors.contains(QStringLiteral("Kelvara: ")), qPrintable(errors));
    QVERIFY2(errors.contains(settings), qPrintable(errors));
    QVERIFY2(errors.contains(message), qPrintable(errors));
    // The C++ runtime prints this word when an exception is not caught, so finding it would mean
    // the bad setting was not handled but ended the process.
    QVERIFY2(!errors.contains(QStringLiteral("terminate")), qPrintable(errors));
    // A refused start must not have got as far as writing its data file.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("sandbox/Documents/zemirowifi.dat"))));
}

void TestAppLaunch::startCountAfterFirstAndSecondLaunch()
{
    {
        // The inner block destroys the first delegate before the second is built, as if the app
        // had been closed and started again.
        OvAppDelegate first;
        QVERIFY(first.applicationDidFinishLaunchingWithOptions());
        // The count reads 2 after the first launch and 3 after the second, so it runs one ahead of
        // the number of launches. Exact values can be expected only because init() gives the test
        // a new sandbox.
        QCOMPARE(global_Datas::sharedData().readAppOpenCount(), 2);
        QCOMPARE(global_Datas::sharedData().localversionStr(), QStringLiteral("1.0.0"));
    }
    OvAppDelegate second;
    QVERIFY(second.applicationDidFinishLaunchingWithOptions());
    QCOMPARE(global_Datas::sharedData().readAppOpenCount(), 3);
}

void TestAppLaunch::launchBuildsStackWithHiddenBar()
{
    OvAppDelegate app;
    QVERIFY(app.applicationDidFinishLaunchingWithOptions());
    QVERIFY(app.window()->isVisible());
    QCOMPARE(AppWindow::keyWindow(), app.window());
    // This is half of 640x1136 in each direction, the screen named for the tall phone in
    // modeListLayout_data(). The test itself sets no profile.
    QCOMPARE(app.window()->size(), QSize(320, 568));
    QCOMPARE(app.window()->rootViewController(), app.navCtr());
    QVERIFY(app.navCtr()->isNavigationBarHidden());
    QCOMPARE(app.navCtr()->viewControllers(), QList<ViewController *> { app.viewController() });
    QVERIFY(app.viewController()->isVisible());
    // Nothing at start needs the web engine, the camera or the system keychain: they stay plugins
    // loaded on first use (the web engine doubles the start time and the memory of the process;
    // the camera brings the audio and video libraries, the keychain its D-Bus client).
    QFile maps(QStringLiteral("/proc/self/maps"));
    // Linux lists the files mapped into the process here, so a library's name appears once it is
    // loaded. The text has to be read before the event loop runs, as the web engine is brought in
    // from there. A library loaded by an earlier test would normally still show up.
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    for (const char *library :
        { "WebEngine", "Multimedia", "libzbar", "kelvara_camera", "qt6keychain", "kelvara_keychain" })
        QVERIFY2(!mapped.contains(library), library);

    // Once the start screen is up, the web engine is made ready in the background for the first
    // page a mode shows; the camera and the keychain still wait for their first use.
    const auto mappedNow = [] {
        // Opened anew on each call because what was read before does not change as libraries are
        // loaded. If the file cannot be opened the result is empty, so the waits below simply go
        // on until their time is up.
        QFile m(QStringLiteral("/proc/self/maps"));
        return m.open(QIODevice::ReadOnly) ? m.readAll() : QByteArray();
    };
    // The waiting macro runs the event loop, which gives the background loading its chance to
    // happen. The plugin is awaited first, then the engine library, each for up to 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(mappedNow().contains("kelvara_webengine"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(mappedNow().contains("libQt6WebEngineCore"), 10000);
    for (const char *library : { "kelvara_camera", "kelvara_keychain" })
        QVERIFY2(!mappedNow().contains(library), library);
}

void TestAppLaunch::modeListLayout_data()
{
    // One row describes one device profile. The list is exactly as high as its three rows
    // together: 142 + 13 + 142 = 297 on the phones and 217 + 40 + 217 = 474 on the tablet, so a
    // changed row height needs a changed list height.
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QRect>("logo");
    QTest::addColumn<QString>("logoImage");
    QTest::addColumn<int>("labelTop");
    QTest::addColumn<int>("labelPixels");
    QTest::addColumn<QRect>("list");
    QTest::addColumn<QList<int>>("rowHeights");
    QTest::addColumn<QRect>("iconFrame");
    QTest::addColumn<QRect>("titleFrame");
    QTest::addColumn<int>("titlePixels");
    QTest::addColumn<QRect>("usageFrame");
    QTest::addColumn<int>("usagePixels");
    QTest::addColumn<QString>("menuBackground");

    QTest::newRow("short phone (640x960)")
        << "short-phone" << QRect(110, 30, 100, 100) << "logo_iphone" << 136 << 17 << QRect(6, 170, 309, 297)
        << QList<int> { 142, 13, 142 } << QRect(12, 6, 55, 55) << QRect(100, 6, 200, 55) << 26
        << QRect(12, 32, 280, 145) << 13 << "sidmenubackground_ipone";
    // Differs from the short phone only in the menu background and in vertical position: the logo
    // sits 20 lower, the label and the list 40 lower. The contents of the rows are the same.
    QTest::newRow("tall phone (640x1136)")
        << "phone" << QRect(110, 50, 100, 100) << "logo_iphone" << 176 << 17 << QRect(6, 210, 309, 297)
        << QList<int> { 142, 13, 142 } << QRect(12, 6, 55, 55) << QRect(100, 6, 200, 55) << 26
        << QRect(12, 32, 280, 145) << 13 << "sidmenubackground_ipone5";
    QTest::newRow("tablet") << "tablet" << QRect(242, 60, 283, 283) << "logo_ipad" << 360 << 28
                            << QRect(12, 460, 744, 474) << QList<int> { 217, 40, 217 } << QRect(36, 14, 86, 86)
                            << QRect(160, 12, 500, 100) << 36 << QRect(36, 68, 600, 180) << 22
                            << "sidmenubackground_ipad";
}

void TestAppLaunch::modeListLayout()
{
    QFETCH(QString, profile);
    QFETCH(QRect, logo);
    QFETCH(QString, logoImage);
    QFETCH(int, labelTop);
    QFETCH(int, labelPixels);
    QFETCH(QRect, list);
    QFETCH(QList<int>, rowHeights);
    QFETCH(QRect, iconFrame);
    QFETCH(QRect, titleFrame);
    QFETCH(int, titlePixels);
    QFETCH(QRect, usageFrame);
    QFETCH(int, usagePixels);
    QFETCH(QString, menuBackground);
    // Has to be in place before the screen is built, because the layout is chosen from the profile
    // when the view loads.
    AppConfig::instance().set(QStringLiteral("device/profile"), profile);

    // Built without a delegate or a window; loading the view is enough to check frames, and no
    // launch work gets in the way.
    RootViewController root;
    root.loadViewIfNeeded();
    QCOMPARE(root.ImgLogo()->geometry(), logo);
    QCOMPARE(root.ImgLogo()->imageName(), logoImage);
    QCOMPARE(root.LableSelectMode()->y(), labelTop);
    QCOMPARE(root.LableSelectMode()->font().pixelSize(), labelPixels);
    QVERIFY(!root.LableSelectMode()->text().isEmpty());
    QCOMPARE(root.ModeList()->geometry(), list);
    // QColor compares 16 bits for each channel, so the expected value must be made from the same
    // fraction. 0.941 becomes 61668, while 240 out of 255 becomes 61680 and would not be equal,
    // though both look alike on screen.
    QCOMPARE(root.palette().color(QPalette::Window), QColor::fromRgbF(0.941f, 0.941f, 0.941f));
    QCOMPARE(root.mv_SideMenu()->backgroundImage(), menuBackground);
    QVERIFY(root.mv_SideMenu()->menuPreferredStatusBarLight());
    QCOMPARE(root.mv_SideMenu()->contentViewScaleValue(), 0.7);

    QCOMPARE(root.numberOfSectionsInTableView(), 3);
    // Indexed by section; the empty middle entry keeps the places right for the gap, which has no
    // title.
    const QStringList titles = { QStringLiteral("RAROza"), QString(), QStringLiteral("Dorvik无线") };
    for (int section = 0; section < 3; ++section) {
        QCOMPARE(root.numberOfRowsInSection(section), 1);
        QCOMPARE(root.heightForHeaderInSection(section), 0);
        QCOMPARE(root.heightForRowAtIndexPath(section, 0), rowHeights.at(section));
        QCOMPARE(root.ModeList()->visualRect(section).height(), rowHeights.at(section));
        // The test takes ownership of the cell it asks for, and the pointer frees it at the end of
        // each round, including the early continue for the gap.
        std::unique_ptr<QWidget> cell(root.cellForRowAtIndexPath(section, 0));
        if (section == RootViewController::GapSection) {
            // The parts of a cell are found by object name, so renaming one in the code that
            // builds the cells breaks these lookups.
            auto *gap = cell->findChild<QWidget *>(QStringLiteral("gap"));
            QVERIFY(gap);
            QCOMPARE(gap->geometry(), QRect(0, 0, list.width(), rowHeights.at(1)));
            continue;
        }
        QCOMPARE(cell->findChild<ImageView *>(QStringLiteral("background"))->geometry(),
            QRect(0, 0, list.width(), rowHeights.at(section)));
        QCOMPARE(cell->findChild<ImageView *>(QStringLiteral("icon"))->geometry(), iconFrame);
        auto *title = cell->findChild<QLabel *>(QStringLiteral("title"));
        QCOMPARE(title->geometry(), titleFrame);
        QCOMPARE(title->text(), titles.at(section));
        QCOMPARE(title->font().pixelSize(), titlePixels);
        QVERIFY(title->font().bold());
        auto *usage = cell->findChild<QLabel *>(QStringLiteral("usage"));
        QCOMPARE(usage->geometry(), usageFrame);
        QCOMPARE(usage->font().pixelSize(), usagePixels);
        // The text as written; word joiners (not drawn) keep the lines' last characters together.
        QVERIFY(QString(usage->text()).remove(QChar(0x2060)).startsWith(QStringLiteral("使用说明：\n 1、")));
        // No line of the usage text, as the label wraps it, holds a single character.
        for (const QString &paragraph : usage->text().split(u'\n')) {
            QTextLayout layout(paragraph, usage->font());
            QTextOption option;
            // Wrapping mode, font and width must match those of the label, otherwise the breaks
            // found here are not the ones the user sees.
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            // The width set on a line decides how much text it takes, so it has to be given before
            // the next line is created. An invalid line means the text is used up.
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                line.setLineWidth(usage->contentsRect().width());
            layout.endLayout();
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QTextLine line = layout.lineAt(i);
                // Spaces at the break and word joiners do not count as visible. A line holding a
                // full stop and one joiner is two characters long but shows only one, so it fails
                // the check.
                QString shown = paragraph.mid(line.textStart(), line.textLength()).trimmed();
                shown.remove(QChar(0x2060));
                QVERIFY2(shown.size() != 1, qPrintable(QStringLiteral("\"%1\" alone in \"%2\"").arg(shown, paragraph)));
            }
        }
        QCOMPARE(usage->palette().color(QPalette::WindowText), QColor::fromRgbF(0.18f, 0.17f, 0.17f));
    }
    // Rows past the three the list has are empty cells.
    std::unique_ptr<QWidget> extra(root.cellForRowAtIndexPath(0, 1));
    QVERIFY(extra->children().isEmpty());
}

void TestAppLaunch::menuStatusBarBySystemVersion_data()
{
    // 6.99 and 7.0 sit on either side of the switch: the light status bar starts with 7.0.
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("light");
    QTest::newRow("6.1") << "6.1" << false;
    QTest::newRow("6.99") << "6.99" << false;
    QTest::newRow("7.0") << "7.0" << true;
    QTest::newRow("8.4") << "8.4" << true;
}

void TestAppLaunch::menuStatusBarBySystemVersion()
{
    QFETCH(QString, version);
    QFETCH(bool, light);
    // The result is checked so that a refused version stops the test here instead of leaving the
    // old setting to be compared below.
    QVERIFY(AppConfig::instance().set(QStringLiteral("device/systemVersion"), version));
    RootViewController root;
    root.loadViewIfNeeded();
    QCOMPARE(root.mv_SideMenu()->menuPreferredStatusBarLight(), light);
}

void TestAppLaunch::gapRowDoesNothing()
{
    OvAppDelegate app;
    app.applicationDidFinishLaunchingWithOptions();
    tapModeRow(app.viewController(), RootViewController::GapSection);
    QVERIFY(!app.viewController()->presentedViewController());
    QVERIFY(app.viewController()->isVisible());
}

void TestAppLaunch::modeScreensAreBuiltOnce()
{
    OvAppDelegate app;
    app.applicationDidFinishLaunchingWithOptions();
    RootViewController *root = app.viewController();
    SideMenuContainer *container = root->mv_SideMenu();
    // These pointers are taken before any row is tapped and compared again afterwards. A screen
    // rebuilt by a tap would show up as a different pointer.
    RootView *companion = root->companionView();
    QVERIFY(container && companion);
    // The comparison needs both sides to have the same type, and the cast also adjusts the address
    // if that base is not the first one in RootView.
    QCOMPARE(root->leftMenu()->delegate(), static_cast<LeftMenuDelegate *>(companion));
    QCOMPARE(container->leftMenuViewController(), root->leftMenu());
    QCOMPARE(container->rightMenuViewController(), root->rightMenu());
    auto *content = qobject_cast<NavigationController *>(container->contentViewController());
    QVERIFY(content);
    QCOMPARE(content->viewControllers().first(), companion);

    // The second round is the one that matters: it shows that a screen already presented and
    // dismissed is presented again as the same object.
    for (int round = 0; round < 2; ++round) {
        tapModeRow(root, RootViewController::CompanionSection);
        QCOMPARE(root->presentedViewController(), container);
        QCOMPARE(container->modalTransitionStyle(), ViewController::ModalTransitionStyle::FlipHorizontal);
        QCOMPARE(container->contentViewController(), content);
        root->dismissViewControllerAnimated(false);
        // Dismissing may finish later even without animation, and the next tap must not come
        // before it has.
        QTRY_VERIFY(!root->presentedViewController());
    }
    OvViewController *portal = root->dorvikView();
    for (int round = 0; round < 2; ++round) {
        tapModeRow(root, RootViewController::PortalSection);
        QCOMPARE(root->presentedViewController(), portal);
        QCOMPARE(portal->modalTransitionStyle(), ViewController::ModalTransitionStyle::CoverVertical);
        root->dismissViewControllerAnimated(false);
        QTRY_VERIFY(!root->presentedViewController());
    }
    QCOMPARE(root->mv_SideMenu(), container);
    QCOMPARE(root->companionView(), companion);
}

void TestAppLaunch::updatePromptFromService_data()
{
    QTest::addColumn<QStringList>("peerArgs");
    QTest::addColumn<bool>("prompted");
    // Sent in the rows with a flag of 0 or no flag as well, so that only NeedUpdate can account
    // for the missing prompt there.
    const QStringList offer = { QStringLiteral("--update-content"), QStringLiteral("修复了若干问题"),
        QStringLiteral("--update-url"), QStringLiteral("http://127.0.0.1/kelvara-1.1.pkg") };
    QTest::newRow("NeedUpdate 1") << (QStringList { QStringLiteral("--need-update"), QStringLiteral("1") } + offer)
                                  << true;
    QTest::newRow("NeedUpdate 2") << (QStringList { QStringLiteral("--need-update"), QStringLiteral("2") } + offer)
                                  << true;
    QTest::newRow("NeedUpdate 0") << (QStringList { QStringLiteral("--need-update"), QStringLiteral("0") } + offer)
                                  << false;
    // The flag is set to 1 and then left out of the answer, so this row tests an absent field, not
    // a zero one.
    QTest::newRow("NeedUpdate missing") << (QStringList { QStringLiteral("--need-update"), QStringLiteral("1"),
                                                QStringLiteral("--omit"), QStringLiteral("update.php:NeedUpdate") }
        + offer) << false;
    QTest::newRow("service fails") << QStringList { QStringLiteral("--status500"), QStringLiteral("update.php") }
                                   << false;
}

void TestAppLaunch::updatePromptFromService()
{
    QFETCH(QStringList, peerArgs);
    QFETCH(bool, prompted);
    PortalPeer peer;
    QVERIFY2(peer.start(peerArgs), qPrintable(peer.errorString()));
    // Points the app at the running peer. This has to come after start() and before the launch,
    // since the launch itself sends the first update check.
    QVERIFY(peer.configureApp());

    OvAppDelegate app;
    // Both spies are connected before the launch so that they catch the first activation and the
    // first finished check.
    QSignalSpy checked(&app, &OvAppDelegate::updateCheckFinished);
    QSignalSpy active(AppNotifications::instance(), &AppNotifications::applicationDidBecomeActive);
    app.applicationDidFinishLaunchingWithOptions();
    QTRY_COMPARE(checked.size(), 1); // the first start counts as becoming active
    QCOMPARE(active.size(), 1);
    QCOMPARE(checked.first().first().toBool(), prompted);
    // The check may be finished in the app before the peer's record of the request has arrived
    // here, hence the separate wait.
    QVERIFY(peer.waitForRequests(1));
    QVERIFY(PortalPeer::target(peer.requests().first()).endsWith(QStringLiteral("/update.php")));

    QCOMPARE(AlertView::visibleAlerts().size(), prompted ? 1 : 0);
    if (!prompted)
        return;
    AlertView *alert = AlertView::visibleAlerts().first();
    QCOMPARE(alert->title(), QStringLiteral("更新提示"));
    QCOMPARE(alert->message(), QStringLiteral("修复了若干问题"));
    QCOMPARE(alert->buttonTitleAtIndex(0), QStringLiteral("确定"));
    // Pressing the button opens the address within this call, so the recorded list can be compared
    // straight away.
    alert->dismissWithClickedButtonIndex(0, false);
    QCOMPARE(m_urls->opened, QList<QUrl> { QUrl(QStringLiteral("http://127.0.0.1/kelvara-1.1.pkg")) });
}

void TestAppLaunch::updateFlag_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("prompt");
    auto map = [](const QString &flag) { return QVariant(QVariantMap { { QStringLiteral("NeedUpdate"), flag } }); };
    QTest::newRow("1") << map(QStringLiteral("1")) << true;
    QTest::newRow("2") << map(QStringLiteral("2")) << true;
    QTest::newRow("0") << map(QStringLiteral("0")) << false;
    QTest::newRow("empty") << map(QString()) << false;
    // The flag must be exactly "1" or "2". The next row would pass a test for a leading 1, and
    // this one a test for any number above zero.
    QTest::newRow("3") << map(QStringLiteral("3")) << false;
    QTest::newRow("12") << map(QStringLiteral("12")) << false;
    QTest::newRow("missing") << QVariant(QVariantMap { { QStringLiteral("UpdateURL"), QStringLiteral("http://a/") } })
                             << false;
    // An invalid QVariant stands for no answer at all and becomes an empty optional in
    // updateFlag().
    QTest::newRow("no answer") << QVariant() << false;
}

void TestAppLaunch::updateFlag()
{
    QFETCH(QVariant, answer);
    QFETCH(bool, prompt);
    // Validity is tested first because toMap() on an invalid value gives an empty map, which is a
    // different case: an answer without the flag.
    const std::optional<QVariantMap> value = answer.isValid() ? std::optional(answer.toMap()) : std::nullopt;
    QCOMPARE(OvAppDelegate::needsUpdatePrompt(value), prompt);
}

void TestAppLaunch::updateAddressOpened_data()
{
    QTest::addColumn<QVariant>("address");
    QTest::addColumn<bool>("opened");
    QTest::newRow("http") << QVariant(QStringLiteral("http://127.0.0.1/app.pkg")) << true;
    QTest::newRow("https") << QVariant(QStringLiteral("https://127.0.0.1:8443/app")) << true;
    QTest::newRow("upper-case scheme") << QVariant(QStringLiteral("HTTPS://127.0.0.1/app")) << true;
    QTest::newRow("missing") << QVariant() << false;
    // A QVariant holding an empty string is still valid, so this row passes an empty address on,
    // whereas the one before passes no address.
    QTest::newRow("empty") << QVariant(QString()) << false;
    QTest::newRow("file") << QVariant(QStringLiteral("file:///etc/passwd")) << false;
    // Has no scheme, so it must not be taken for a local path and opened.
    QTest::newRow("relative") << QVariant(QStringLiteral("/tmp/run.sh")) << false;
    QTest::newRow("custom scheme") << QVariant(QStringLiteral("itms-services://?action=download")) << false;
    QTest::newRow("javascript") << QVariant(QStringLiteral("javascript:alert(1)")) << false;
    // The scheme alone is not enough: with three slashes the host is empty, and the address is
    // refused.
    QTest::newRow("no host") << QVariant(QStringLiteral("http:///path")) << false;
}

void TestAppLaunch::updateAddressOpened()
{
    QFETCH(QVariant, address);
    QFETCH(bool, opened);
    const std::optional<QString> value = address.isValid() ? std::optional(address.toString()) : std::nullopt;
    QCOMPARE(OvAppDelegate::openUpdateAddress(value), opened);
    // The return value and what really happened have to agree: a refused address must not reach
    // the handler.
    QCOMPARE(m_urls->opened.size(), opened ? 1 : 0);
}

void TestAppLaunch::promptOnEveryActivation()
{
    PortalPeer peer;
    QVERIFY(peer.start({ QStringLiteral("--need-update"), QStringLiteral("1"), QStringLiteral("--update-content"),
        QStringLiteral("新版本") }));
    QVERIFY(peer.configureApp());
    OvAppDelegate app;
    QSignalSpy checked(&app, &OvAppDelegate::updateCheckFinished);
    app.applicationDidFinishLaunchingWithOptions();
    // The first check must be over before the second activation, so that each signal belongs to a
    // known activation.
    QTRY_COMPARE(checked.size(), 1);
    app.applicationDidBecomeActive();
    QTRY_COMPARE(checked.size(), 2);
    // A second prompt is added to the first and does not replace it.
    QCOMPARE(AlertView::visibleAlerts().size(), 2);
    // No address in the answer: the button opens nothing.
    AlertView::visibleAlerts().last()->dismissWithClickedButtonIndex(0, false);
    QVERIFY(m_urls->opened.isEmpty());
}

void TestAppLaunch::restoreFromMinimisedIsActivation()
{
    OvAppDelegate app;
    QSignalSpy checked(&app, &OvAppDelegate::updateCheckFinished);
    QSignalSpy foreground(AppNotifications::instance(), &AppNotifications::applicationWillEnterForeground);
    QSignalSpy active(AppNotifications::instance(), &AppNotifications::applicationDidBecomeActive);
    app.applicationDidFinishLaunchingWithOptions();
    // No PortalPeer runs here, so only the end of the check is awaited and its outcome is left
    // open.
    QTRY_COMPARE(checked.size(), 1);
    // The launch counts as becoming active but not as entering the foreground, so the two counters
    // stay one apart from here on.
    QCOMPARE(foreground.size(), 0);

    // Focus changes are not activations.
    QEvent focusIn(QEvent::WindowActivate);
    // Delivered at once within this call, so the count can be checked without waiting, and the
    // event may live on the stack.
    QCoreApplication::sendEvent(app.window(), &focusIn);
    QCOMPARE(active.size(), 1);

    // The window system reports each change back once more; let it, as a user's minimise would.
    app.window()->setWindowState(Qt::WindowMinimized);
    // The events are handled after each change so that a repeated report would have shown up in
    // the counters before they are compared.
    QCoreApplication::processEvents();
    QCOMPARE(active.size(), 1);
    app.window()->setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    QCOMPARE(foreground.size(), 1);
    QCOMPARE(active.size(), 2);
    QTRY_COMPARE(checked.size(), 2);

    // Hiding and showing the window counts like minimising and restoring it. Over the whole test
    // the active count goes 1, 2, 3 and the foreground count 0, 1, 2.
    app.window()->hide();
    QCoreApplication::processEvents();
    app.window()->show();
    QCoreApplication::processEvents();
    QCOMPARE(foreground.size(), 2);
    QCOMPARE(active.size(), 3);
}

void TestAppLaunch::foregroundCheck_data()
{
    QTest::addColumn<QVariant>("sessionIp");
    QTest::addColumn<QString>("probeHost");
    QTest::addColumn<bool>("usable");
    QTest::newRow("same address, Internet over Wi-Fi") << QVariant(QStringLiteral("127.0.0.1")) << "127.0.0.1" << true;
    // The probe address comes from a range reserved for documentation, so it is not reached
    // through the loopback interface that plays the Wi-Fi here. A matching session address is then
    // not enough.
    QTest::newRow("same address, probe not via Wi-Fi") << QVariant(QStringLiteral("127.0.0.1")) << "192.0.2.1" << false;
    QTest::newRow("address changed") << QVariant(QStringLiteral("10.1.2.3")) << "127.0.0.1" << false;
    QTest::newRow("no portal session") << QVariant() << "127.0.0.1" << false;
}

void TestAppLaunch::foregroundCheck()
{
    QFETCH(QVariant, sessionIp);
    QFETCH(QString, probeHost);
    QFETCH(bool, usable);
    AppConfig::instance().set(QStringLiteral("probe/host"), probeHost);
    // Set in each row, the one without a session included, because UserInfo is shared by the whole
    // process.
    UserInfo::shareUserInfo().setUserIp(sessionIp.isValid() ? std::optional(sessionIp.toString()) : std::nullopt);

    OvAppDelegate app;
    app.applicationDidFinishLaunchingWithOptions();
    RootViewController *root = app.viewController();
    // The portal screen is opened first so that there is something the foreground check could
    // wrongly close.
    tapModeRow(root, RootViewController::PortalSection);
    QCOMPARE(root->presentedViewController(), root->dorvikView());

    // Created after the launch, so that only the result of the explicit call below is counted.
    QSignalSpy decided(&app, &OvAppDelegate::foregroundCheckFinished);
    app.applicationWillEnterForeground();
    QTRY_COMPARE(decided.size(), 1);
    QCOMPARE(decided.first().first().toBool(), usable);
    // Either way the stack holds only its root and the presented screen stays.
    QCOMPARE(app.navCtr()->viewControllers(), QList<ViewController *> { root });
    QCOMPARE(root->presentedViewController(), root->dorvikView());
}

void TestAppLaunch::screenshots_data()
{
    QTest::addColumn<QString>("profile");
    QTest::newRow("short-phone") << "short-phone";
    QTest::newRow("phone") << "phone";
    QTest::newRow("tablet") << "tablet";
}

void TestAppLaunch::screenshots()
{
    QFETCH(QString, profile);
    const QString dir = qEnvironmentVariable("KELVARA_SCREENSHOT_DIR");
    // Skipped before anything is started unless a directory is given. It must already exist, since
    // saving an image does not create directories.
    if (dir.isEmpty())
        QSKIP("KELVARA_SCREENSHOT_DIR not set");
    AppConfig::instance().set(QStringLiteral("device/profile"), profile);
    OvAppDelegate app;
    app.applicationDidFinishLaunchingWithOptions();
    // The window is exposed before it is grabbed, so the picture shows the finished start screen.
    // For the phone profile it is saved as mode-phone-start.png.
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    QVERIFY(app.window()->grab().save(dir + QStringLiteral("/mode-%1-start.png").arg(profile)));

    // The companion container with each of its menus open, over the real companion screen.
    RootViewController *root = app.viewController();
    tapModeRow(root, RootViewController::CompanionSection);
    // The container flips into place, and a picture or a menu opened during the transition would
    // catch it half way.
    QTRY_VERIFY(!app.window()->isTransitioning());
    closeAlerts(); // the loopback interface is no Wi-Fi hotspot, the screen says so
    SideMenuContainer *container = root->mv_SideMenu();
    container->presentLeftMenuViewController();
    // Both conditions are needed: a menu may count as visible while it is still sliding in.
    QTRY_VERIFY(container->isLeftMenuVisible() && !container->isAnimating());
    QVERIFY(app.window()->grab().save(dir + QStringLiteral("/menu-%1-left.png").arg(profile)));
    container->hideMenuViewController();
    // The left menu must be fully away before the right one opens, or both could end up in the
    // last picture.
    QTRY_VERIFY(!container->isLeftMenuVisible() && !container->isAnimating());
    container->presentRightMenuViewController();
    QTRY_VERIFY(container->isRightMenuVisible() && !container->isAnimating());
    QVERIFY(app.window()->grab().save(dir + QStringLiteral("/menu-%1-right.png").arg(profile)));
}

// As the app's own main (without the crash hook: a failing test ends as QtTest ends it).
int main(int argc, char *argv[])
{
    // Must exist before any widget is created, and as the first local it also outlives the test
    // object.
    QApplication app(argc, argv);
    // Done once for the whole run, before the first test builds a screen.
    Bootstrap::setUpScreens();
    TestAppLaunch test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_app_launch.moc"
