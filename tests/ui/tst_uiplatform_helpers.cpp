// Geometry accessors, layer animations, waiting view animations, decorations and named images.
#include <QListWidget>
#include <QPainter>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "platform/core/DeviceInfo.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Images.h"
#include "platform/ui/KineticList.h"
#include "platform/ui/ScreenFit.h"
#include "support/ui/AnimationAddition.h"
#include "support/ui/Animations.h"
#include "support/ui/GeometryAddition.h"
#include "support/ui/ViewLayer.h"

namespace GA = GeometryAddition;

namespace {

// Returns the full path of the written file, or an empty string when the file cannot be opened.
// The viewBox repeats the pixel size, so one unit in the body is one point of the image.
QString writeSvg(const QTemporaryDir &dir, const QString &name, const QString &body, QSize size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // The two sizes are filled in before the body, so a percent sign followed by a digit inside
    // the body is not taken for a placeholder.
    f.write(
        QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='%1' height='%2' viewBox='0 0 %1 %2'>%3</svg>")
            .arg(size.width())
            .arg(size.height())
            .arg(body)
            .toUtf8());
    // The file is closed and flushed when f goes out of scope here, so the caller can load the
    // path at once.
    return path;
}

QColor pixel(const QImage &img, int x, int y)
{
    return img.pixelColor(x, y);
}

// Lightness runs from 0 to 255. Plain white (255) and the 250 grey used in shadowTypes both count
// as light, while even a soft shadow under 200 counts as dark.
bool isDark(const QColor &c)
{
    return c.lightness() < 200;
}

} // namespace

// Each private slot is a test of its own, and a slot ending in _data feeds rows to the test of the
// same name. Most tests build their widgets on the stack, with children owned by a parent declared
// before them.
class TestHelpers : public QObject
{
    Q_OBJECT

private:
    // Shared by the image tests, which write their SVG files here under different names. The
    // directory goes away with the test object, after the last test has run.
    QTemporaryDir m_dir;

private slots:
    void geometrySetters_data()
    {
        QTest::addColumn<QString>("setter");
        QTest::addColumn<double>("value");
        QTest::addColumn<QRect>("expected");
        // Every case starts from the frame (10, 20, 30 x 20).
        QTest::newRow("setLeft") << "left" << 5.0 << QRect(5, 20, 30, 20);
        QTest::newRow("setTop") << "top" << 7.0 << QRect(10, 7, 30, 20);
        // The right edge is x plus width, not QRect::right(), which is one less. Keeping the width
        // of 30, an edge at 100 puts x at 100 - 30 = 70.
        QTest::newRow("setRight 100 on 30 wide") << "right" << 100.0 << QRect(70, 20, 30, 20);
        QTest::newRow("setBottom 100 on 20 high") << "bottom" << 100.0 << QRect(10, 80, 30, 20);
        // Half the width is taken off: 100 - 15 = 85. The vertical case below does the same with
        // half of 20, giving 90.
        QTest::newRow("setCenterX keeps y") << "centerX" << 100.0 << QRect(85, 20, 30, 20);
        QTest::newRow("setCenterY keeps x") << "centerY" << 100.0 << QRect(10, 90, 30, 20);
        // Resizing keeps the top left corner at (10, 20), so the right or bottom edge moves
        // instead.
        QTest::newRow("setWidth") << "width" << 50.0 << QRect(10, 20, 50, 20);
        QTest::newRow("setHeight") << "height" << 45.0 << QRect(10, 20, 30, 45);
    }
    void geometrySetters()
    {
        QFETCH(QString, setter);
        QFETCH(double, value);
        QFETCH(QRect, expected);
        QWidget parent;
        auto *w = new QWidget(&parent);
        w->setGeometry(10, 20, 30, 20);
        // Rows name their setter by string because a test column holds a value, not an overloaded
        // call. A name missing from this map makes at() throw, so a misspelt row cannot pass
        // unnoticed.
        const std::map<QString, std::function<void(QWidget *, double)>> setters { { "left", GA::setLeft },
            { "top", GA::setTop }, { "right", GA::setRight }, { "bottom", GA::setBottom },
            { "centerX", GA::setCenterX }, { "centerY", GA::setCenterY }, { "width", GA::setWidth },
            { "height", GA::setHeight } };
        setters.at(setter)(w, value);
        QCOMPARE(w->geometry(), expected);
    }

    void geometryGettersAndTags()
    {
        QWidget parent;
        auto *w = new QWidget(&parent);
        w->setGeometry(10, 20, 30, 40);
        // 10 + 30 = 40 and 20 + 40 = 60: the edges lie just past the last pixel, where QRect
        // itself would say 39 and 59.
        QCOMPARE(GA::right(w), 40.0);
        QCOMPARE(GA::bottom(w), 60.0);
        QCOMPARE(GA::center(w), QPointF(25, 40));
        GA::setOrigin(w, QPointF(1, 2));
        GA::setSize(w, QSizeF(3, 4));
        QCOMPARE(w->geometry(), QRect(1, 2, 3, 4));
        // A grandchild of parent, so the lookup by tag has to go deeper than the direct children
        // to find it.
        auto *deep = new QWidget(w);
        GA::setTag(deep, 888);
        QCOMPARE(GA::viewWithTag(&parent, 888), deep);
        QCOMPARE(GA::viewWithTag(&parent, 889), nullptr);
        QCOMPARE(GA::tag(deep), 888);
    }

    void moveDownWaitsOrNot()
    {
        QWidget w;
        w.setGeometry(0, 0, 20, 20);
        // The third argument makes the call wait and the fourth is the distance. The position is
        // compared with no event loop in between, so the move must be complete on return.
        Animations::moveDown(&w, 0.15, true, 50);
        QCOMPARE(w.pos(), QPoint(0, 50));
        Animations::moveDown(&w, 0.15, false, 50);
        QCOMPARE(w.pos(), QPoint(0, 50)); // returned at once, still moving
        // The retrying compare runs the event loop, which the animation needs to advance: 50 + 50
        // = 100.
        QTRY_COMPARE(w.pos(), QPoint(0, 100));
        // A completion instead of the wait: the call returns at once, the completion runs at the end.
        QPoint whenDone;
        Animations::moveDown(&w, 0.15, false, 20, [&] { whenDone = w.pos(); });
        // A default QPoint stands for "not called yet". The completion later stores the position
        // it sees, 100 + 20 = 120, so it must run after the last step has been applied.
        QCOMPARE(whenDone, QPoint());
        QTRY_COMPARE(whenDone, QPoint(0, 120));
        // With no duration the completion runs inside the call even though no wait was asked for,
        // hence the plain compare: 120 - 20 = 100.
        Animations::moveUp(&w, 0, false, 20, [&] { whenDone = w.pos(); });
        QCOMPARE(whenDone, QPoint(0, 100));
        Animations::moveLeft(&w, 0, true, 5);
        Animations::moveRight(&w, 0, true, 15);
        Animations::moveUp(&w, 0, true, 30);
        // The moves add up: x is 0 - 5 + 15 = 10 and y is 100 - 30 = 70.
        QCOMPARE(w.pos(), QPoint(10, 70));
    }

    // A waiting move runs events while it waits, so the timer whose slot started it could fire
    // again and start a second move inside the first. The test nests a 120 ms move in a 20 ms
    // timer to provoke that.
    void waitingMoveIsNotReenteredByItsTimer()
    {
        QWidget line;
        line.setGeometry(0, 0, 200, 4);
        QTimer ticker;
        ticker.setInterval(20);
        QTimer other;
        other.setInterval(5);
        // depth is above zero while the ticker's slot is on the stack, and maxDepth would reach 2
        // if the slot were entered again during its own wait.
        int depth = 0, maxDepth = 0, ticks = 0, otherDuringWait = 0;
        bool everyMoveEnded = true;
        // A timeout seen with depth above zero can only have been delivered from within the
        // waiting move.
        connect(&other, &QTimer::timeout, this, [&] {
            if (depth > 0)
                ++otherDuringWait;
        });
        connect(&ticker, &QTimer::timeout, this, [&] {
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            // Stops the moves after three, so the line ends at 3 x 10 = 30 however many more times
            // the ticker fires.
            if (ticks < 3) {
                const int before = line.y();
                // The wait lasts several of the ticker's intervals.
                Animations::moveDown(&line, 0.12, true, 10);
                // Measured from the position just before this move, so a move cut short or
                // overlapped by another shows up even if the final sum happened to fit.
                everyMoveEnded = everyMoveEnded && line.y() == before + 10;
                ++ticks;
            }
            --depth;
        });
        ticker.start();
        other.start();
        QTRY_COMPARE(ticks, 3);
        QCOMPARE(maxDepth, 1);
        QVERIFY(everyMoveEnded);
        QCOMPARE(line.y(), 30);
        QVERIFY(otherDuringWait > 0); // the screen's other timers kept running
    }

    void waitEndsWhenTheViewGoes()
    {
        // The screen closing during a long waiting move must not leave the caller waiting.
        QPointer<QWidget> w = new QWidget;
        w->setGeometry(0, 0, 10, 10);
        // Fires inside moveDown, since the test runs no event loop of its own between this line
        // and the check. The deferred delete has to be carried out there as well.
        QTimer::singleShot(30, w, [w] { w->deleteLater(); });
        // Thirty seconds is far longer than the 30 ms before the view is deleted, so returning
        // promptly shows that the deletion ended the wait and not the animation.
        Animations::moveDown(w, 30.0, true, 100);
        QVERIFY(w.isNull());
    }

    void layerAnimationsUnderKeys()
    {
        QWidget parent;
        parent.resize(200, 200);
        auto *w = new QWidget(&parent);
        w->setGeometry(10, 10, 40, 40);
        // The positions are centres: a 40 x 40 widget at (10, 10) has its centre at (30, 30),
        // which is why both calls end there.
        AnimationAddition::addAnimationFromPosition(w, QPointF(30, 100), QPointF(30, 30));
        ViewLayer *layer = ViewLayer::existing(w);
        QVERIFY(layer);
        AnimationAddition::addAnimationFromPosition(w, QPointF(100, 30), QPointF(30, 30));
        // Same key: the second replaced the first.
        QCOMPARE(layer->animationKeys(), QStringList { "myPostion" });
        // Only the starting point differs between the two calls, so it tells which of them is held
        // under the key.
        QCOMPARE(layer->animationForKey("myPostion")->from.toPointF(), QPointF(100, 30));
        AnimationAddition::addAnimationFadeFromValue(w, 0, 1);
        AnimationAddition::addAnimationFromScale(w, 0.5, 1);
        AnimationAddition::addAnimationRotationAngle(w, M_PI);
        // The keys are expected in alphabetical order, not in the order the animations were added.
        QCOMPARE(layer->animationKeys(), (QStringList { "myAngle", "myFade", "myPostion", "myScale" }));
        QCOMPARE(layer->animationForKey("myScale")->duration, 0.25);
        // A finished animation must take its key away by itself; nothing here removes one.
        QTRY_VERIFY(layer->animationKeys().isEmpty());
        // Draw-only: the widget itself never moved, and nothing stays applied.
        QCOMPARE(w->geometry(), QRect(10, 10, 40, 40));
        QCOMPARE(layer->presentationOffset(), QPointF());
        QCOMPARE(layer->presentationOpacity(), 1.0);
        QVERIFY(layer->presentationTransform().isIdentity());
    }

    // The recorder is declared before the widget and so destroyed after it, which keeps the
    // delegate pointer valid for the widget's whole life.
    void transitionTellsItsDelegate()
    {
        struct Recorder : AnimationDelegate {
            QStringList events;
            void animationDidStart(QWidget *) override { events << "start"; }
            void animationDidStop(QWidget *, bool finished) override { events << (finished ? "stop" : "cut"); }
        } recorder;
        QWidget w;
        w.resize(50, 50);
        AnimationAddition::addTransitionAnimationWithType(&w, "push", "fromRight", &recorder);
        // The start is reported during the call itself, before any event is processed. The stop
        // needs the event loop, and "stop" rather than "cut" means it came with finished set to
        // true.
        QCOMPARE(recorder.events, QStringList { "start" });
        QTRY_COMPARE(recorder.events, (QStringList { "start", "stop" }));
    }

    void viewAnimationsEndValues()
    {
        QWidget w;
        w.resize(40, 40);
        Animations::rotate(&w, 0.05, true, 90);
        // A quarter turn clockwise on a y-down screen: right becomes down.
        const QPointF turned = ViewLayer::of(&w)->transform().map(QPointF(1, 0));
        // The sine and cosine of a right angle are not exact in floating point, so (1, 0) is
        // compared with (0, 1) within a small tolerance.
        QVERIFY(qAbs(turned.x()) < 1e-9 && qAbs(turned.y() - 1.0) < 1e-9);
        Animations::zoomIn(&w, 0.05, true);
        // The rotation by 90 left on the layer above is gone too: zooming in ends at the identity,
        // whatever the transform was before.
        QVERIFY(ViewLayer::of(&w)->transform().isIdentity());
        Animations::buttonPressAnimate(&w, 0.05, true);
        QVERIFY(ViewLayer::of(&w)->transform().isIdentity());
        Animations::fadeOut(&w, 0.05, true);
        // The end value stays on the layer after the animation, so the view remains invisible
        // until fadeIn brings it back to 1.
        QCOMPARE(ViewLayer::of(&w)->opacity(), 0.0);
        Animations::fadeIn(&w, 0.05, true);
        QCOMPARE(ViewLayer::of(&w)->opacity(), 1.0);
    }

    void shadowTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("shadow");
        QTest::newRow("NoShadow") << "NoShadow" << false;
        QTest::newRow("Trapezoidal") << "Trapezoidal" << true;
        QTest::newRow("unknown: plain shadow") << "Square" << true;
    }
    void shadowTypes()
    {
        QFETCH(QString, type);
        QFETCH(bool, shadow);
        QWidget parent;
        parent.resize(200, 200);
        parent.setAutoFillBackground(true);
        QPalette p = parent.palette();
        // White parent and almost white view: whatever isDark finds in the picture must then come
        // from the shadow.
        p.setColor(QPalette::Window, Qt::white);
        parent.setPalette(p);
        auto *w = new QWidget(&parent);
        w->setGeometry(40, 40, 80, 80);
        w->setAutoFillBackground(true);
        p.setColor(QPalette::Window, QColor(250, 250, 250));
        w->setPalette(p);
        Animations::shadowOnView(w, type);
        QCOMPARE(ViewLayer::of(w)->drawsShadow(), shadow);
        // The offset is set for the row without a shadow too, so it cannot be used to tell whether
        // one is drawn.
        QCOMPARE(ViewLayer::of(w)->shadowOffset(), QPointF(10, 10));
        // The parent is grabbed, not the view, because the shadow falls outside the view's
        // rectangle. The view ends at pixel 119, and the samples lie at (125, 125) and (80, 128).
        const QImage img = parent.grab().toImage();
        // Below and right of the view, where the shadow falls: dark only with a shadow.
        QCOMPARE(isDark(pixel(img, 40 + 80 + 5, 40 + 80 + 5)) || isDark(pixel(img, 40 + 40, 40 + 80 + 8)), shadow);
    }

    void frameAndCorners()
    {
        QWidget w;
        w.resize(50, 50);
        Animations::frameAndShadow(&w);
        ViewLayer *l = ViewLayer::of(&w);
        QCOMPARE(l->borderWidth(), 5.0);
        QCOMPARE(l->borderColor(), QColor(Qt::white));
        QCOMPARE(l->shadowOpacity(), 0.8);
        QVERIFY(!l->masksToBounds());
        Animations::roundedCorners(&w);
        QCOMPARE(l->cornerRadius(), 5.0);
        // Read through the same layer pointer as before: the second helper changes the existing
        // layer, turning on the clipping that the first one left off.
        QVERIFY(l->masksToBounds());
    }

    void stretchableKeepsCaps()
    {
        QVERIFY(m_dir.isValid());
        // Three vertical bands of 10 points: red cap, green middle, blue cap.
        const QString bands = writeSvg(m_dir, "bands.svg",
            "<rect x='0' width='10' height='30' fill='#ff0000'/>"
            "<rect x='10' width='10' height='30' fill='#00ff00'/>"
            "<rect x='20' width='10' height='30' fill='#0000ff'/>",
            QSize(30, 30));
        QCOMPARE(Images::naturalSize(bands), QSize(30, 30));
        QImage img(300, 30, QImage::Format_ARGB32);
        img.fill(Qt::white);
        {
            // The inner block ends the painter before pixels are read from the image it paints on.
            QPainter p(&img);
            Images::drawStretchable(p, img.rect(), bands, QMargins(10, 0, 10, 0));
        }
        // With side caps of 10 the middle band fills 10 to 289 and the blue cap 290 to 299, so 285
        // is still green and 295 is blue.
        QCOMPARE(pixel(img, 5, 15), QColor(255, 0, 0));
        QCOMPARE(pixel(img, 15, 15), QColor(0, 255, 0)); // the cap did not grow
        QCOMPARE(pixel(img, 150, 15), QColor(0, 255, 0));
        QCOMPARE(pixel(img, 285, 15), QColor(0, 255, 0));
        QCOMPARE(pixel(img, 295, 15), QColor(0, 0, 255));
        // Without caps the whole image is scaled: the red band is ten times as wide.
        img.fill(Qt::white);
        {
            QPainter p(&img);
            Images::drawStretchable(p, img.rect(), bands, QMargins());
        }
        // Scaled from 30 to 300, the red band covers 0 to 99, so the point that was green with
        // caps is now red.
        QCOMPARE(pixel(img, 15, 15), QColor(255, 0, 0));
    }

    void patternRepeats()
    {
        const QString tile = writeSvg(m_dir, "tile.svg",
            "<rect x='0' width='5' height='10' fill='#ff0000'/>"
            "<rect x='5' width='5' height='10' fill='#00ff00'/>",
            QSize(10, 10));
        QImage img(40, 10, QImage::Format_ARGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            Images::drawPattern(p, img.rect(), tile);
        }
        QCOMPARE(pixel(img, 2, 5), QColor(255, 0, 0));
        // The tile is 10 wide, so 12 falls on its column 2 (red), while 17 and 37 fall on column 7
        // (green). The last one lies in the fourth tile.
        QCOMPARE(pixel(img, 12, 5), QColor(255, 0, 0));
        QCOMPARE(pixel(img, 17, 5), QColor(0, 255, 0));
        QCOMPARE(pixel(img, 37, 5), QColor(0, 255, 0));
        // A name that matches no image gives a null pixmap that the caller can test for.
        QVERIFY(Images::pixmap("no_such_image", QSize(10, 10)).isNull());
    }

    void imageViewFrameAnimation()
    {
        const QString a = writeSvg(m_dir, "a.svg", "<rect width='4' height='4' fill='#ff0000'/>", QSize(4, 4));
        const QString b = writeSvg(m_dir, "b.svg", "<rect width='4' height='4' fill='#0000ff'/>", QSize(4, 4));
        ImageView view(a);
        view.resize(4, 4);
        QCOMPARE(view.imageName(), a);
        view.setAnimationImages({ a, b });
        view.setAnimationDuration(0.1);
        QVERIFY(!view.isAnimating());
        view.startAnimating();
        QVERIFY(view.isAnimating());
        QTRY_COMPARE(view.displayedImageName(), b);
        // Waiting for red after blue has been seen shows that the sequence starts over, and the
        // grab checks what is painted and not just the reported name.
        QTRY_COMPARE(view.grab().toImage().pixelColor(2, 2), QColor(255, 0, 0));
        view.stopAnimating();
        QVERIFY(!view.isAnimating());
        // Once stopped, the view shows its own image again, not the frame it happened to be on.
        QCOMPARE(view.displayedImageName(), a);
    }

    // A finger's flick up a long list scrolls it on after the finger has left, and a row that
    // was under the finger is not taken for tapped.
    void kineticListScrollsByFlick()
    {
        QListWidget list;
        list.resize(200, 300);
        for (int i = 0; i < 200; ++i)
            list.addItem(QStringLiteral("第 %1 行").arg(i));
        KineticList::install(&list);
        int clicks = 0;
        connect(&list, &QListWidget::itemClicked, &list, [&clicks] { ++clicks; });
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QScrollBar *bar = list.verticalScrollBar();
        QCOMPARE(bar->value(), 0);

        // Static, so the touch device is created once and outlives this call.
        static QPointingDevice *finger = QTest::createTouchDevice();
        QWidget *viewport = list.viewport();
        QPoint at(100, 250);
        // The temporary sends its touch events when it is destroyed at the end of the statement,
        // so press, moves and release arrive one by one.
        QTest::touchEvent(viewport, finger).press(0, at, viewport);
        for (int i = 0; i < 6; ++i) {
            // The pauses spread the drag over time. Six steps of 30 take the finger from y 250 to
            // y 70, still inside the 300 high list.
            QTest::qWait(16);
            at.ry() -= 30;
            QTest::touchEvent(viewport, finger).move(0, at, viewport);
        }
        QTest::touchEvent(viewport, finger).release(0, at, viewport);
        // Taken right after the release, before any events run, so it holds the part scrolled by
        // the drag alone.
        const int atRelease = bar->value();
        QVERIFY(atRelease > 0);
        // Kinetic: it goes on beyond where the finger left it.
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() > atRelease + 20, 3000);
        QCOMPARE(clicks, 0);
        QVERIFY(list.selectedItems().isEmpty());
    }

    // Which layout, whether the window takes the screen, and how far the frame is scaled.
    void screenFitChoice_data()
    {
        using P = AppConfig::DeviceProfile;
        // The first five columns are the input to ScreenFit::choose, the last three the choice
        // expected from it.
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<bool>("phoneShell");
        QTest::addColumn<int>("configured");
        QTest::addColumn<bool>("fullScreenAsked");
        QTest::addColumn<int>("profile");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<double>("scale");
        // The phone frame is 320 x 568 and the smaller ratio wins: 360 / 320 = 1.125 against 720 /
        // 568 = 1.27.
        QTest::newRow("phone 360x720, Wayland") << QSize(360, 720) << QByteArray("wayland") << false << int(P::Auto)
                                                << false << int(P::Phone4Inch) << true << 1.125;
        QTest::newRow("phone-sized X11 screen: a window")
            << QSize(360, 720) << QByteArray("xcb") << false << int(P::Auto) << false << int(P::Phone4Inch) << false
            << 1.0;
        // Differs from the row above only in the phone shell flag, which is enough to fill the
        // screen on xcb.
        QTest::newRow("X11 phone shell") << QSize(360, 720) << QByteArray("xcb") << true << int(P::Auto) << false
                                         << int(P::Phone4Inch) << true << 1.125;
        QTest::newRow("short phone profile on 360x720")
            << QSize(360, 720) << QByteArray("wayland") << false << int(P::ShortPhone) << false << int(P::ShortPhone)
            << true << 1.125;
        // Here the height is the tighter side: 600 / 568 = 1.06 is less than 412 / 320 = 1.29.
        QTest::newRow("tall narrow phone: height decides")
            << QSize(412, 600) << QByteArray("wayland") << false << int(P::Auto) << false << int(P::Phone4Inch) << true
            << 600.0 / 568;
        QTest::newRow("tablet 800x1280 in a phone shell")
            << QSize(800, 1280) << QByteArray("wayland") << true << int(P::Auto) << false << int(P::Tablet) << true
            << 800.0 / 768;
        QTest::newRow("desktop: a window of the profile's size")
            << QSize(1920, 1080) << QByteArray("xcb") << false << int(P::Auto) << false << int(P::Tablet) << false
            << 1.0;
        QTest::newRow("desktop, --fullscreen, landscape")
            << QSize(1920, 1080) << QByteArray("wayland") << false << int(P::Phone4Inch) << true << int(P::Phone4Inch)
            << true << 1080.0 / 568;
        // Fitting a frame 768 wide into 360 would give a scale of about 0.47, but the scale does
        // not go below 1, so the frame is larger than the screen.
        QTest::newRow("tablet profile on a phone: not shrunk")
            << QSize(360, 720) << QByteArray("wayland") << false << int(P::Tablet) << true << int(P::Tablet) << true
            << 1.0;
        QTest::newRow("landscape phone: not shrunk") << QSize(720, 360) << QByteArray("wayland") << false
                                                     << int(P::Auto) << false << int(P::Phone4Inch) << true << 1.0;
        // Full screen is asked for and still refused, because the platform outweighs the request.
        QTest::newRow("offscreen keeps the frame") << QSize(360, 720) << QByteArray("offscreen") << false
                                                   << int(P::Auto) << true << int(P::Phone4Inch) << false << 1.0;
        // A default QSize is invalid, with both sides at -1. Without a usable screen the request
        // for full screen is ignored and nothing is scaled.
        QTest::newRow("no screen") << QSize() << QByteArray("wayland") << false << int(P::Auto) << true
                                   << int(P::Phone4Inch) << false << 1.0;
    }
    void screenFitChoice()
    {
        QFETCH(QSize, screen);
        QFETCH(QByteArray, platform);
        QFETCH(bool, phoneShell);
        QFETCH(int, configured);
        QFETCH(bool, fullScreenAsked);
        QFETCH(int, profile);
        QFETCH(bool, fullScreen);
        QFETCH(double, scale);
        ScreenFit::Screen s;
        s.size = screen;
        s.platform = platform;
        s.phoneShell = phoneShell;
        // The profile travels through the table as an int and is turned back into the enum here.
        const ScreenFit::Choice choice = ScreenFit::choose(s, AppConfig::DeviceProfile(configured), fullScreenAsked);
        QCOMPARE(int(choice.profile), profile);
        QCOMPARE(choice.fullScreen, fullScreen);
        // QCOMPARE on doubles allows a tiny relative difference, so quotients such as 1080 / 568
        // need not agree to the last bit.
        QCOMPARE(choice.scale, scale);
        // Scaled, the frame never leaves the screen it fills.
        if (choice.scale > 1.0) {
            // Checked only above 1, since an unscaled frame may well be larger than the screen, as
            // with the tablet profile on a phone. The tolerance absorbs rounding when the quotient
            // is multiplied back.
            const QSizeF frame = QSizeF(DeviceInfo::boundsOf(choice.profile)) * choice.scale;
            QVERIFY(frame.width() <= screen.width() + 1e-9 && frame.height() <= screen.height() + 1e-9);
        }
    }
};

QTEST_MAIN(TestHelpers)
#include "tst_uiplatform_helpers.moc"
