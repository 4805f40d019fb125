// Soft tips, progress HUDs, alerts, the status-bar note, the bottom prompt and the main colour.
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "common/Screenshot.h"
#include "common/UiTestMain.h"
#include "platform/core/AppConfig.h"
#include "platform/core/PromptPresenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ImageButton.h"
#include "platform/ui/PopTipView.h"
#include "platform/ui/ProgressHUD.h"
#include "support/ui/AnimationAddition.h"
#include "support/ui/GeometryAddition.h"
#include "support/ui/UtilityWidget.h"
#include "support/ui/global_Functions.h"

// Every test starts with a fresh, visible AppWindow and looks at what the prompt helpers attach to
// it. Widgets that delete themselves are held in a QPointer, so their disappearance can be waited
// for without touching freed memory.
class TestPrompts : public QObject
{
    Q_OBJECT

private:
    // Owned by the test object, made in init() and deleted in cleanup(). A test that deletes it
    // early must set it to null, as cleanup() deletes it again.
    AppWindow *m_window = nullptr;

private slots:
    // Runs before every test function and before each of its data rows, so no prompt is carried
    // over from one row to the next.
    void init()
    {
        m_window = new AppWindow;
        m_window->show();
        // Several tests send clicks through the window's native handle or take a picture, which
        // needs the window to be really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanup()
    {
        // Alerts are children of the window, so they are dismissed while it still exists.
        for (AlertView *a : AlertView::visibleAlerts())
            a->dismiss(false);
        delete m_window;
        m_window = nullptr;
        // Settings live in a single shared instance, so a version written by mainColour would
        // otherwise reach the tests that follow.
        AppConfig::instance().reset();
    }

    void presenterFollowsWindows()
    {
        QVERIFY(PromptPresenter::current());
        QVERIFY(PromptPresenter::current()->hasKeyWindow());
        PromptPresenter::current()->showSoftTip(QStringLiteral("经由接口"));
        // The presenter is only an interface: the tip asked for through it turns up as a
        // ProgressHUD on the key window.
        QCOMPARE(ProgressHUD::allHUDsForView(m_window).size(), 1);
        PromptPresenter::current()->hideAllHUDsOnKeyWindow();
        QVERIFY(ProgressHUD::allHUDsForView(m_window).isEmpty());
        delete m_window;
        m_window = nullptr;
        QVERIFY(!PromptPresenter::current()->hasKeyWindow());
        PromptPresenter::current()->showSoftTip(QStringLiteral("没有窗口")); // nothing to show it on, no crash
        // The direct call has to cope with having no window as well, not just the one going
        // through the presenter.
        ProgressHUD::showSoftTip(QStringLiteral("没有窗口"));
    }

    void laterSoftTipReplacesEarlier()
    {
        ProgressHUD::showSoftTip(QStringLiteral("第一条"));
        // value(0) yields null for an empty list instead of asserting, so a missing tip fails at
        // the check below.
        QPointer<ProgressHUD> first = ProgressHUD::allHUDsForView(m_window).value(0);
        QVERIFY(first);
        // Half a second is well within the tip's three seconds, so the second tip arrives while
        // the first is still up.
        QTest::qWait(500);
        ProgressHUD::showSoftTip(QStringLiteral("第二条"));
        // Already deleted or merely hidden are both accepted; what matters is that two tips are
        // not seen together.
        QVERIFY(!first || !first->isVisible());
        const auto huds = ProgressHUD::allHUDsForView(m_window);
        QCOMPARE(huds.size(), 1);
        QCOMPARE(huds.first()->labelText(), QStringLiteral("第二条"));
        QVERIFY(huds.first()->isVisible());
        QTest::qWait(350); // let it fade in for the picture
        saveScreenshot(m_window, QStringLiteral("uiplatform-phone-softtip"));
        QCOMPARE(huds.first()->mode(), ProgressHUD::Text);
        QVERIFY(huds.first()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Gone on its own after three seconds and the fade.
        QTRY_VERIFY_WITH_TIMEOUT(ProgressHUD::allHUDsForView(m_window).isEmpty(), 6000);
    }

    // A tip replaces an earlier tip but gives way to a progress HUD: while one is up the tip is
    // dropped, not queued. Once the HUDs are hidden, tips appear again.
    void softTipAfterHidingAllHUDs()
    {
        ProgressHUD::showHUDAddedTo(m_window, true);
        ProgressHUD::showSoftTip(QStringLiteral("被挡住"));
        QCOMPARE(ProgressHUD::allHUDsForView(m_window).size(), 1);
        // The empty label shows that the one HUD left is the progress HUD and not the tip.
        QCOMPARE(ProgressHUD::allHUDsForView(m_window).first()->labelText(), QString());
        // The return value is the number of HUDs that were hidden.
        QCOMPARE(ProgressHUD::hideAllHUDsForView(m_window, false), 1);
        ProgressHUD::showSoftTip(QStringLiteral("亲！你网络有问题"));
        const auto huds = ProgressHUD::allHUDsForView(m_window);
        QCOMPARE(huds.size(), 1);
        QCOMPARE(huds.first()->labelText(), QStringLiteral("亲！你网络有问题"));
    }

    void hideHUDForView()
    {
        // With nothing to hide the call reports false, which sets it apart from the true expected
        // below.
        QVERIFY(!ProgressHUD::hideHUDForView(m_window, false));
        QPointer<ProgressHUD> hud = ProgressHUD::showHUDAddedTo(m_window, true);
        QVERIFY(hud->isShowing());
        QVERIFY(ProgressHUD::hideHUDForView(m_window, true));
        // Animated: it fades, then leaves the view.
        QTRY_VERIFY(hud.isNull());
        QVERIFY(ProgressHUD::allHUDsForView(m_window).isEmpty());
    }

    void hudNeverBlocksTouches()
    {
        auto *button = new QPushButton(QStringLiteral("登录"), m_window);
        // Under the HUD's box, where a HUD that took touches would catch them.
        button->setGeometry(100, m_window->height() / 2 - 22, 120, 44);
        // A child added to a window that is already visible stays hidden until it is shown
        // explicitly.
        button->show();
        QSignalSpy clicked(button, &QPushButton::clicked);
        ProgressHUD *hud = ProgressHUD::showHUDAddedTo(m_window, false);
        hud->setLabelText(QStringLiteral("正在登录"));
        // Makes sure the HUD really covers the button; otherwise the click would get through
        // without proving anything.
        QVERIFY(hud->geometry().contains(button->geometry()));
        saveScreenshot(m_window, QStringLiteral("uiplatform-phone-hud"));
        // The click is routed by position through the window, as a finger's would be.
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, button->geometry().center());
        QCOMPARE(clicked.size(), 1);
        // The same overlay taking touches would swallow it: the check above is a real one.
        hud->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, button->geometry().center());
        // Still one: the second click was caught by the overlay and never reached the button.
        QCOMPARE(clicked.size(), 1);
    }

    void alertIndices_data()
    {
        QTest::addColumn<bool>("twoButtons");
        QTest::addColumn<QString>("tap");
        QTest::addColumn<int>("index");
        // A single button is the cancel button with index 0, even though it reads 确定. The same
        // title on a two-button alert is the other button, index 1.
        QTest::newRow("one button, 确定") << false << "alertCancelButton" << 0;
        QTest::newRow("two buttons, 确定") << true << "alertOtherButton" << 1;
        QTest::newRow("two buttons, 取消") << true << "alertCancelButton" << 0;
    }
    void alertIndices()
    {
        QFETCH(bool, twoButtons);
        QFETCH(QString, tap);
        QFETCH(int, index);
        QList<int> reported;
        auto completion = [&reported](int i) { reported.append(i); };
        // Leaving out the last title gives the one-button form. With it, the alert adds 取消 as the
        // cancel button by itself.
        AlertView *shown = twoButtons
            ? UtilityWidget::showAlertComplete(
                completion, QStringLiteral("提示"), QStringLiteral("确定要注销吗？"), QStringLiteral("确定"))
            : UtilityWidget::showAlertComplete(completion, QStringLiteral("提示"), QStringLiteral("已是最新版本"));
        QCOMPARE(AlertView::visibleAlerts(), QList<AlertView *> { shown });
        QCOMPARE(shown->parentWidget(), m_window);
        QCOMPARE(shown->numberOfButtons(), twoButtons ? 2 : 1);
        QCOMPARE(shown->buttonTitleAtIndex(0), twoButtons ? QStringLiteral("取消") : QStringLiteral("确定"));
        if (twoButtons)
            QCOMPARE(shown->buttonTitleAtIndex(1), QStringLiteral("确定"));
        // The alert deletes itself after it closes, so from here on it is reached through a
        // guarded pointer.
        QPointer<AlertView> alert = shown;
        auto *button = alert->findChild<QPushButton *>(tap);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // The completion has run by the time the click returns, and the alert has left the visible
        // list, though the object itself is deleted later.
        QCOMPARE(reported, QList<int> { index });
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        QTRY_VERIFY(alert.isNull());
        // Checked again after the deletion, so that destroying the alert cannot have reported a
        // second index.
        QCOMPARE(reported.size(), 1);
    }

    void tapOutsideAlert()
    {
        QList<int> reported;
        QPointer<AlertView> alert
            = new AlertView(QStringLiteral("关于"), QStringLiteral("版本 1.0.0"), QStringLiteral("关闭"));
        alert->setCompletion([&reported](int i) { reported.append(i); });
        alert->show();
        // By default a tap beside the card is ignored, so an alert has to be answered with one of
        // its buttons.
        QVERIFY(!alert->dismissOnTapOutside());
        // The point lies 6 pixels from the left and bottom edges of the window, clear of the card
        // in the middle.
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, QPoint(6, m_window->height() - 6));
        QVERIFY(alert);
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        QVERIFY(reported.isEmpty());
        // Asked for, a tap beside the card closes it as a cancel.
        alert->setDismissOnTapOutside(true);
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, QPoint(6, m_window->height() - 6));
        // The tap outside reports index 0, the same as the cancel button.
        QCOMPARE(reported, QList<int> { 0 });
        QTRY_VERIFY(alert.isNull());
    }

    void alertWrapsLongChineseText()
    {
        const QString message = QString(QStringLiteral("连接成功，您的设备已可以上网。")).repeated(6);
        auto *alert = new AlertView(QStringLiteral("提示"), message, QStringLiteral("确定"));
        alert->show();
        auto *label = alert->findChild<QWidget *>(QStringLiteral("alertMessage"));
        QVERIFY(label);
        QVERIFY(label->width() < m_window->width());
        // More than three text lines high while narrower than the window: the message was wrapped
        // and not cut off.
        QVERIFY(label->height() > 3 * label->fontMetrics().height());
        QVERIFY(alert->rect().contains(label->geometry()));
        QTest::qWait(250);
        saveScreenshot(m_window, QStringLiteral("uiplatform-phone-alert"));
    }

    // While a note is up, a second loading message is ignored: both the widget and its text stay.
    // Only the completion call changes the text, after which the note leaves and the status bar
    // returns.
    void statusBarNoteStaysFirst()
    {
        UtilityWidget::showNetLoadingStatusBar(QStringLiteral("正在加载"));
        QVERIFY(m_window->isStatusBarHidden());
        QWidget *note = GeometryAddition::viewWithTag(m_window, UtilityWidget::kStatusBarNoteTag);
        QVERIFY(note);
        QCOMPARE(note->geometry(), QRect(0, 0, 320, 20));
        UtilityWidget::showNetLoadingStatusBar(QStringLiteral("另一条"));
        QCOMPARE(GeometryAddition::viewWithTag(m_window, UtilityWidget::kStatusBarNoteTag), note);
        int notes = 0;
        // The lookup by tag returns a single view and would not reveal a duplicate, so the
        // window's direct children are counted, each match adding 1.
        for (QWidget *w : m_window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            notes += GeometryAddition::tag(w) == UtilityWidget::kStatusBarNoteTag;
        QCOMPARE(notes, 1);
        QCOMPARE(note->findChild<QLabel *>()->text(), QStringLiteral("正在加载"));
        QVERIFY(m_window->isStatusBarHidden());

        UtilityWidget::showNetLoadCompleteStatusBar(QStringLiteral("加载完成"));
        QCOMPARE(note->findChild<QLabel *>()->text(), QStringLiteral("加载完成"));
        // Completion also stops the activity indicator, which is read here through its "animating"
        // property.
        QCOMPARE(
            note->findChild<QWidget *>(QStringLiteral("statusBarActivity"))->property("animating").toBool(), false);
        QTRY_VERIFY_WITH_TIMEOUT(!GeometryAddition::viewWithTag(m_window, UtilityWidget::kStatusBarNoteTag), 5000);
        // Checked without a further wait, so the status bar must be back no later than the note is
        // gone.
        QVERIFY(!m_window->isStatusBarHidden());
    }

    void completionNoteWithoutNote()
    {
        // The bar is hidden by hand, with no note on the window. The completion call must not
        // create one, yet it still has to bring the bar back.
        m_window->setStatusBarHidden(true);
        UtilityWidget::showNetLoadCompleteStatusBar(QStringLiteral("完成"));
        QVERIFY(!GeometryAddition::viewWithTag(m_window, UtilityWidget::kStatusBarNoteTag));
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isStatusBarHidden(), 5000);
    }

    void promptDelayWholeSeconds_data()
    {
        QTest::addColumn<float>("delay");
        QTest::addColumn<int>("ms");
        // The delay is cut to whole seconds, not rounded: 1.9 becomes 1 second, or 1000 ms. By the
        // same rule 0.9 becomes 0, and negative values are held at 0.
        QTest::newRow("1.9") << 1.9f << 1000;
        QTest::newRow("2.0") << 2.0f << 2000;
        QTest::newRow("0.9 removes at once") << 0.9f << 0;
        QTest::newRow("negative") << -3.0f << 0;
    }
    void promptDelayWholeSeconds()
    {
        // The type has to match the column exactly, which is why the rows use float literals with
        // an f suffix.
        QFETCH(float, delay);
        QFETCH(int, ms);
        QCOMPARE(UtilityWidget::promptRemoveDelayMs(delay), ms);
    }

    void bottomPromptSlidesInAndOut()
    {
        QPointer<QWidget> prompt = new QWidget;
        prompt->setGeometry(0, 0, 320, 50);
        bool completed = false;
        UtilityWidget::showPromptViewInBottom(prompt, 0.5f, [&completed] { completed = true; });
        // The prompt was created without a parent; showing it hands it to the window.
        QCOMPARE(prompt->parentWidget(), m_window);
        // The widget stands at its final place from the start, and the slide is only drawn by the
        // layer.
        QCOMPARE(GeometryAddition::bottom(prompt), double(m_window->height()));
        auto *layer = ViewLayer::existing(prompt);
        QVERIFY(layer);
        QCOMPARE(layer->animationKeys(), QStringList { QString::fromLatin1(AnimationAddition::kPositionKey) });
        const LayerAnimation *slide = layer->animationForKey(QString::fromLatin1(AnimationAddition::kPositionKey));
        // Positions are centres. For a 320 x 50 prompt that is x 160, moving from 25 below the
        // window's bottom edge, just out of sight, to 25 above it.
        QCOMPARE(slide->from.toPointF(), QPointF(160, m_window->height() + 25));
        QCOMPARE(slide->to.toPointF(), QPointF(160, m_window->height() - 25));
        QTRY_VERIFY(completed);
        // The prompt is deleted for the caller once it is done, so a caller must not keep a plain
        // pointer to it.
        QTRY_VERIFY(prompt.isNull());
    }

    void removeTaggedPrompt()
    {
        QPointer<QWidget> untagged = new QWidget(m_window);
        UtilityWidget::removePromptViewInBottom(); // none tagged: nothing happens
        QPointer<QWidget> tagged = new QWidget(m_window);
        tagged->setGeometry(0, 400, 320, 80);
        GeometryAddition::setTag(tagged, UtilityWidget::kBottomPromptTag);
        UtilityWidget::removePromptViewInBottom();
        QTRY_VERIFY(tagged.isNull());
        // Removal goes by tag, so another child of the same window is left alone.
        QVERIFY(untagged);
    }

    void popTipPointsAtTarget_data()
    {
        QTest::addColumn<QRect>("target");
        QTest::addColumn<QPointF>("offset");
        // The companion screen's tip: at the navigation bar, shifted to its left button.
        QTest::newRow("bar, arrow at the left button") << QRect(0, 0, 320, 64) << QPointF(28 - 160, 0);
        QTest::newRow("centred") << QRect(100, 100, 120, 40) << QPointF(0, 0);
        // The arrow should land at x 290 + 20 = 310 and y 230 + 4 = 234, only 10 from the window's
        // right edge, so the bubble has to extend to the left of it.
        QTest::newRow("right edge") << QRect(260, 200, 60, 30) << QPointF(20, 4);
    }
    void popTipPointsAtTarget()
    {
        QFETCH(QRect, target);
        QFETCH(QPointF, offset);
        auto *anchor = new QWidget(m_window);
        anchor->setGeometry(target);
        // The tip becomes a child of the window but lives on the stack. It is destroyed before
        // cleanup() deletes the window and leaves the parent's child list by itself.
        PopTipView tip(QStringLiteral("连接成功，您的设备已可以上网，您可以通过右滑或点击这里找到断开连接功能。"));
        tip.setBackgroundColor(Qt::black);
        tip.setTextColor(Qt::white);
        tip.setHighlightedTextColor(QColor::fromRgbF(0.114f, 0.365f, 0.592f));
        QCOMPARE(tip.addButton(QStringLiteral("我知道了")), 0);
        QSignalSpy dismissed(&tip, &PopTipView::dismissed);
        QSignalSpy tapped(&tip, &PopTipView::buttonClicked);
        tip.presentPointingAtView(anchor, m_window, false, offset);
        QVERIFY(tip.isPresented());
        QCOMPARE(tip.parentWidget(), m_window);
        // QRect's center() and bottom() refer to pixels, so 1 is added to get the true middle and
        // edge. For the bar: 159 + 1 - 132 = 28 and 63 + 1 = 64.
        const QPointF expected = QPointF(target.center().x() + 1, target.bottom() + 1) + offset;
        QVERIFY(qAbs(tip.arrowTip().x() - expected.x()) <= 1 && qAbs(tip.arrowTip().y() - expected.y()) <= 1);
        // Below the target, wholly inside the window.
        QVERIFY(tip.geometry().top() >= target.bottom());
        QVERIFY(m_window->rect().contains(tip.geometry()));
        // Only the row for the navigation bar has this width, so just one picture is saved.
        if (target.width() == 320)
            saveScreenshot(m_window, QStringLiteral("uiplatform-phone-poptip"));
        // A tap beside the button does nothing; the button closes the tip.
        QTest::mouseClick(&tip, Qt::LeftButton, {}, QPoint(12, 16));
        QVERIFY(tip.isPresented());
        // The button stands at the bubble's bottom right.
        QTest::mouseClick(&tip, Qt::LeftButton, {}, QPoint(tip.width() - 24, tip.height() - 28));
        // One signal in all, so the earlier click beside the button was not counted as a press.
        QCOMPARE(tapped.size(), 1);
        QCOMPARE(tapped.first().first().toInt(), 0);
        QTRY_COMPARE(dismissed.size(), 1);
        QVERIFY(!tip.isPresented());
        QVERIFY(!tip.isVisible());
    }

    void imageButtonStates()
    {
        ImageButton button(QStringLiteral("取消"));
        button.setBackgroundImage(QStringLiteral("scanbutton_background"), QMargins(6, 6, 26, 36));
        button.setBackgroundImage(QStringLiteral("button_pressed"), QMargins(4, 4, 4, 4), QIcon::Active);
        button.setTitleColor(QColor::fromRgbF(0.655f, 0.655f, 0.651f, 1.0f));
        QCOMPARE(button.backgroundImageName(), QStringLiteral("scanbutton_background"));
        QCOMPARE(button.backgroundImageName(QIcon::Active), QStringLiteral("button_pressed"));
        // States without their own image fall back to the normal one.
        QCOMPARE(button.backgroundImageName(QIcon::Disabled), QStringLiteral("scanbutton_background"));
        // The title colour follows the same fallback: only the normal state was given one.
        QCOMPARE(button.titleColor(QIcon::Disabled), QColor::fromRgbF(0.655f, 0.655f, 0.651f, 1.0f));
        // The name can also be read as a Qt property, without knowing the class.
        QCOMPARE(button.property("backgroundImageName").toString(), QStringLiteral("scanbutton_background"));
        QCOMPARE(button.currentMode(), QIcon::Normal);
        button.setDown(true);
        QCOMPARE(button.currentMode(), QIcon::Active);
        // Released before it is disabled, so that the last check sees the disabled state alone.
        button.setDown(false);
        button.setEnabled(false);
        QCOMPARE(button.currentMode(), QIcon::Disabled);
    }

    void mainColour_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QColor>("colour");
        const QColor blue = QColor::fromRgbF(0.08f, 0.49f, 0.82f, 1.0f);
        // Versions below 7 get white, while 7.0 and later get the blue.
        QTest::newRow("6.1") << "6.1" << QColor(Qt::white);
        QTest::newRow("7.0") << "7.0" << blue;
        QTest::newRow("8.4") << "8.4" << blue;
    }
    void mainColour()
    {
        QFETCH(QString, version);
        QFETCH(QColor, colour);
        // The version is stored before the colour is asked for, and a failed write ends the test
        // here instead of comparing against an old setting.
        QVERIFY(AppConfig::instance().set(QStringLiteral("device/systemVersion"), version));
        QCOMPARE(global_Functions::mainUIColor(), colour);
    }
};

KELVARA_UI_TEST_MAIN(TestPrompts)
#include "tst_uiplatform_prompts.moc"
