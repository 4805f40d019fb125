/*
 * Tests the two side menus inside a real menu container and on their own. A tap on a left menu row
 * either shows the about alert and leaves the menu open, or closes the menu and passes the row to
 * the delegate, if one is set. The layout tests build a single menu at a given size and compare
 * frames and fonts for each device profile. The profile is a process-wide setting, so it is set
 * before a menu is created and reset afterwards.
 */
#include <QLabel>
#include <QTableWidget>
#include <QtTest>

#include "common/UiTestMain.h"
#include "app/ui/LeftMenuDelegate.h"
#include "app/ui/MenuLeftView.h"
#include "app/ui/MenuRightView.h"
#include "common/Sandbox.h"
#include "companion/global_Datas.h"
#include "platform/core/AppConfig.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/SideMenuContainer.h"

namespace {

// Turns each call into one line of text, so a test can compare number, order and arguments of the
// calls in a single list. The quotes make an empty tagInfo visible: row 1 is recorded as 1 1 ''.
class RecordingDelegate final : public LeftMenuDelegate
{
public:
    QStringList calls;
    void didLeftMenuItemClick(qint32 index, qint32 tag, const QString &tagInfo) override
    {
        calls << QStringLiteral("%1 %2 '%3'").arg(index).arg(tag).arg(tagInfo);
    }
};

// Adopts the protocol without implementing its operation: taps must not reach it.
class SilentDelegate final : public LeftMenuDelegate
{
};

// The companion container as the start screen builds it, with a plain content screen.
struct MenuFixture {
    explicit MenuFixture(const QString &profile)
    {
        // Comes first because the menus created below take their sizes from the profile.
        AppConfig::instance().set(QStringLiteral("device/profile"), profile);
        window = std::make_unique<AppWindow>();
        left = new MenuLeftView;
        right = new MenuRightView;
        auto *content = new ViewController;
        content->setAutoFillBackground(true);
        // The container joins content and both menus into one tree, which the window then takes as
        // its root.
        container = new SideMenuContainer(content, left, right);
        container->setBackgroundImage(profile == QLatin1String("tablet") ? QStringLiteral("sidmenubackground_ipad")
                : profile == QLatin1String("phone")                      ? QStringLiteral("sidmenubackground_ipone5")
                                                                         : QStringLiteral("sidmenubackground_ipone"));
        container->setContentViewScaleValue(0.7);
        container->setContentViewShadowEnabled(true);
        window->setRootViewController(container);
        window->makeKeyAndVisible();
        // Loads both menus up front, so that menuTab() can be used before a menu has been opened.
        left->loadViewIfNeeded();
        right->loadViewIfNeeded();
    }
    ~MenuFixture()
    {
        // Alerts go first, while the window still exists. The settings are reset last, so the
        // views are destroyed under the profile they were built with.
        for (AlertView *alert : AlertView::visibleAlerts())
            alert->dismiss(false);
        window.reset();
        AppConfig::instance().reset();
    }
    // Clicks the middle of the row in column 0. visualItemRect() gives viewport coordinates, so
    // the click goes to the viewport; sent to the table itself, it would not reach the row.
    void tapRow(int row) const
    {
        QTableWidget *tab = left->menuTab();
        const QRect cell = tab->visualItemRect(tab->item(row, 0));
        QTest::mouseClick(tab->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // The only owning member: the destructor releases nothing but the window, and the raw pointers
    // below serve for access while it lives.
    std::unique_ptr<AppWindow> window;
    SideMenuContainer *container = nullptr;
    MenuLeftView *left = nullptr;
    MenuRightView *right = nullptr;
};

} // namespace

class TestAppMenus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void aboutShowsVersionAndKeepsMenuOpen();
    void itemsReachDelegate_data();
    void itemsReachDelegate();
    void leftBandCentred_data();
    void leftBandCentred();
    void rightHint_data();
    void rightHint();

private:
    // Created once for the whole class, unlike in the launch tests, since no test here depends on
    // fresh stored data.
    std::unique_ptr<Sandbox> m_sandbox;
};

void TestAppMenus::initTestCase()
{
    m_sandbox = std::make_unique<Sandbox>();
    // No launch takes place here to fill in the version, so it is set by hand; the about text must
    // then end its first line with V1.0.0.
    global_Datas::sharedData().setLocalversionStr(QStringLiteral("1.0.0"));
}

void TestAppMenus::aboutShowsVersionAndKeepsMenuOpen()
{
    MenuFixture f(QStringLiteral("phone"));
    RecordingDelegate delegate;
    // A working delegate is installed so that the empty call list below proves that the about row
    // never reaches it.
    f.left->setDelegate(&delegate);
    f.container->presentLeftMenuViewController();
    QTRY_VERIFY(f.container->isLeftMenuVisible());

    f.tapRow(0);
    QCOMPARE(AlertView::visibleAlerts().size(), 1);
    AlertView *alert = AlertView::visibleAlerts().first();
    QCOMPARE(alert->title(), QStringLiteral("关于"));
    QCOMPARE(alert->message(), QStringLiteral("Zemiro WIFI 伴侣 V1.0.0\n© 2014-2026 Kelvara"));
    QCOMPARE(alert->numberOfButtons(), 1);
    QCOMPARE(alert->buttonTitleAtIndex(0), QStringLiteral("确定"));
    QVERIFY(!alert->dismissOnTapOutside());
    QVERIFY(f.container->isLeftMenuVisible());
    QVERIFY(delegate.calls.isEmpty());
    // The row must not stay highlighted. Polling allows the selection to be cleared after the
    // click has been handled.
    QTRY_VERIFY(f.left->menuTab()->selectedItems().isEmpty());
}

void TestAppMenus::itemsReachDelegate_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("delegateKind");
    QTest::addColumn<QStringList>("expectedCalls");
    // Index and tag both equal the row number and the text is empty, so row 1 gives "1 1 ''" and
    // row 2 gives "2 2 ''".
    QTest::newRow("scan") << 1 << "recording" << QStringList { QStringLiteral("1 1 ''") };
    QTest::newRow("disconnect") << 2 << "recording" << QStringList { QStringLiteral("2 2 ''") };
    QTest::newRow("scan, no delegate") << 1 << "none" << QStringList();
    QTest::newRow("disconnect, delegate without the operation") << 2 << "silent" << QStringList();
}

void TestAppMenus::itemsReachDelegate()
{
    QFETCH(int, row);
    QFETCH(QString, delegateKind);
    QFETCH(QStringList, expectedCalls);
    MenuFixture f(QStringLiteral("phone"));
    RecordingDelegate recording;
    SilentDelegate silent;
    // The two delegate classes are unrelated pointer types, so the conditional expression needs
    // the casts to their common base.
    f.left->setDelegate(delegateKind == QLatin1String("recording") ? static_cast<LeftMenuDelegate *>(&recording)
            : delegateKind == QLatin1String("silent")              ? static_cast<LeftMenuDelegate *>(&silent)
                                                                   : nullptr);
    f.container->presentLeftMenuViewController();
    QTRY_VERIFY(f.container->isLeftMenuVisible());

    f.tapRow(row);
    // The menu closes in all four rows, whether or not a delegate takes the call.
    QTRY_VERIFY(!f.container->isLeftMenuVisible());
    QCOMPARE(recording.calls, expectedCalls);
    QVERIFY(AlertView::visibleAlerts().isEmpty());
    QTRY_VERIFY(f.left->menuTab()->selectedItems().isEmpty());
}

void TestAppMenus::leftBandCentred_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QSize>("menuSize");
    QTest::addColumn<int>("rowHeight");
    QTest::addColumn<int>("fontPixels");
    QTest::newRow("short phone") << "short-phone" << QSize(320, 480) << 40 << 26;
    QTest::newRow("phone") << "phone" << QSize(320, 568) << 40 << 26;
    QTest::newRow("tablet") << "tablet" << QSize(768, 1024) << 50 << 16;
    // An odd difference is rounded down: (401 - 270) / 2 = 65, and after growing by 100, (501 -
    // 270) / 2 = 115.
    QTest::newRow("phone, odd height") << "phone" << QSize(300, 401) << 40 << 26;
}

void TestAppMenus::leftBandCentred()
{
    QFETCH(QString, profile);
    QFETCH(QSize, menuSize);
    QFETCH(int, rowHeight);
    QFETCH(int, fontPixels);
    AppConfig::instance().set(QStringLiteral("device/profile"), profile);
    MenuLeftView menu;
    menu.resize(menuSize);
    menu.loadViewIfNeeded();
    QTableWidget *tab = menu.menuTab();
    QCOMPARE(tab->geometry(), QRect(0, (menuSize.height() - 270) / 2, menuSize.width(), 270));
    // Qt delays the resize event of a hidden widget until it is shown. With the menu visible, the
    // resize below moves the table at once.
    menu.show();
    menu.resize(menuSize.width(), menuSize.height() + 100); // stays centred when the menu grows
    QCOMPARE(tab->geometry(), QRect(0, (menuSize.height() + 100 - 270) / 2, menuSize.width(), 270));

    QCOMPARE(tab->rowCount(), 3);
    const QStringList titles = { QStringLiteral("关于"), QStringLiteral("扫一扫"), QStringLiteral("断开连接") };
    int total = 0;
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(tab->item(row, 0)->text(), titles.at(row));
        QVERIFY(!tab->item(row, 0)->icon().isNull());
        QCOMPARE(tab->item(row, 0)->font().pixelSize(), fontPixels);
        QVERIFY(tab->item(row, 0)->font().bold());
        QCOMPARE(tab->rowHeight(row), rowHeight);
        total += tab->rowHeight(row);
    }
    // The rows fill only part of the 270 high band: 3 * 40 = 120 on phones and 3 * 50 = 150 on the
    // tablet.
    QCOMPARE(total, rowHeight * 3);
    QVERIFY(!tab->showGrid());
    AppConfig::instance().reset();
}

void TestAppMenus::rightHint_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QSize>("menuSize");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("fontPixels");
    QTest::newRow("phone") << "phone" << QSize(320, 568) << 100 << 18;
    QTest::newRow("tablet") << "tablet" << QSize(768, 1024) << 300 << 26;
}

void TestAppMenus::rightHint()
{
    QFETCH(QString, profile);
    QFETCH(QSize, menuSize);
    QFETCH(int, x);
    QFETCH(int, fontPixels);
    AppConfig::instance().set(QStringLiteral("device/profile"), profile);
    MenuRightView menu;
    menu.resize(menuSize);
    menu.loadViewIfNeeded();
    QLabel *hint = menu.Hint();
    // The label is as wide as the whole menu but starts at x, so on the phone it runs from 100 to
    // 420 in a menu 320 wide. Its top follows the left menu's rule: (568 - 270) / 2 = 149.
    QCOMPARE(hint->geometry(), QRect(x, (menuSize.height() - 270) / 2, menuSize.width(), 270));
    QCOMPARE(hint->text(), QStringLiteral("呀，被你发现了，\n这里的功能可能会\n在下个版本中出现哦，\n敬请期待..."));
    QCOMPARE(hint->font().pixelSize(), fontPixels);
    QVERIFY(hint->font().bold());
    // Alignment is a set of flags, so only the left bit is tested and any vertical alignment is
    // accepted.
    QVERIFY(hint->alignment() & Qt::AlignLeft);
    AppConfig::instance().reset();
}

KELVARA_UI_TEST_MAIN(TestAppMenus)
#include "tst_app_menus.moc"
