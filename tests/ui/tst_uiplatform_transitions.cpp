// Modal presentation and dismissal, push and pop, and the side-menu container.
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "common/Screenshot.h"
#include "common/UiTestMain.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenFit.h"
#include "platform/ui/SideMenuContainer.h"
#include "platform/ui/ViewController.h"

using Style = ViewController::ModalTransitionStyle;
// Makes the style known to Qt's meta-type system, through which addColumn<Style> and QFETCH pass
// it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ViewController::ModalTransitionStyle)

namespace {

// A screen that writes its appearance events into a shared log.
class Screen : public ViewController
{
public:
    // The log is borrowed, not owned. It has to outlive the screen, since the appearance methods
    // write through the pointer without a check; the tests pass the address of
    // TestTransitions::m_log, which lives as long as the test object.
    Screen(QString name, QStringList *log)
        : m_name(std::move(name))
        , m_log(log)
    { }
    // Puts one button on the screen, covering x 20 to 139 and y 200 to 239. sideMenuByDrag works
    // out its start points from this geometry and sideMenuByCall looks the button up as a nested
    // child, so moving or dropping it changes those tests. Nothing is logged here, so loading a
    // view leaves the log as it was.
    void viewDidLoad() override
    {
        auto *b = new QPushButton(m_name, this);
        b->setObjectName(m_name + QStringLiteral("Button"));
        b->setGeometry(20, 200, 120, 40);
    }
    // The bool argument is ignored in all four events, so one expected list can serve the animated
    // and the immediate rows alike.
    void viewWillAppear(bool) override { m_log->append(m_name + QStringLiteral(":willAppear")); }
    void viewDidAppear(bool) override { m_log->append(m_name + QStringLiteral(":didAppear")); }
    void viewWillDisappear(bool) override { m_log->append(m_name + QStringLiteral(":willDisappear")); }
    void viewDidDisappear(bool) override { m_log->append(m_name + QStringLiteral(":didDisappear")); }

private:
    QString m_name;
    QStringList *m_log;
};

} // namespace

class TestTransitions : public QObject
{
    Q_OBJECT

private:
    // Made anew by init() and deleted by cleanup() around each test function and each data row. A
    // test may swap in a window of its own, as the last one does, and cleanup() then deletes that
    // one.
    AppWindow *m_window = nullptr;
    // One list for all screens of a test, so that it shows the order of events between screens and
    // not just within one.
    QStringList m_log;

    // Shows the window with the given root and waits until it is exposed. The log is cleared last,
    // which drops the root's own first appearance: the tests then compare against lists that begin
    // with their own action.
    void showWindow(ViewController *root)
    {
        m_window->setRootViewController(root);
        m_window->makeKeyAndVisible();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_log.clear();
    }

    // Drags across the window from one point to another, as a finger would.
    void drag(QPoint from, QPoint to)
    {
        // The events go to the native window and not to a chosen widget, so Qt itself finds the
        // widget under the point, as with a real pointer. The handle is there once the window has
        // been shown, so showWindow() has to come first.
        QWindow *w = m_window->windowHandle();
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        // Eight moves in equal parts, so that a gesture sees the pointer travel instead of jump.
        // Multiplying before dividing makes the last move land exactly on the end point: a drag of
        // 200 gives 25, 50 and so on up to 200, one of 30 starts with 3.75, rounded to 4.
        const int steps = 8;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(w, from + (to - from) * i / steps);
        QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    }

private slots:
    void init()
    {
        m_window = new AppWindow;
        m_log.clear();
    }
    void cleanup()
    {
        delete m_window;
        m_window = nullptr;
    }

    void presentAndDismiss_data()
    {
        QTest::addColumn<Style>("style");
        QTest::addColumn<bool>("animated");
        QTest::newRow("cover, animated") << Style::CoverVertical << true;
        QTest::newRow("flip, animated") << Style::FlipHorizontal << true;
        QTest::newRow("dissolve, animated") << Style::CrossDissolve << true;
        QTest::newRow("flip, at once") << Style::FlipHorizontal << false;
    }
    void presentAndDismiss()
    {
        QFETCH(Style, style);
        QFETCH(bool, animated);
        auto *root = new Screen(QStringLiteral("root"), &m_log);
        showWindow(root);
        auto *modal = new Screen(QStringLiteral("modal"), &m_log);
        modal->setModalTransitionStyle(style);

        // The completion writes into the same log as the screens, so its place after both
        // did-events is checked along with them.
        root->presentViewController(modal, animated, [this] { m_log.append(QStringLiteral("completion")); });
        const QStringList begun { QStringLiteral("root:willDisappear"), QStringLiteral("modal:willAppear") };
        const QStringList presented = begun
            + QStringList { QStringLiteral("root:didDisappear"), QStringLiteral("modal:didAppear"),
                  QStringLiteral("completion") };
        if (animated) {
            // Until the animation ends only the will-events have been sent.
            QCOMPARE(m_log, begun);
            QVERIFY(m_window->isTransitioning());
            if (style == Style::FlipHorizontal) {
                // Lets the flip run for 200 ms so that the picture catches it under way. The
                // picture is saved, not compared.
                QTest::qWait(200);
                saveScreenshot(m_window, QStringLiteral("uiplatform-phone-flip"));
            }
        }
        // Polls while the event loop runs, which is what lets the animation go on. Without
        // animation the list may match at the first look.
        QTRY_COMPARE(m_log, presented);
        // The completion is the last entry awaited above, so the transition has to be over by the
        // time it is called.
        QVERIFY(!m_window->isTransitioning());
        QCOMPARE(m_window->topViewController(), modal);
        QCOMPARE(modal->presentingViewController(), root);
        QCOMPARE(modal->geometry(), m_window->rect());
        QVERIFY(modal->isVisible());
        QVERIFY(!root->isVisible());

        m_log.clear();
        // Here the presented screen dismisses itself; dismissDuringPresentationFinishesItFirst has
        // the presenting one do it. Both ways have to end with the root on top.
        modal->dismissViewControllerAnimated(animated, [this] { m_log.append(QStringLiteral("completion")); });
        const QStringList dismissing { QStringLiteral("modal:willDisappear"), QStringLiteral("root:willAppear") };
        if (animated)
            QCOMPARE(m_log, dismissing);
        const QStringList dismissed = dismissing
            + QStringList { QStringLiteral("modal:didDisappear"), QStringLiteral("root:didAppear"),
                  QStringLiteral("completion") };
        QTRY_COMPARE(m_log, dismissed);
        QVERIFY(root->isVisible());
        QVERIFY(!modal->isVisible());
        QCOMPARE(root->presentedViewController(), nullptr);
        QCOMPARE(m_window->topViewController(), root);
    }

    void dismissDuringPresentationFinishesItFirst()
    {
        auto *root = new Screen(QStringLiteral("root"), &m_log);
        showWindow(root);
        auto *modal = new Screen(QStringLiteral("modal"), &m_log);
        modal->setModalTransitionStyle(Style::FlipHorizontal);
        root->presentViewController(modal, true);
        // The event loop has not run since the animated presentation began, so its did-events are
        // still due. The dismissal must first send these and then its own four, all before it
        // returns, which is why the log is compared without waiting.
        root->dismissViewControllerAnimated(false);
        QCOMPARE(m_log,
            (QStringList { "root:willDisappear", "modal:willAppear", "root:didDisappear", "modal:didAppear",
                "modal:willDisappear", "root:willAppear", "modal:didDisappear", "root:didAppear" }));
        QVERIFY(root->isVisible());
    }

    void presentSameScreenAgain()
    {
        // The mode screens are made once and presented again and again.
        auto *root = new Screen(QStringLiteral("root"), &m_log);
        showWindow(root);
        auto *modal = new Screen(QStringLiteral("modal"), &m_log);
        for (int round = 0; round < 2; ++round) {
            // Cleared in each round, so the second presentation has to give the same four events
            // as the first: a dismissed screen keeps nothing that would suppress them.
            m_log.clear();
            root->presentViewController(modal, false);
            QCOMPARE(m_log,
                (QStringList { "root:willDisappear", "modal:willAppear", "root:didDisappear", "modal:didAppear" }));
            // Presenting a screen that is already up, or a screen over itself, does nothing.
            modal->presentViewController(modal, false);
            // Lives on the stack and dies at the end of the round, which works because the
            // presentation is refused: the root already has a modal up, and that one must stay on
            // top.
            Screen other(QStringLiteral("other"), &m_log);
            root->presentViewController(&other, false);
            QCOMPARE(m_window->topViewController(), modal);
            modal->dismissViewControllerAnimated(false);
            QVERIFY(root->isVisible());
        }
    }

    void presentFromScreenInsideContainer()
    {
        // A screen inside a navigation controller presents: the whole container leaves the screen.
        auto *inner = new Screen(QStringLiteral("inner"), &m_log);
        auto *nav = new NavigationController(inner);
        showWindow(nav);
        auto *modal = new Screen(QStringLiteral("modal"), &m_log);
        // The inner screen presents although the navigation controller is the window's root. The
        // events must carry the inner screen's name, while it is the container that gets hidden
        // and shown again.
        inner->presentViewController(modal, false);
        QCOMPARE(m_log,
            (QStringList { "inner:willDisappear", "modal:willAppear", "inner:didDisappear", "modal:didAppear" }));
        QVERIFY(!nav->isVisible());
        m_log.clear();
        modal->dismissViewControllerAnimated(false);
        QVERIFY(nav->isVisible());
        QCOMPARE(m_log,
            (QStringList { "modal:willDisappear", "inner:willAppear", "modal:didDisappear", "inner:didAppear" }));
    }

    void pushAndPop_data()
    {
        QTest::addColumn<bool>("animated");
        QTest::newRow("animated") << true;
        QTest::newRow("at once") << false;
    }
    void pushAndPop()
    {
        QFETCH(bool, animated);
        auto *first = new Screen(QStringLiteral("first"), &m_log);
        first->setTitle(QStringLiteral("第一页"));
        auto *nav = new NavigationController(first);
        showWindow(nav);
        auto *second = new Screen(QStringLiteral("second"), &m_log);
        second->setTitle(QStringLiteral("第二页"));
        nav->pushViewController(second, animated);
        // Checked right after the call, so the bar has to take the new title when the push begins
        // and not when the animation ends.
        QCOMPARE(nav->navigationBar()->title(), QStringLiteral("第二页"));
        const QStringList pushBegun { "first:willDisappear", "second:willAppear" };
        if (animated)
            QCOMPARE(m_log, pushBegun);
        const QStringList pushed = pushBegun + QStringList { "first:didDisappear", "second:didAppear" };
        QTRY_COMPARE(m_log, pushed);
        // The pushed screen must come to rest at the container's origin, with no offset left over
        // from sliding in. The same is asked of the first screen after the pop.
        QCOMPARE(second->pos(), QPoint(0, 0));
        QVERIFY(!first->isVisible());
        m_log.clear();
        // The popped screen is returned at once, even when the animation has yet to run.
        QCOMPARE(nav->popViewControllerAnimated(animated), second);
        const QStringList popped { "second:willDisappear", "first:willAppear", "second:didDisappear",
            "first:didAppear" };
        QTRY_COMPARE(m_log, popped);
        QCOMPARE(nav->topViewController(), first);
        QCOMPARE(nav->navigationBar()->title(), QStringLiteral("第一页"));
        QVERIFY(first->isVisible());
        QCOMPARE(first->pos(), QPoint(0, 0));
    }

    void navigationBarLeftImage()
    {
        NavigationBar bar;
        bar.resize(320, NavigationBar::kHeight);
        bar.setLeftButtonImage(QStringLiteral("zemiroback"));
        QCOMPARE(bar.leftButton()->property("imageName").toString(), QStringLiteral("zemiroback"));
        // The bar is never shown, so isVisible() would be false for the button in either state;
        // isHidden() tells whether the button itself was hidden. A null image name has to hide it
        // again.
        QVERIFY(!bar.leftButton()->isHidden());
        QSignalSpy clicked(&bar, &NavigationBar::leftButtonClicked);
        QTest::mouseClick(bar.leftButton(), Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        bar.setLeftButtonImage(QString());
        QVERIFY(bar.leftButton()->isHidden());
    }

    void sideMenuByCall()
    {
        auto *content = new Screen(QStringLiteral("content"), &m_log);
        auto *left = new Screen(QStringLiteral("left"), &m_log);
        auto *right = new Screen(QStringLiteral("right"), &m_log);
        auto *menu = new SideMenuContainer(content, left, right);
        menu->setContentViewScaleValue(0.7);
        menu->setContentViewShadowEnabled(true);
        menu->setMenuPreferredStatusBarLight(true);
        showWindow(menu);
        QCOMPARE(SideMenuContainer::containing(left), menu);
        // The menu has not been opened yet, so the view is loaded by hand to have the button made.
        // The lookup then has to climb from a widget inside the screen to the container; the
        // window lies outside it and gives null.
        left->loadViewIfNeeded();
        QCOMPARE(SideMenuContainer::containing(left->findChild<QPushButton *>()), menu);
        QCOMPARE(SideMenuContainer::containing(content), menu);
        QCOMPARE(SideMenuContainer::containing(m_window), nullptr);

        menu->presentLeftMenuViewController();
        // Waits for the end of the animation as well as for the flag, since scale, frame and the
        // did-event are checked in their final state below.
        QTRY_VERIFY(menu->isLeftMenuVisible() && !menu->isAnimating());
        QVERIFY(qFuzzyCompare(menu->currentContentScale(), 0.7));
        // Half a pixel of tolerance, as the frame is in fractions: a window 320 wide gives content
        // 224 wide.
        QVERIFY(qAbs(menu->contentFrame().width() - 0.7 * m_window->width()) < 0.5);
        QVERIFY(menu->contentFrame().left() > m_window->width() / 2.0); // moved aside to the right
        QVERIFY(left->isVisible());
        saveScreenshot(m_window, QStringLiteral("uiplatform-phone-sidemenu-left"));
        QCOMPARE(m_window->statusBarStyle(), AppWindow::StatusBarStyle::LightContent);
        // The content logs nothing, because it stays on screen while the menu is open; the menu's
        // screen alone appears.
        QCOMPARE(m_log, (QStringList { "left:willAppear", "left:didAppear" }));

        m_log.clear();
        menu->hideMenuViewController();
        QTRY_VERIFY(!menu->isLeftMenuVisible() && !menu->isAnimating());
        QCOMPARE(menu->currentContentScale(), 1.0);
        QVERIFY(!left->isVisible());
        // The light status bar asked for above holds while the menu is open, and closing it brings
        // back the default style.
        QCOMPARE(m_window->statusBarStyle(), AppWindow::StatusBarStyle::Default);
        QCOMPARE(m_log, (QStringList { "left:willDisappear", "left:didDisappear" }));

        menu->presentRightMenuViewController();
        QTRY_VERIFY(menu->isRightMenuVisible() && !menu->isAnimating());
        QVERIFY(menu->contentFrame().right() < m_window->width() / 2.0);
    }

    void sideMenuTapOnShrunkContentCloses()
    {
        auto *content = new Screen(QStringLiteral("content"), &m_log);
        auto *menu = new SideMenuContainer(content, new Screen(QStringLiteral("left"), &m_log), nullptr);
        showWindow(menu);
        menu->presentLeftMenuViewController();
        QTRY_VERIFY(menu->isLeftMenuVisible() && !menu->isAnimating());
        // The visible strip of the shrunk content, at the right edge.
        const QPoint onContent((int(menu->contentFrame().left()) + m_window->width()) / 2, m_window->height() / 2);
        // The content is shrunk but pushed past the window's middle, so part of it lies outside.
        // The click therefore goes halfway between its left edge and the window's right edge: with
        // the edge at 200 in a window of 320, that is x = 260.
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, onContent);
        QTRY_VERIFY(!menu->isLeftMenuVisible() && !menu->isAnimating());
        QVERIFY(content->isVisible());
    }

    void sideMenuByDrag_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("right");
        QTest::newRow("right swipe opens the left menu") << 200 << true << false;
        QTest::newRow("left swipe opens the right menu") << -200 << false << true;
        // Too short to open a menu: after release the content has to go back to full scale with
        // both menus closed.
        QTest::newRow("short drag falls back") << 30 << false << false;
    }
    void sideMenuByDrag()
    {
        QFETCH(int, dx);
        QFETCH(bool, left);
        QFETCH(bool, right);
        auto *content = new Screen(QStringLiteral("content"), &m_log);
        auto *menu = new SideMenuContainer(
            content, new Screen(QStringLiteral("left"), &m_log), new Screen(QStringLiteral("right"), &m_log));
        showWindow(menu);
        auto *button = content->findChild<QPushButton *>();
        QSignalSpy clicked(button, &QPushButton::clicked);
        // The drag starts on a button of the content: the button must not take it as a tap.
        const QPoint start = button->geometry().center() + QPoint(dx < 0 ? 120 : 0, 0);
        // The button's centre is (79, 219), from where a left swipe of 200 would run to x = -121.
        // That row starts 120 further right, at 199, which is clear of the button's right edge at
        // 139.
        if (dx < 0)
            QVERIFY(!button->geometry().contains(start));
        drag(start, start + QPoint(dx, 0));
        QTRY_VERIFY(!menu->isAnimating());
        QCOMPARE(menu->isLeftMenuVisible(), left);
        QCOMPARE(menu->isRightMenuVisible(), right);
        // The short drag goes from x = 79 to 109 and is released still over the button, which by
        // itself would count as a click. The container has to take the gesture away from it.
        QCOMPARE(clicked.size(), 0);
        // No scale was set in this test, so 0.7 is the container's default.
        QVERIFY(qFuzzyCompare(menu->currentContentScale(), (left || right) ? 0.7 : 1.0));
        if (left || right) {
            // Dragging the shrunk content back closes the menu.
            const double edge
                = left ? (menu->contentFrame().left() + m_window->width()) / 2 : menu->contentFrame().right() / 2;
            // The middle of the strip that is still in view: between the content's left edge and
            // the window's right edge when the left menu is open, between 0 and the content's
            // right edge when the right one is.
            const QPoint c(int(edge), m_window->height() / 2);
            drag(c, c - QPoint(dx, 0));
            QTRY_VERIFY(!menu->isAnimating() && !menu->isLeftMenuVisible() && !menu->isRightMenuVisible());
        }
    }

    // A window filling a screen larger than the frame: the screens lie in the profile's frame,
    // in the middle across (and down too on a landscape screen), and around it goes the colour of
    // whichever screen is on top.
    void fillingWindowCentresFrameInScreensColour()
    {
        // The window from init() was built without the full-screen choice. The choice is in force
        // just around the new constructor, so the window must take it up there; putting the
        // default back at once keeps it from the windows of other tests.
        delete m_window;
        ScreenFit::Choice fill;
        fill.fullScreen = true;
        ScreenFit::applyChoice(fill);
        m_window = new AppWindow;
        ScreenFit::applyChoice({});
        // Makes a plain screen of one colour. A widget paints its palette's window colour by
        // itself when autoFillBackground is on.
        const auto screen = [](const QColor &colour) {
            auto *vc = new ViewController;
            vc->setAutoFillBackground(true);
            QPalette pal = vc->palette();
            pal.setColor(QPalette::Window, colour);
            vc->setPalette(pal);
            return vc;
        };
        ViewController *root = screen(QColor(10, 120, 200));
        m_window->setRootViewController(root);
        m_window->makeKeyAndVisible();
        const QSize output = QGuiApplication::primaryScreen()->size();
        QTRY_COMPARE(m_window->size(), output);
        // The probes need a margin beside the frame, so the screen must be wider than 320. The
        // height may equal the frame's, since the margins at left and right are enough.
        QVERIFY2(output.width() > 320 && output.height() >= 568, "an offscreen screen larger than the frame");
        const bool landscape = output.width() > output.height();
        // A screen of 1920 x 1080 puts the frame at (800, 256); one of 1080 x 1920 is not
        // landscape and puts it at (380, 0), against the top edge.
        const QRect frame((output.width() - 320) / 2, landscape ? (output.height() - 568) / 2 : 0, 320, 568);
        QCOMPARE(m_window->frameRect(), frame);
        QCOMPARE(root->geometry(), frame);
        const auto marginAt = [this](QPoint p) { return m_window->grab().toImage().pixelColor(p); };
        // Two pixels in from the corner lies in the margin, outside the frame. Polled, as the
        // repaint may come after the resize.
        QTRY_COMPARE(marginAt(QPoint(2, 2)), QColor(10, 120, 200));
        QCOMPARE(marginAt(QPoint(output.width() - 3, output.height() - 3)), QColor(10, 120, 200));

        ViewController *top = screen(QColor(230, 40, 40));
        root->presentViewController(top, false);
        QCOMPARE(top->geometry(), frame);
        // The margin has to follow the screen on top: the modal's colour while it is up, and the
        // root's again after the dismissal.
        QTRY_COMPARE(marginAt(QPoint(2, 2)), QColor(230, 40, 40));
        root->dismissViewControllerAnimated(false);
        QTRY_COMPARE(marginAt(QPoint(2, 2)), QColor(10, 120, 200));
    }
};

KELVARA_UI_TEST_MAIN(TestTransitions)
#include "tst_uiplatform_transitions.moc"
