/*
 * Exercises CheckBoxButton: how its tick images reach the normal background, how clicks change the
 * check state and when the delegate is told. Each test builds its own button and compares icons by
 * cache key, using plain coloured icons except where the form's resource images are tested.
 * RecordingDelegate keeps the states it reads during the callbacks, so the order of flip and
 * notification shows up in its list.
 */
#include <QtTest>

#include "portal/ui/CheckBoxButton.h"
#include "portal/ui/CheckBoxButtonDelegate.h"

namespace {

QIcon solid(const QColor &color)
{
    QPixmap pixmap(20, 20);
    pixmap.fill(color);
    return QIcon(pixmap);
}

class RecordingDelegate final : public CheckBoxButtonDelegate
{
public:
    void clickBtn(CheckBoxButton *checkBox) override
    {
        sender = checkBox;
        // Read from the button during the callback, so the list shows whether the state had
        // already flipped when the delegate was told.
        states.append(checkBox->checkState());
    }
    CheckBoxButton *sender = nullptr;
    QList<qint32> states;
};

// Copies of a QIcon share one cache key, while icons built separately differ even with equal
// pixels. Equal keys therefore mean the very same image was passed on. A null icon gives 0.
qint64 key(const QIcon &icon)
{
    return icon.isNull() ? 0 : icon.cacheKey();
}

} // namespace

class TestPortalUiCheckBox : public QObject
{
    Q_OBJECT

private slots:
    void imagesFromBackgrounds();
    void setCheckState_data();
    void setCheckState();
    void setImageWaitsForNextState();
    void tapFlipsAndTellsDelegate();
    void formBackgrounds();
};

// A button that already carries its backgrounds takes them as the tick images when initialised.
void TestPortalUiCheckBox::imagesFromBackgrounds()
{
    const QIcon unticked = solid(Qt::white);
    const QIcon ticked = solid(Qt::blue);
    CheckBoxButton box;
    QCOMPARE(box.checkState(), 0);
    QVERIFY(box.selectImage().isNull());
    box.setBackgroundImage(unticked, CheckBoxButton::ControlState::Normal);
    box.setBackgroundImage(ticked, CheckBoxButton::ControlState::Highlighted);
    box.initButton();
    QCOMPARE(key(box.unSelectImage()), key(unticked));
    QCOMPARE(key(box.selectImage()), key(ticked));
    // Ticking replaces the normal background itself, so the unticked image must be kept apart for
    // the way back to 0.
    box.setCheckState(1);
    QCOMPARE(key(box.backgroundImage(CheckBoxButton::ControlState::Normal)), key(ticked));
    box.setCheckState(0);
    QCOMPARE(key(box.backgroundImage(CheckBoxButton::ControlState::Normal)), key(unticked));
}

void TestPortalUiCheckBox::setCheckState_data()
{
    QTest::addColumn<qint32>("from");
    QTest::addColumn<qint32>("to");
    QTest::addColumn<bool>("showsTicked"); // the normal background after the change
    QTest::newRow("0 to 1") << 0 << 1 << true;
    QTest::newRow("1 to 0") << 1 << 0 << false;
    // Any number is stored as the state, but only 0 and 1 choose an image; other values leave the
    // last one showing.
    QTest::newRow("1 to 2 keeps the look") << 1 << 2 << true;
    QTest::newRow("0 to -1 keeps the look") << 0 << -1 << false;
}

void TestPortalUiCheckBox::setCheckState()
{
    QFETCH(qint32, from);
    QFETCH(qint32, to);
    QFETCH(bool, showsTicked);
    const QIcon unticked = solid(Qt::white);
    const QIcon ticked = solid(Qt::blue);
    CheckBoxButton box(QRect(0, 0, 20, 20), nullptr);
    box.setImage(unticked, 0);
    box.setImage(ticked, 1);
    box.setCheckState(from);
    box.setCheckState(to);
    QCOMPARE(box.checkState(), to);
    QCOMPARE(key(box.backgroundImage(CheckBoxButton::ControlState::Normal)), key(showsTicked ? ticked : unticked));
}

// setImage only stores the image. The background follows at the next setCheckState, even when that
// sets the same state again, as 0 after 0 does here.
void TestPortalUiCheckBox::setImageWaitsForNextState()
{
    CheckBoxButton box;
    const QIcon first = solid(Qt::white);
    const QIcon second = solid(Qt::green);
    box.setImage(first, 0);
    box.setCheckState(0);
    box.setImage(second, 0);
    box.setImage(solid(Qt::red), 5); // ignored
    QCOMPARE(key(box.backgroundImage(CheckBoxButton::ControlState::Normal)), key(first));
    QCOMPARE(key(box.unSelectImage()), key(second));
    box.setCheckState(0);
    QCOMPARE(key(box.backgroundImage(CheckBoxButton::ControlState::Normal)), key(second));
}

void TestPortalUiCheckBox::tapFlipsAndTellsDelegate()
{
    CheckBoxButton box(QRect(0, 0, 20, 20), nullptr);
    box.show();
    RecordingDelegate delegate;
    QTest::mouseClick(&box, Qt::LeftButton); // no delegate: flips all the same
    QCOMPARE(box.checkState(), 1);
    box.setDelegate(&delegate);
    QTest::mouseClick(&box, Qt::LeftButton);
    // Setting the state from code does not call the delegate, or 7 would appear in the list. The
    // clicks record 1 to 0, 7 to 0 and 0 to 1.
    box.setCheckState(7);
    QTest::mouseClick(&box, Qt::LeftButton); // anything but 0 goes to 0
    QTest::mouseClick(&box, Qt::LeftButton);
    QCOMPARE(delegate.states, (QList<qint32> { 0, 0, 1 }));
    QCOMPARE(delegate.sender, &box);

    // A delegate that does not implement the operation is not heard, and nothing breaks.
    CheckBoxButtonDelegate silent;
    // The last click left the state at 1, so the next one has to bring it to 0.
    box.setDelegate(&silent);
    QTest::mouseClick(&box, Qt::LeftButton);
    QCOMPARE(box.checkState(), 0);
}

// The form gives the unticked look as normal and the ticked look as highlighted background.
void TestPortalUiCheckBox::formBackgrounds()
{
    CheckBoxButton box;
    box.setProperty("normalBackgroundImage", QStringLiteral(":/images/portal_checkbox_off.svg"));
    box.setProperty("highlightedBackgroundImage", QStringLiteral(":/images/portal_checkbox_on.svg"));
    // No initButton() call is needed here: setting the two properties is enough to fill the tick
    // images.
    QVERIFY(!box.selectImage().isNull());
    QVERIFY(!box.unSelectImage().isNull());
    // Drawing a pixmap shows that the resource really renders, which a non-null icon alone does
    // not prove.
    QVERIFY(!box.selectImage().pixmap(20, 20).isNull());
    box.setCheckState(1);
    QCOMPARE(key(box.backgroundImage(CheckBoxButton::ControlState::Normal)), key(box.selectImage()));
    QCOMPARE(key(box.backgroundImage(CheckBoxButton::ControlState::Highlighted)), key(box.selectImage()));
    box.setCheckState(0);
    QCOMPARE(key(box.backgroundImage(CheckBoxButton::ControlState::Normal)), key(box.unSelectImage()));
}

QTEST_MAIN(TestPortalUiCheckBox)
#include "tst_portalui_checkbox.moc"
