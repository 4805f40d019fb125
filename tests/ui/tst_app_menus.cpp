/*
 * Drives the left and right side menus with synthetic mouse, touch and key events and checks what
 * the user and the menu's delegate would notice. Most tests build a MenuFixture, open a menu, act
 * on a table row or the window, then compare the delegate's recorded calls, the visible alerts and
 * the menu's state; the two layout tests build a bare menu view instead. The device profile and
 * the list of visible alerts are shared by the whole process, so the profile is set before a view
 * is created and both are cleared afterwards. Effects that come later are polled with QTRY macros,
 * while effects due at once are checked directly.
 */
#include <QKeyEvent>
#include <QLabel>
#include <QPointingDevice>
#include <QTableWidget>
#include <QtTest>

#include "app/ui/MenuLeftView.h"
#include "app/ui/MenuRightView.h"
#include "common/Sandbox.h"
#include "common/UiTestMain.h"
#include "companion/global_Datas.h"
#include "platform/core/AppConfig.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/LeftMenuDelegate.h"
#include "platform/ui/SideMenuContainer.h"

namespace {

// Keeps the calls as text in order of arrival, so one list comparison checks their number, order
// and arguments together.
class RecordingDelegate final : public LeftMenuDelegate
{
public:
    QStringList calls;
    void didLeftMenuItemClick(qint32 index, qint32 tag, const QString &tagInfo) override
    {
        // The quotes make an empty tagInfo visible: index 1, tag 1 and no text give "1 1 ''".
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
        // The profile goes in before the window and views exist, so whatever they read from it
        // while being built or loaded is already right.
        AppConfig::instance().set(QStringLiteral("device/profile"), profile);
        window = std::make_unique<AppWindow>();
        left = new MenuLeftView;
        right = new MenuRightView;
        auto *content = new ViewController;
        content->setAutoFillBackground(true);
        container = new SideMenuContainer(content, left, right);
        // Profiles other than "tablet" and "phone", such as "short-phone", fall through to the
        // last picture.
        container->setBackgroundImage(profile == QLatin1String("tablet") ? QStringLiteral("sidmenubackground_ipad")
                : profile == QLatin1String("phone")                      ? QStringLiteral("sidmenubackground_ipone5")
                                                                         : QStringLiteral("sidmenubackground_ipone"));
        container->setContentViewScaleValue(0.7);
        container->setContentViewShadowEnabled(true);
        window->setRootViewController(container);
        window->makeKeyAndVisible();
        // Both menus are loaded here and not left to their first presentation, so a test can reach
        // menuTab() straight away.
        left->loadViewIfNeeded();
        right->loadViewIfNeeded();
    }
    // Runs even when a failed check returns early from a test, so a leftover alert cannot upset
    // the next test's count of visible alerts. Alerts go before the window, and the configuration
    // is reset only when no fixture window is left to read it.
    ~MenuFixture()
    {
        for (AlertView *alert : AlertView::visibleAlerts())
            alert->dismiss(false);
        window.reset();
        AppConfig::instance().reset();
    }
    // Opens the left menu for the delegate and waits until it stands still.
    bool openLeftMenu(LeftMenuDelegate *delegate) const
    {
        left->setDelegate(delegate);
        container->presentLeftMenuViewController();
        // Visible alone is not enough: a row still sliding would move away from the coordinates a
        // drag has computed. The result is false when the wait times out, so callers must check
        // it.
        return QTest::qWaitFor([this] { return container->isLeftMenuVisible() && !container->isAnimating(); });
    }
    void tapRow(int row) const
    {
        // visualItemRect() answers in viewport coordinates, so the click goes to the viewport and
        // not to the table itself. The row must have an item in column 0.
        QTableWidget *tab = left->menuTab();
        const QRect cell = tab->visualItemRect(tab->item(row, 0));
        QTest::mouseClick(tab->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // The fixture deletes only the window; the plain pointers below must not be used once it is
    // reset.
    std::unique_ptr<AppWindow> window;
    SideMenuContainer *container = nullptr;
    MenuLeftView *left = nullptr;
    MenuRightView *right = nullptr;
};

} // namespace

// Qt Test runs the private slots in the order declared, initTestCase() first and once. A slot
// ending in _data fills the table for the slot of the same name, which then runs once per row.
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
    void touchSwipeOpensLeftMenu();
    void dragOverRowIsNoTap_data();
    void dragOverRowIsNoTap();
    void touchTapOnRowIsATap();
    void backClosesMenusAndCancelsAlerts_data();
    void backClosesMenusAndCancelsAlerts();

private:
    // A member and not a local of initTestCase(), so that it outlives that slot and stands during
    // all the tests.
    std::unique_ptr<Sandbox> m_sandbox;
};

void TestAppMenus::initTestCase()
{
    m_sandbox = std::make_unique<Sandbox>();
    // Pins the version that the about alert must show as "V1.0.0".
    global_Datas::sharedData().setLocalversionStr(QStringLiteral("1.0.0"));
}

void TestAppMenus::aboutShowsVersionAndKeepsMenuOpen()
{
    MenuFixture f(QStringLiteral("phone"));
    RecordingDelegate delegate;
    f.left->setDelegate(&delegate);
    f.container->presentLeftMenuViewController();
    QTRY_VERIFY(f.container->isLeftMenuVisible());

    f.tapRow(0);
    // Compared without retry: the alert must already be up when the click returns.
    QCOMPARE(AlertView::visibleAlerts().size(), 1);
    AlertView *alert = AlertView::visibleAlerts().first();
    QCOMPARE(alert->title(), QStringLiteral("关于"));
    QCOMPARE(alert->message(), QStringLiteral("Zemiro WIFI 伴侣 V1.0.0\n© 2014-2026 Kelvara"));
    QCOMPARE(alert->numberOfButtons(), 1);
    QCOMPARE(alert->buttonTitleAtIndex(0), QStringLiteral("确定"));
    QVERIFY(!alert->dismissOnTapOutside());
    QVERIFY(f.container->isLeftMenuVisible());
    // Row 0 is answered by the menu itself: the alert appears, the menu stays open and the
    // delegate hears nothing.
    QVERIFY(delegate.calls.isEmpty());
    // The row's highlight may go a little after the tap, hence the retry.
    QTRY_VERIFY(f.left->menuTab()->selectedItems().isEmpty());
}

void TestAppMenus::itemsReachDelegate_data()
{
    QTest::addColumn<int>("row");
    // The delegate is named by text because the objects are locals of the test body and do not
    // exist yet when this table is filled.
    QTest::addColumn<QString>("delegateKind");
    QTest::addColumn<QStringList>("expectedCalls");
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
    // Pointers to the two delegate classes have no common type, so the conditional needs both cast
    // to the base class.
    f.left->setDelegate(delegateKind == QLatin1String("recording") ? static_cast<LeftMenuDelegate *>(&recording)
            : delegateKind == QLatin1String("silent")              ? static_cast<LeftMenuDelegate *>(&silent)
                                                                   : nullptr);
    f.container->presentLeftMenuViewController();
    QTRY_VERIFY(f.container->isLeftMenuVisible());

    f.tapRow(row);
    // The menu must close in all four cases, also when nobody receives the tap. The calls are then
    // compared without retry, so the delegate must have been told by the time the menu is closed.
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
    // An odd remainder rounds down: (401 - 270) / 2 is 65, and after growing by 100, (501 - 270) /
    // 2 is 115.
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
    // Qt holds back the resize event of a hidden widget until it is shown, so the menu is shown
    // first for the growth to reach it at once.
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
    // Three rows take 120 or 150 points, less than the band's 270, so the band's height does not
    // follow from its rows.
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
    // The label is shifted right but keeps the menu's full width, so it runs past the edge: on the
    // phone from 100 to 420 in a menu 320 wide.
    QCOMPARE(hint->geometry(), QRect(x, (menuSize.height() - 270) / 2, menuSize.width(), 270));
    QCOMPARE(hint->text(), QStringLiteral("呀，被你发现了，\n这里的功能可能会\n在下个版本中出现哦，\n敬请期待..."));
    QCOMPARE(hint->font().pixelSize(), fontPixels);
    QVERIFY(hint->font().bold());
    // Only the left bit is tested, since alignment() also holds a vertical flag.
    QVERIFY(hint->alignment() & Qt::AlignLeft);
    AppConfig::instance().reset();
}

namespace {
QPointingDevice *touchScreen()
{
    // Created at first use and then shared, so the tests do not register a new device for each
    // touch.
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// A finger from one point of the widget to another in steps, then lifted.
void touchDrag(QWidget *w, QPoint from, QPoint to)
{
    // The temporary sequence sends its event when it is destroyed at the end of the statement, so
    // press, moves and release arrive as separate events.
    QTest::touchEvent(w, touchScreen()).press(0, from, w);
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        QTest::qWait(10);
        // Multiplying before dividing makes the last step land exactly on the end point. From (20,
        // 300) to (220, 305) the first move goes to (45, 301), as QPoint rounds 0.625 to 1, and
        // the eighth to (220, 305).
        QTest::touchEvent(w, touchScreen()).move(0, from + (to - from) * i / steps, w);
    }
    QTest::touchEvent(w, touchScreen()).release(0, to, w);
}
} // namespace

void TestAppMenus::touchSwipeOpensLeftMenu()
{
    MenuFixture f(QStringLiteral("phone"));
    QWidget *content = f.container->contentViewController();
    QVERIFY(!f.container->isLeftMenuVisible());
    // 200 points to the right and only 5 down, starting near the left edge: a clearly horizontal
    // swipe.
    touchDrag(content, QPoint(20, 300), QPoint(220, 305));
    QTRY_VERIFY(f.container->isLeftMenuVisible());
    QTRY_VERIFY(!f.container->isAnimating());
}

void TestAppMenus::dragOverRowIsNoTap_data()
{
    QTest::addColumn<bool>("byTouch");
    QTest::addColumn<int>("endRow"); // where the finger is lifted
    QTest::newRow("finger, along the row") << true << 2;
    QTest::newRow("finger, onto another row") << true << 1;
    QTest::newRow("mouse, along the row") << false << 2;
    QTest::newRow("mouse, onto another row") << false << 1;
}

void TestAppMenus::dragOverRowIsNoTap()
{
    QFETCH(bool, byTouch);
    QFETCH(int, endRow);
    MenuFixture f(QStringLiteral("phone"));
    RecordingDelegate delegate;
    QVERIFY(f.openLeftMenu(&delegate));

    QTableWidget *tab = f.left->menuTab();
    QWidget *viewport = tab->viewport();
    const QRect disconnect = tab->visualItemRect(tab->item(2, 0));
    QCOMPARE(tab->item(2, 0)->text(), QStringLiteral("断开连接"));
    // Starts 40 left of the row's centre and ends 40 right of it, 80 points across. With endRow 1
    // it also climbs one row, so both directions are covered.
    const QPoint from = disconnect.center() - QPoint(40, 0);
    const QPoint to(from.x() + 80, tab->visualItemRect(tab->item(endRow, 0)).center().y());
    if (byTouch) {
        touchDrag(viewport, from, to);
    } else {
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 8; ++i) {
            // A move has no button as its cause but reports the left one as held; without that it
            // would be hovering and not a drag. Each step advances 10 points in x.
            QMouseEvent move(QEvent::MouseMove, from + (to - from) * i / 8,
                viewport->mapToGlobal(from + (to - from) * i / 8), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    }
    QTest::qWait(400); // past the touch press delay and the tap's highlight
    QVERIFY2(delegate.calls.isEmpty(), qPrintable(delegate.calls.join(u',')));
    QVERIFY(f.container->isLeftMenuVisible());
    QVERIFY(tab->selectedItems().isEmpty());
    QVERIFY(AlertView::visibleAlerts().isEmpty());

    // The next plain tap is a tap again.
    f.tapRow(2);
    // Exactly one entry shows two things: the drag did not swallow the following tap, and it left
    // no late call of its own.
    QTRY_COMPARE(delegate.calls, QStringList { QStringLiteral("2 2 ''") });
}

void TestAppMenus::touchTapOnRowIsATap()
{
    MenuFixture f(QStringLiteral("phone"));
    RecordingDelegate delegate;
    QVERIFY(f.openLeftMenu(&delegate));

    QTableWidget *tab = f.left->menuTab();
    const QPoint at = tab->visualItemRect(tab->item(1, 0)).center();
    QTest::touchEvent(tab->viewport(), touchScreen()).press(0, at, tab->viewport());
    // The finger rests on one point for a moment, so this differs from the drags by its lack of
    // movement and not just by its length.
    QTest::qWait(20);
    QTest::touchEvent(tab->viewport(), touchScreen()).release(0, at, tab->viewport());
    // The call may follow the release with a delay, so it is waited for.
    QTRY_COMPARE(delegate.calls, QStringList { QStringLiteral("1 1 ''") });
    QTRY_VERIFY(!f.container->isLeftMenuVisible());
}

void TestAppMenus::backClosesMenusAndCancelsAlerts_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Back") << int(Qt::Key_Back);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void TestAppMenus::backClosesMenusAndCancelsAlerts()
{
    QFETCH(int, key);
    MenuFixture f(QStringLiteral("phone"));
    // The key is sent to the window, not to a menu or an alert, so the test covers how the window
    // passes it on.
    const auto press = [&f, key] { QTest::keyClick(f.window.get(), Qt::Key(key)); };
    // Nothing to close: nothing happens.
    press();
    QVERIFY(!f.container->isLeftMenuVisible());

    for (const bool left : { true, false }) {
        if (left)
            f.container->presentLeftMenuViewController();
        else
            f.container->presentRightMenuViewController();
        QTRY_VERIFY(left ? f.container->isLeftMenuVisible() : f.container->isRightMenuVisible());
        QTRY_VERIFY(!f.container->isAnimating());
        press();
        QTRY_VERIFY(!f.container->isLeftMenuVisible() && !f.container->isRightMenuVisible());
        // Waits for rest, so the second pass does not open the right menu while the left one is
        // still sliding away.
        QTRY_VERIFY(!f.container->isAnimating());
    }

    // An alert with a cancel button is cancelled, and the screen beneath stays.
    int answered = -1;
    auto *question = new AlertView(
        QStringLiteral("温馨提示"), QStringLiteral("确定断开连接吗？"), QStringLiteral("取消"), QStringLiteral("确定"));
    question->setCompletion([&answered](int index) { answered = index; });
    question->show();
    // The menu is opened while the alert is up, so the single key press has two things it could
    // close. It must take the alert and leave the menu.
    f.container->presentLeftMenuViewController();
    QTRY_VERIFY(!f.container->isAnimating());
    press();
    QTRY_COMPARE(answered, 0);
    QTRY_VERIFY(AlertView::visibleAlerts().isEmpty());
    QVERIFY(f.container->isLeftMenuVisible());

    // An alert with one button only is answered by that button alone.
    auto *notice = new AlertView(QStringLiteral("关于"), QStringLiteral("Zemiro"), QStringLiteral("确定"));
    notice->show();
    press();
    // A plain wait, because the check is that nothing happens: a retrying check would pass at
    // once, before a late dismissal could show.
    QTest::qWait(100);
    QCOMPARE(AlertView::visibleAlerts().size(), 1);
    QVERIFY(f.container->isLeftMenuVisible());
}

// The Q_OBJECT class is defined in a .cpp, so the moc output has to be included after it; without
// that its meta-object would be undefined at link time.
KELVARA_UI_TEST_MAIN(TestAppMenus)
#include "tst_app_menus.moc"
