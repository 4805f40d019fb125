/*
 * Compares pictures of the companion screen's widgets pixel by pixel to find drawing that is out
 * of date. For buttons, image views and labels, a data row carries a change as a stored function;
 * compareWithFresh applies it to two widgets made alike, one of them grabbed beforehand, and
 * expects equal pictures. The last two tests use a whole CompanionScreen: one holds the connected
 * panel's value against a plain QLabel, the other leads the search field through text, placeholder
 * and font changes. The grab before a change is needed throughout, since it makes the widget draw
 * its old look first.
 */
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>

#include "common/UiTestMain.h"
#include "platform/ui/ImageButton.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Style.h"
#include "tst_companion_fixture.h"

using namespace companiontest;

// The companion screen's widgets keep what they drew as pictures. A picture must never outlive
// what it was drawn from: after any change a widget looks exactly like a new one made with that
// change from the start.
class TestCompanionPictures : public QObject
{
    Q_OBJECT

private slots:
    void buttonFaceFollowsChanges_data();
    void buttonFaceFollowsChanges();
    void imageViewFollowsChanges_data();
    void imageViewFollowsChanges();
    void labelFollowsChanges_data();
    void labelFollowsChanges();
    void labelLooksLikeQLabel();
    void idleSearchFieldKeepsItsLook();
};

namespace {

using Change = std::function<void(QWidget *)>;

// Draws the widget by itself, whatever lies over it in the window. All pictures get one pixel
// format, so that comparing two of them compares pixels.
QImage look(QWidget *w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Paints a widget (so that it holds its pictures), changes it, and compares it with a fresh one
// that had the change from the start.
template <typename Make> void compareWithFresh(Make make, const Change &change)
{
    // Owns both widgets and deletes them at the end. The checks in here return from this helper
    // alone and not from the test, so a test should call it last.
    QWidget host;
    host.resize(400, 200);
    QWidget *changed = make(&host);
    QWidget *fresh = make(&host);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Makes the widget draw its old look before the change. Without this grab there would be no
    // earlier picture to go wrong.
    const QImage before = look(changed);
    change(changed);
    change(fresh);
    const QImage after = look(changed);
    QCOMPARE(after, look(fresh));
    // Catches a row whose change cannot be seen. Such a row would pass the comparison above even
    // if the widget never redrew.
    QVERIFY2(after != before, "the change shows");
}

// The starting look for all button rows. A row must differ from it to be of use, as font size 22
// does from 16 and 240 x 55 from 124 x 35.
ImageButton *makeButton(QWidget *parent)
{
    auto *b = new ImageButton(QStringLiteral("连接"), parent);
    b->setGeometry(10, 10, 124, 35);
    b->setBackgroundImage(QStringLiteral("button_background"), QMargins(8, 8, 8, 8));
    b->setTitleColor(Qt::white);
    b->setTitleFont(Style::systemFont(16, true));
    return b;
}

} // namespace

void TestCompanionPictures::buttonFaceFollowsChanges_data()
{
    QTest::addColumn<Change>("change");
    // Wraps a function on ImageButton so that it fits the common Change type. The cast holds
    // because makeButton is the factory used with these rows.
    auto button = [](const std::function<void(ImageButton *)> &f) {
        return Change([f](QWidget *w) { f(static_cast<ImageButton *>(w)); });
    };
    QTest::newRow("title") << button([](ImageButton *b) { b->setText(QStringLiteral("扫一扫")); });
    QTest::newRow("title colour") << button([](ImageButton *b) { b->setTitleColor(Qt::red); });
    QTest::newRow("title font") << button([](ImageButton *b) { b->setTitleFont(Style::systemFont(22, true)); });
    QTest::newRow("background") << button(
        [](ImageButton *b) { b->setBackgroundImage(QStringLiteral("scanbutton_background")); });
    QTest::newRow("image") << button([](ImageButton *b) { b->setImage(QStringLiteral("search_button")); });
    // Sets the state directly, with no mouse press, so the same change can be made to both
    // widgets.
    QTest::newRow("pressed") << button([](ImageButton *b) { b->setDown(true); });
    // Gives the disabled state a colour of its own before entering it, so the row also shows
    // whether that colour is picked by state.
    QTest::newRow("disabled") << button([](ImageButton *b) {
        b->setTitleColor(Qt::gray, QIcon::Disabled);
        b->setEnabled(false);
    });
    QTest::newRow("size") << button([](ImageButton *b) { b->resize(240, 55); });
    QTest::newRow("title offset") << button([](ImageButton *b) { b->setTitleOffset(QPoint(6, 0)); });
}

void TestCompanionPictures::buttonFaceFollowsChanges()
{
    QFETCH(Change, change);
    compareWithFresh([](QWidget *parent) { return makeButton(parent); }, change);
}

void TestCompanionPictures::imageViewFollowsChanges_data()
{
    QTest::addColumn<Change>("change");
    auto view = [](const std::function<void(ImageView *)> &f) {
        return Change([f](QWidget *w) { f(static_cast<ImageView *>(w)); });
    };
    QTest::newRow("image") << view([](ImageView *v) { v->setImageName(QStringLiteral("status_connected_iphone")); });
    QTest::newRow("opaque background") << view([](ImageView *v) { v->setOpaqueBackground(Qt::darkGray); });
    // Sets two backgrounds with no painting between them; the later one has to win.
    QTest::newRow("other background") << view([](ImageView *v) {
        v->setOpaqueBackground(Qt::darkGray);
        v->setOpaqueBackground(Qt::yellow);
    });
    // Makes the square view 174 x 100 first, so that fitting the picture by its aspect differs
    // from filling the view.
    QTest::newRow("content mode") << view([](ImageView *v) {
        v->resize(174, 100);
        v->setContentMode(ImageView::ContentMode::ScaleAspectFit);
    });
    QTest::newRow("size") << view([](ImageView *v) { v->resize(120, 120); });
    // Widened to 300 points, which leaves 300 - 40 - 40 = 220 between the side caps to be
    // stretched.
    QTest::newRow("caps") << view([](ImageView *v) {
        v->resize(300, 174);
        v->setCapInsets(QMargins(40, 0, 40, 0));
    });
    // The list holds a single picture, so the view looks the same however much time passes between
    // the two grabs.
    QTest::newRow("animation frame") << view([](ImageView *v) {
        v->setAnimationImages({ QStringLiteral("status_animate_iphone_3") });
        v->startAnimating();
    });
}

void TestCompanionPictures::imageViewFollowsChanges()
{
    QFETCH(Change, change);
    compareWithFresh(
        [](QWidget *parent) {
            auto *v = new ImageView(QStringLiteral("status_disconnect_iphone"), parent);
            v->setGeometry(10, 10, 174, 174);
            return v;
        },
        change);
}

void TestCompanionPictures::labelFollowsChanges_data()
{
    QTest::addColumn<Change>("change");
    auto label = [](const std::function<void(QLabel *)> &f) {
        return Change([f](QWidget *w) { f(static_cast<QLabel *>(w)); });
    };
    QTest::newRow("text") << label([](QLabel *l) { l->setText(QStringLiteral("00:00:01")); });
    QTest::newRow("font") << label([](QLabel *l) { l->setFont(Style::systemFont(20)); });
    // Changes a copy of the label's own palette, so the other colours stay as they were.
    QTest::newRow("colour") << label([](QLabel *l) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, Qt::red);
        l->setPalette(pal);
    });
    QTest::newRow("size") << label([](QLabel *l) { l->resize(60, 40); });
    QTest::newRow("alignment") << label([](QLabel *l) { l->setAlignment(Qt::AlignRight | Qt::AlignVCenter); });
    // The width of 105 is too narrow for the second line of the text, so turning on word wrap
    // alters the picture.
    QTest::newRow("word wrap") << label([](QLabel *l) {
        l->setText(QStringLiteral("提示：\n 1、连接前请先在PC端设置RAROza热点并接入"));
        l->resize(105, 60);
        l->setWordWrap(true);
    });
    QTest::newRow("disabled") << label([](QLabel *l) { l->setEnabled(false); });
    // QLabel detects the markup by itself, so the same setText() call leads to a different way of
    // drawing.
    QTest::newRow("rich text") << label([](QLabel *l) { l->setText(QStringLiteral("<b>12</b> KB")); });
}

void TestCompanionPictures::labelFollowsChanges()
{
    QFETCH(Change, change);
    compareWithFresh(
        [](QWidget *parent) {
            auto *l = new QLabel(QStringLiteral("00:00:00"), parent);
            l->setGeometry(10, 10, 105, 20);
            l->setFont(Style::systemFont(15));
            l->setAlignment(Qt::AlignCenter);
            return l;
        },
        change);
}

// The value must look as QLabel would draw it. switchConnected() brings up the panel without a
// peer, and 1536 / 1024 gives the "1.50 KB" on both sides.
void TestCompanionPictures::labelLooksLikeQLabel()
{
    // The connected panel's value against a plain label with its text, font, colours and background.
    CompanionScreen s;
    RootView *r = s.root;
    r->switchConnected(true);
    // Without the stop, a tick of the poll could change the panel between setting the value and
    // grabbing it.
    r->updateOctsTimer()->stop();
    r->session()->didOctsUpdate(1536, 0);
    QLabel *shown = r->valueSaveFlow();
    QCOMPARE(shown->text(), QStringLiteral("1.50 KB"));
    QWidget host;
    host.resize(300, 100);
    auto *plain = new QLabel(QStringLiteral("1.50 KB"), &host);
    // Takes its size from the label shown, as the pixels are compared place by place.
    plain->setGeometry(10, 40, shown->width(), shown->height());
    plain->setFont(Style::systemFont(15));
    plain->setAlignment(Qt::AlignCenter);
    QPalette pal = plain->palette();
    pal.setColor(QPalette::WindowText, Style::rgb(0.125, 0.494, 0.788));
    pal.setColor(QPalette::Window, Style::grey(0.941));
    plain->setPalette(pal);
    plain->setAutoFillBackground(true);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QImage a = look(shown);
    const QImage b = look(plain);
    // Must hold before the loop, which reads both pictures at the positions of the first.
    QCOMPARE(a.size(), b.size());
    // Allow rounding, not a different look.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // Keeps the largest difference found in any colour channel; 2 steps of 255 are let
            // through below.
            worst = std::max(
                { worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)) });
        }
    }
    QVERIFY2(worst <= 2, qPrintable(QStringLiteral("largest difference %1").arg(worst)));
}

// After a change the field is grabbed twice with the event loop run in between. The first grab
// shows the new look, the second whether the look kept from then on is the new one or an older
// one.
void TestCompanionPictures::idleSearchFieldKeepsItsLook()
{
    CompanionScreen s;
    RootView *r = s.root;
    r->switchConnected(true);
    QLineEdit *input = r->searchInput();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    const QImage drawn = look(input);
    QCoreApplication::processEvents(); // the idle look is kept after the first paint
    QCOMPARE(look(input), drawn);

    input->setText(QStringLiteral("天气 abc"));
    const QImage typed = look(input);
    QVERIFY(typed != drawn);
    // Emptying the field must bring back exactly the first picture, with nothing left of the typed
    // text.
    input->clear();
    QCOMPARE(look(input), drawn);

    input->setPlaceholderText(QStringLiteral("搜索"));
    // Taken with the field empty, so the placeholder is what is drawn and a look kept from before
    // must not be used again.
    const QImage otherPlaceholder = look(input);
    QVERIFY(otherPlaceholder != drawn);
    QCoreApplication::processEvents();
    QCOMPARE(look(input), otherPlaceholder);

    input->setFont(Style::systemFont(17));
    // Compared with the look after the placeholder change, not with the first one, so it is the
    // font that has to show.
    const QImage biggerFont = look(input);
    QVERIFY(biggerFont != otherPlaceholder);
    QCoreApplication::processEvents();
    QCOMPARE(look(input), biggerFont);
}

KELVARA_UI_TEST_MAIN(TestCompanionPictures)
#include "tst_companion_pictures.moc"
