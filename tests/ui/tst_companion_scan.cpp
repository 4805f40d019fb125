// The scan screen and its camera reader: crop, layout, routing of read texts (QR codes made with
// libqrencode and fed as camera frames), the scan line and closing.

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/ui/MenuLeftView.h"
#include "common/UiTestMain.h"
#include "platform/core/DeviceInfo.h"
#include "platform/ui/CameraReaderView.h"
#include "platform/ui/ImageButton.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/SideMenuContainer.h"
#include "scan/ui/ScanDelegate.h"
#include "scan/ui/ScanView.h"
#include "tst_companion_fixture.h"

using namespace companiontest;

namespace {

// Sorts the texts by the route they came on and keeps repeats, so a code delivered twice shows up
// as a second entry.
struct RecordingDelegate final : ScanDelegate {
    QStringList tokens;
    QStringList urls;
    void didScanToken(const QString &t) override { tokens << t; }
    void didScanUrl(const QString &u) override { urls << u; }
};

// A presenter screen with the scan screen shown over it, as the companion screen does.
struct ScanFixture {
    // Order matters: the profile has to be set before the window and the scan view are made,
    // because their form and sizes depend on it. Transitions of zero length let the tests check
    // opening and closing without waiting for an animation.
    explicit ScanFixture(const QString &profile)
    {
        AppConfig::instance().set(QStringLiteral("device/profile"), profile);
        AppWindow::setTransitionDuration(0, 0);
        window = std::make_unique<AppWindow>();
        presenter = new ViewController;
        window->setRootViewController(presenter);
        window->makeKeyAndVisible();
        scan = new ScanView(presenter);
        // Hidden first, so that it is presentViewController() that brings the view up.
        scan->hide();
        presenter->presentViewController(scan, false);
    }
    // The window goes first, while the profile it was built with is still set. presenter and scan
    // are plain pointers that are not deleted here.
    ~ScanFixture()
    {
        window.reset();
        AppConfig::instance().reset();
    }
    CameraReaderView *reader() const { return scan->deviceReader(); }
    // Makes a frame to suit this reader and hands it over. The text read comes back later through
    // the event loop, so callers wait for its effect.
    void read(const QString &text) const { reader()->injectFrame(frameForReader(reader(), text)); }

    std::unique_ptr<AppWindow> window;
    ViewController *presenter = nullptr;
    ScanView *scan = nullptr;
};

// Light and dark pixels in the top 20 points of the window as drawn: the status bar's marks and
// the ground beneath them.
std::pair<int, int> statusBarPixels(AppWindow *window)
{
    // The whole window is the source and not the scan view, since the strip must show what ends up
    // on top.
    const QImage shot = window->grab(QRect(0, 0, window->width(), 20)).toImage();
    int light = 0, dark = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const int v = qGray(shot.pixel(x, y));
            // Adds 1 for a true comparison. Greys from 81 to 199 count on neither side, which
            // keeps the soft edges of the marks out of both sums.
            light += v >= 200;
            dark += v <= 80;
        }
    }
    return { light, dark };
}

} // namespace

// Most tests run on a ScanFixture, which shows the scan view over an empty presenter. The one that
// starts at the left menu needs a full CompanionScreen, and scanCrop calls a static function
// without any screen.
class TestCompanionScan : public QObject
{
    Q_OBJECT

private slots:
    // ScanFixture resets the settings itself; this covers the tests that do not build one.
    void cleanup() { AppConfig::instance().reset(); }

    void scanCrop_data();
    void scanCrop();
    void cropMapsToFramePixels_data();
    void cropMapsToFramePixels();
    void onlyTheCropIsDecoded();
    void layout_data();
    void layout();
    void routing_data();
    void routing();
    void withoutDelegateStillCloses();
    void rescanAfterPlainText();
    void cancelStopsCameraAndLine_data();
    void cancelStopsCameraAndLine();
    void scanLineSweeps();
    void statusBarIsLightOnTheDarkScreen_data();
    void statusBarIsLightOnTheDarkScreen();
    void statusBarAfterScanFromLeftMenu_data();
    void statusBarAfterScanFromLeftMenu();
    void withoutCameraReadsAPicture();
    void pictureDialog_data();
    void pictureDialog();
    void pictureDialogFitsTheScreen_data();
    void pictureDialogFitsTheScreen();
    void renderStates_data();
    void renderStates();
};

// The crop is given in fractions with the axes exchanged: x is the top edge over the height, and y
// is the distance from the right edge over the width. For the first row that is 80 / 480 and 1 -
// (47 + 226) / 320.
void TestCompanionScan::scanCrop_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<QRectF>("crop");
    QTest::newRow("phone 320x480") << QRectF(47, 80, 226, 226) << QRectF(0, 0, 320, 480)
                                   << QRectF(80.0 / 480, 1 - 273.0 / 320, 226.0 / 480, 226.0 / 320);
    QTest::newRow("phone 320x568") << QRectF(47, 80, 226, 226) << QRectF(0, 0, 320, 568)
                                   << QRectF(80.0 / 568, 1 - 273.0 / 320, 226.0 / 568, 226.0 / 320);
    // The rectangle is not centred here: 200 points are free on the left and 768 - 560 = 208 on
    // the right. The phone rows have 47 on both sides and could not tell the two edges apart.
    QTest::newRow("tablet 768x1024") << QRectF(200, 100, 360, 360) << QRectF(0, 0, 768, 1024)
                                     << QRectF(100.0 / 1024, 1 - 560.0 / 768, 360.0 / 1024, 360.0 / 768);
    QTest::newRow("bounds origin ignored") << QRectF(47, 80, 226, 226) << QRectF(10, 20, 320, 480)
                                           << QRectF(80.0 / 480, 1 - 273.0 / 320, 226.0 / 480, 226.0 / 320);
}

// qFuzzyCompare works relative to the size of its operands and is of no use against zero, so a row
// with a crop of 0 would need another comparison.
void TestCompanionScan::scanCrop()
{
    QFETCH(QRectF, rect);
    QFETCH(QRectF, bounds);
    QFETCH(QRectF, crop);
    const QRectF got = ScanView::getScanCrop(rect, bounds);
    QVERIFY(qFuzzyCompare(got.x(), crop.x()));
    QVERIFY(qFuzzyCompare(got.y(), crop.y()));
    QVERIFY(qFuzzyCompare(got.width(), crop.width()));
    QVERIFY(qFuzzyCompare(got.height(), crop.height()));
}

// The pixels follow from a picture scaled to cover the view, with the overhang cut evenly. In the
// second row 640 - 320 = 320 pixels are too many, 160 at each side, so the left edge moves from 47
// to 207. In the tablet row the factor of 2 turns 200, 100, 360 into 400, 200, 720.
void TestCompanionScan::cropMapsToFramePixels_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("pixels");
    // Frame as large as the view: the crop is the scan rectangle itself.
    QTest::newRow("short phone, frame = view") << "short-phone" << QSize(320, 480) << QRect(47, 80, 226, 226);
    // 640x480 on a 320x480 view: drawn 1:1, 160 pixels cut at each side.
    QTest::newRow("short phone, 640x480") << "short-phone" << QSize(640, 480) << QRect(207, 80, 226, 226);
    // 1536x2048 on 768x1024: scale 2.
    QTest::newRow("tablet, retina frame") << "tablet" << QSize(1536, 2048) << QRect(400, 200, 720, 720);
}

// Checks the way back: the exchanged fractions of the crop must give the upright rectangle in the
// frame again. An error in one direction alone shows up here.
void TestCompanionScan::cropMapsToFramePixels()
{
    QFETCH(QString, profile);
    QFETCH(QSize, frame);
    QFETCH(QRect, pixels);
    ScanFixture f(profile);
    // The pixel values in the rows hold for a reader that fills the screen, so this is made sure
    // of first.
    QCOMPARE(f.reader()->size(), DeviceInfo::mainScreenBounds());
    QCOMPARE(CameraReaderView::frameRectForCrop(f.reader()->scanCrop(), frame, f.reader()->size()), pixels);
}

// The outside code starts at x = 440, to the right of the crop's edge at 207 + 226 = 433. Its
// frame must give no signal at all, not even an empty one.
void TestCompanionScan::onlyTheCropIsDecoded()
{
    ScanFixture f(QStringLiteral("short-phone"));
    QSignalSpy read(f.reader(), &CameraReaderView::readerViewDidReadSymbols);
    // The code beside the frame window (crop is 207..433 x 80..306 of a 640x480 frame).
    f.reader()->injectFrame(frameWithCode(QStringLiteral("outside"), QSize(640, 480), QRect(440, 300, 190, 170)));
    // Sent second, so that a reading of the outside code would be the first entry in the spy and
    // fail the comparison below.
    f.reader()->injectFrame(frameWithCode(QStringLiteral("inside"), QSize(640, 480), QRect(207, 80, 226, 226)));
    QTRY_COMPARE(read.count(), 1);
    QCOMPARE(read.first().first().toStringList(), QStringList { QStringLiteral("inside") });
    // The same frame read whole finds the outside code too.
    const QImage both = frameWithCode(QStringLiteral("outside"), QSize(640, 480), QRect(440, 300, 190, 170));
    // Without this check, the test would also pass if the outside code could not be read in any
    // way.
    QCOMPARE(CameraReaderView::decodeImage(both, both.rect()), QStringList { QStringLiteral("outside") });
}

// Places are in points relative to the parent widget. The element column holds object names, so
// renaming one of these widgets breaks its rows.
void TestCompanionScan::layout_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QRect>("frame");
    QTest::newRow("phone hint") << "short-phone"
                                << "readerHint" << QRect(0, 340, 320, 18);
    QTest::newRow("phone result") << "short-phone"
                                  << "scanResult" << QRect(0, 370, 320, 18);
    QTest::newRow("phone rescan") << "short-phone"
                                  << "reScan" << QRect(45, 410, 100, 38);
    QTest::newRow("phone cancel") << "short-phone"
                                  << "cancleScan" << QRect(165, 410, 100, 38);
    QTest::newRow("phone line") << "short-phone"
                                << "scanLine" << QRect(47, 90, 226, 40);
    QTest::newRow("phone frame") << "phone"
                                 << "readerFrame" << QRect(0, 0, 320, 568);
    QTest::newRow("tablet hint") << "tablet"
                                 << "readerHint" << QRect(0, 610, 768, 30);
    QTest::newRow("tablet result") << "tablet"
                                   << "scanResult" << QRect(0, 680, 768, 18);
    QTest::newRow("tablet rescan") << "tablet"
                                   << "reScan" << QRect(200, 820, 160, 50);
    QTest::newRow("tablet cancel") << "tablet"
                                   << "cancleScan" << QRect(400, 820, 200, 50);
    QTest::newRow("tablet line") << "tablet"
                                 << "scanLine" << QRect(207, 96, 355, 40);
    QTest::newRow("tablet frame") << "tablet"
                                  << "readerFrame" << QRect(0, 0, 768, 1024);
}

// Beyond the one place given by the row, the common properties of the screen are checked again for
// each of them, so a failure there shows up in many rows at once.
void TestCompanionScan::layout()
{
    QFETCH(QString, profile);
    QFETCH(QString, element);
    QFETCH(QRect, frame);
    ScanFixture f(profile);
    const bool tablet = profile == QLatin1String("tablet");
    // Only the device's form and reader exist.
    QCOMPARE(f.scan->readerView() == nullptr, tablet);
    // Exactly one of the two readers is made, the one for the profile; code that uses the other
    // gets null.
    QCOMPARE(f.scan->readerView_IPad() == nullptr, !tablet);
    QCOMPARE(f.reader()->objectName(), tablet ? QStringLiteral("readerView_IPad") : QStringLiteral("readerView"));
    // Found by object name at any depth, because the widgets are nested: the frame lies in the
    // reader, and the line, texts and buttons lie in the frame.
    QWidget *w = f.scan->findChild<QWidget *>(element);
    QVERIFY(w);
    QCOMPARE(w->geometry(), frame);
    // Overlay order over the picture.
    QCOMPARE(f.scan->readerFrame()->parentWidget(), f.reader());
    // Sibling widgets are stacked in the order of this list, later ones on top. The line therefore
    // has to come before the texts and buttons, or it would sweep across them.
    const QObjectList kids = f.scan->readerFrame()->children();
    QVERIFY(kids.indexOf(f.scan->scanLine()) < kids.indexOf(f.scan->readerHint()));
    QVERIFY(kids.indexOf(f.scan->readerHint()) < kids.indexOf(f.scan->scanResult()));
    QVERIFY(kids.indexOf(f.scan->scanResult()) < kids.indexOf(f.scan->reScan()));
    QVERIFY(kids.indexOf(f.scan->reScan()) < kids.indexOf(f.scan->cancleScan()));
    QCOMPARE(f.scan->readerHint()->text(), QStringLiteral("将二维码放入框内，即可自动扫描"));
    QCOMPARE(f.scan->reScan()->text(), QStringLiteral("重新扫描"));
    QCOMPARE(f.scan->cancleScan()->text(), QStringLiteral("取消"));
    QCOMPARE(f.scan->reScan()->backgroundImageName(), QStringLiteral("scanbutton_background"));
    QCOMPARE(f.scan->readerFrame()->imageName(),
        tablet ? QStringLiteral("scanframe_ipad") : QStringLiteral("scanframe_iphone"));
    // Fixed caps at the left and right keep the ends of the line from being stretched along with
    // its middle.
    QCOMPARE(f.scan->scanLine()->capInsets(), QMargins(6, 0, 10, 0));
    if (tablet)
        QCOMPARE(f.scan->readerFrame()->capInsets(), QMargins(0, 472, 0, 482));
    else
        QCOMPARE(f.scan->readerFrame()->capInsets().top(), 330);
    QVERIFY(!f.reader()->tracksSymbols());
    QCOMPARE(f.reader()->torchMode(), 0);
}

// A text takes exactly one route. "Token" is looked for first, anywhere and with its capital
// letter, so an address that contains it logs in. Of the rest, http and https addresses go to the
// delegate and everything else is shown.
void TestCompanionScan::routing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("route"); // token, url or shown
    QTest::newRow("token") << "ZemiroToken=ab12"
                           << "token";
    QTest::newRow("token anywhere, also a URL") << "http://pc.local/login?Token=9"
                                                << "token";
    QTest::newRow("web address") << "https://example.com/a?b=1&c=2"
                                 << "url";
    QTest::newRow("lower-case token is a URL") << "http://example.com/token"
                                               << "url";
    QTest::newRow("lower-case token, plain") << "token=abc"
                                             << "shown";
    QTest::newRow("plain text") << "你好 world"
                                << "shown";
    // Reading a code must not open a local file, so an address of this kind is treated as plain
    // text.
    QTest::newRow("file address is shown, not opened") << "file:///etc/passwd"
                                                       << "shown";
    QTest::newRow("ftp address is shown") << "ftp://files.example.com/x"
                                          << "shown";
}

// Both lists are compared in every row, so a text that takes its proper route and a second one as
// well is caught.
void TestCompanionScan::routing()
{
    QFETCH(QString, text);
    QFETCH(QString, route);
    ScanFixture f(QStringLiteral("phone"));
    RecordingDelegate d;
    f.scan->setDelegate(&d);
    QVERIFY(f.reader()->isRunning());
    QCOMPARE(f.scan->scanResult()->text(), QStringLiteral("我的二维码"));
    f.read(text);
    // Reading stops on any route, shown texts included; otherwise a code held still before the
    // camera would be reported again and again.
    QTRY_VERIFY(!f.reader()->isRunning());
    QVERIFY(!f.scan->scanLineTimer()->isActive());
    // The delegate gets the text as read, not the part behind the equals sign.
    QCOMPARE(d.tokens, route == QLatin1String("token") ? QStringList { text } : QStringList {});
    QCOMPARE(d.urls, route == QLatin1String("url") ? QStringList { text } : QStringList {});
    if (route == QLatin1String("shown")) {
        QCOMPARE(f.scan->scanResult()->text(), text);
        // The screen stays open on a plain text, since it is the place where the user reads it and
        // can scan again.
        QCOMPARE(f.presenter->presentedViewController(), f.scan);
    } else {
        QTRY_VERIFY(!f.presenter->presentedViewController());
    }
}

// No delegate is set here, so the token has nobody to go to. The screen must neither fail on that
// nor stay open.
void TestCompanionScan::withoutDelegateStillCloses()
{
    ScanFixture f(QStringLiteral("tablet"));
    f.read(QStringLiteral("ZemiroToken=1"));
    QTRY_VERIFY(!f.presenter->presentedViewController());
    QVERIFY(!f.reader()->isRunning());
}

// After a plain text the reader rests until "重新扫描" is pressed, which has to bring back the text,
// the camera and the line together.
void TestCompanionScan::rescanAfterPlainText()
{
    ScanFixture f(QStringLiteral("short-phone"));
    RecordingDelegate d;
    f.scan->setDelegate(&d);
    f.read(QStringLiteral("just words"));
    QTRY_COMPARE(f.scan->scanResult()->text(), QStringLiteral("just words"));
    QVERIFY(!f.reader()->isRunning());
    // Frames are not read while stopped.
    QSignalSpy read(f.reader(), &CameraReaderView::readerViewDidReadSymbols);
    // Dropped and not put aside for later: were it read after the rescan, it would be the first
    // token in the list below.
    f.read(QStringLiteral("ZemiroToken=ignored"));
    QTest::mouseClick(f.scan->reScan(), Qt::LeftButton);
    QCOMPARE(f.scan->scanResult()->text(), QStringLiteral("我的二维码"));
    QVERIFY(f.reader()->isRunning());
    QVERIFY(f.scan->scanLineTimer()->isActive());
    f.read(QStringLiteral("ZemiroToken=2"));
    QTRY_COMPARE(d.tokens, QStringList { QStringLiteral("ZemiroToken=2") });
    // The spy was made after the first reading, so the one signal belongs to the second token.
    QCOMPARE(read.count(), 1);
    QTRY_VERIFY(!f.presenter->presentedViewController());
}

void TestCompanionScan::cancelStopsCameraAndLine_data()
{
    QTest::addColumn<int>("key"); // 0: a tap on "取消"
    QTest::newRow("取消") << 0;
    QTest::newRow("Back key") << int(Qt::Key_Back);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

// The button and both keys must leave the same state behind: screen closed, camera off, timer
// stopped and line hidden.
void TestCompanionScan::cancelStopsCameraAndLine()
{
    QFETCH(int, key);
    ScanFixture f(QStringLiteral("phone"));
    QVERIFY(f.reader()->isRunning());
    // The key goes to the window, as it does on a device, so the window's passing it on to the
    // screen on top is tested too.
    if (key)
        QTest::keyClick(f.window.get(), Qt::Key(key));
    else
        QTest::mouseClick(f.scan->cancleScan(), Qt::LeftButton);
    QTRY_VERIFY(!f.presenter->presentedViewController());
    QVERIFY(!f.reader()->isRunning());
    QVERIFY(!f.scan->scanLineTimer()->isActive());
    QVERIFY(!f.scan->scanLine()->isVisible());
}

// Watches two sweeps with a fast timer of its own. The first runs its full way and gives the
// lowest point; the second is stopped half-way and must leave the line hidden in its starting
// place.
void TestCompanionScan::scanLineSweeps()
{
    ScanFixture f(QStringLiteral("short-phone"));
    ScanView *s = f.scan;
    QCOMPARE(s->scanLineTimer()->interval(), 1000);
    QVERIFY(s->scanLineTimer()->isActive());
    // The tick that starts a sweep returns at once: the sweep runs on in the screen's event loop.
    int ticks = 0;
    bool ticksReturnedWhileSweeping = true;
    // Qt calls slots in the order they were connected, so the screen's own handler has returned
    // when this one runs. A sweep still going on here shows that the handler did not wait for it.
    connect(s->scanLineTimer(), &QTimer::timeout, s, [&] {
        ++ticks;
        ticksReturnedWhileSweeping &= s->isSweeping();
    });
    // What the probe has noticed so far. The greatest y comes from the first sweep, as the second
    // is cut off soon after 150.
    struct Seen {
        int sweeps = 0;
        int maxY = 0;
        bool hiddenWhileSweeping = false;
        bool stopped = false;
    } seen;
    bool wasSweeping = false;
    QTimer probe;
    // A sample every 20 ms gives many positions within a sweep, enough to catch it near its end.
    probe.setInterval(20);
    connect(&probe, &QTimer::timeout, s, [&] {
        const bool sweeping = s->isSweeping();
        // Counts the change from resting to sweeping, not the samples, so one sweep counts once.
        if (sweeping && !wasSweeping)
            ++seen.sweeps;
        wasSweeping = sweeping;
        if (!sweeping)
            return;
        seen.maxY = std::max(seen.maxY, s->scanLine()->y());
        seen.hiddenWhileSweeping |= !s->scanLine()->isVisible();
        // In the second sweep, stop half-way.
        if (seen.sweeps == 2 && !seen.stopped && s->scanLine()->y() > 150) {
            // Called while the line is moving, which is the hard case: the sweep under way has to
            // end early and may not put the line back in view.
            s->stopScanLineAnimation();
            seen.stopped = true;
        }
    });
    probe.start();
    // Leaves ample time for two sweeps that are started by a tick each second.
    QTRY_VERIFY_WITH_TIMEOUT(seen.stopped, 8000);
    QTRY_VERIFY(!s->isSweeping());
    probe.stop();
    QVERIFY(ticks >= 2);
    QVERIFY(ticksReturnedWhileSweeping);
    // The line starts at y = 90 and travels 186 points to 276. The 10 points allow for the stretch
    // it covers between the last sample and the end.
    QVERIFY(seen.maxY >= 90 + 186 - 10);
    QVERIFY(!s->scanLineTimer()->isActive());
    // The same place as in the "phone line" row of the layout test, so the next sweep starts from
    // the top.
    QCOMPARE(s->scanLine()->geometry(), QRect(47, 90, 226, 40));
    QVERIFY(!s->scanLine()->isVisible());
}

void TestCompanionScan::statusBarIsLightOnTheDarkScreen_data()
{
    QTest::addColumn<QString>("profile");
    QTest::newRow("phone") << "phone";
    QTest::newRow("tablet") << "tablet";
}

// The colour is judged from the pixels as drawn and not from the style value alone, so a bar that
// has the right style but is not repainted fails.
void TestCompanionScan::statusBarIsLightOnTheDarkScreen()
{
    QFETCH(QString, profile);
    ScanFixture f(profile);
    // The marks of the bar (signal, network, time, battery) in the top 20 points of what is shown:
    // light on the screen's dark ground, which shows through everywhere else.
    const auto [light, dark] = statusBarPixels(f.window.get());
    // A lower bound proves that there are marks at all; the ratio below proves that the ground is
    // dark and not that everything turned light.
    QVERIFY2(light >= 60, qPrintable(QString::number(light)));
    QVERIFY2(dark > 10 * light, qPrintable(QString::number(dark)));
    // Back on the light screen beneath, the bar is dark again.
    f.scan->dismissViewControllerAnimated(false);
    // Can be checked at once because the screen was closed without a transition.
    QCOMPARE(f.window->statusBarStyle(), AppWindow::StatusBarStyle::Default);
}

void TestCompanionScan::statusBarAfterScanFromLeftMenu_data()
{
    QTest::addColumn<QString>("profile");
    QTest::newRow("phone") << "phone";
    QTest::newRow("short-phone") << "short-phone";
    QTest::newRow("tablet") << "tablet";
}

// The scan screen opened from the left menu comes up while the menu is still closing: the bar is
// light over the camera screen all the same, and dark again back on the companion screen.
void TestCompanionScan::statusBarAfterScanFromLeftMenu()
{
    QFETCH(QString, profile);
    CompanionScreen s(profile, QStringLiteral("7.0"));
    // A real duration is needed. With zero the menu would be closed before the scan screen comes
    // up, and the overlap this test is about would not arise.
    s.container->setAnimationDuration(0.25);
    s.container->setMenuPreferredStatusBarLight(true); // as the mode selection screen sets it on system 7+
    s.container->presentLeftMenuViewController();
    QTRY_VERIFY(s.container->isLeftMenuVisible());
    // The open menu makes the bar light already, so the light bar found later has to be told apart
    // from this one by waiting until the menu is gone.
    QTRY_COMPARE(s.window->statusBarStyle(), AppWindow::StatusBarStyle::LightContent);

    QTableWidget *tab = s.left->menuTab();
    // The click goes to the viewport, where a table takes its mouse events, at the middle of the
    // second row.
    QTest::mouseClick(tab->viewport(), Qt::LeftButton, {}, tab->visualItemRect(tab->item(1, 0)).center());
    // The scanner is null until it has been opened once, so the pointer is tested before it is
    // used.
    QTRY_VERIFY(s.root->qrcodeScanner() && s.root->qrcodeScanner()->isVisible());
    QTRY_VERIFY(!s.container->isLeftMenuVisible());
    // The menu closes in 250 ms. Its last step could still set the bar back, so the style is
    // checked after that moment.
    QTest::qWait(400); // past the menu's closing
    QCOMPARE(s.window->statusBarStyle(), AppWindow::StatusBarStyle::LightContent);
    const auto [light, dark] = statusBarPixels(s.window.get());
    QVERIFY2(light >= 60 && dark > 10 * light, qPrintable(QStringLiteral("%1 light, %2 dark").arg(light).arg(dark)));

    QTest::mouseClick(s.root->qrcodeScanner()->cancleScan(), Qt::LeftButton);
    QTRY_VERIFY(!s.root->qrcodeScanner()->isVisible());
    QCOMPARE(s.window->statusBarStyle(), AppWindow::StatusBarStyle::Default);
    const auto [lightAfter, darkAfter] = statusBarPixels(s.window.get());
    // The measure of the scan screen turned round: dark marks on a ground at least ten times as
    // large and light.
    QVERIFY2(darkAfter >= 60 && lightAfter > 10 * darkAfter,
        qPrintable(QStringLiteral("%1 light, %2 dark").arg(lightAfter).arg(darkAfter)));
}

// With no camera the reader offers a note and a button for reading a picture file instead. A file
// that is no picture is refused, and the reader must still take a good one afterwards.
void TestCompanionScan::withoutCameraReadsAPicture()
{
    ScanFixture f(QStringLiteral("phone"));
    // The note and the button belong to a machine without a camera, so there is nothing to test on
    // others.
    if (f.reader()->hasCamera())
        QSKIP("this machine has a camera");
    auto *note = f.reader()->findChild<QLabel *>(QStringLiteral("noCameraLabel"));
    auto *button = f.reader()->findChild<QPushButton *>(QStringLiteral("readPictureButton"));
    QVERIFY(note && button);
    QVERIFY(note->isVisible() && button->isVisible());
    QVERIFY(note->text().startsWith(QStringLiteral("未检测到摄像头")));
    // Above the overlay, so it can be tapped.
    QVERIFY(f.reader()->children().indexOf(button) > f.reader()->children().indexOf(f.scan->readerFrame()));
    RecordingDelegate d;
    f.scan->setDelegate(&d);
    QTemporaryDir dir;
    // Named like a picture but filled with words, so the content has to decide and not the ending
    // of the name.
    const QString notPicture = dir.filePath(QStringLiteral("note.png"));
    QFile file(notPicture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    // Writes out what is still buffered, so the reader finds the words on the disk and not an
    // empty file.
    file.close();
    QVERIFY(!f.reader()->readPictureFile(notPicture));
    const QString picture = dir.filePath(QStringLiteral("code.png"));
    QVERIFY(qrImage(QStringLiteral("ZemiroToken=from-file"), 6).save(picture));
    QVERIFY(f.reader()->readPictureFile(picture));
    // Compared without waiting: the token has to be delivered before readPictureFile() returns.
    // The closing of the screen may follow later.
    QCOMPARE(d.tokens, QStringList { QStringLiteral("ZemiroToken=from-file") });
    QTRY_VERIFY(!f.presenter->presentedViewController());
}

void TestCompanionScan::pictureDialog_data()
{
    QTest::addColumn<bool>("offered");
    QTest::newRow("the peer's QR code offered first") << true;
    QTest::newRow("the pictures folder") << false;
}

// The "从图片读取二维码…" dialog as the user meets it: over the whole window, in Chinese, opening
// on the offered picture or in the pictures folder; the picture chosen is read.
void TestCompanionScan::pictureDialog()
{
    // Both rows go through the same opening of the dialog and part after its common checks. The
    // row without an offered picture cancels; the other opens what is already selected.
    QFETCH(bool, offered);
    ScanFixture f(QStringLiteral("short-phone"));
    if (f.reader()->hasCamera())
        QSKIP("this machine has a camera");
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("companion-qr.png"));
    QVERIFY(qrImage(QStringLiteral("ZemiroToken=from-dialog"), 6).save(picture));
    // The name of the variable is asked from the reader, so the test follows if it is changed
    // there.
    const QByteArray env = CameraReaderView::offeredPictureEnv().toLatin1();
    // Set or cleared before the click, because it decides what the dialog starts with. Clearing it
    // matters too: a value from the user's own environment would spoil the second row.
    if (offered)
        qputenv(env.constData(), picture.toLocal8Bit());
    else
        qunsetenv(env.constData());
    RecordingDelegate d;
    f.scan->setDelegate(&d);

    auto *button = f.reader()->findChild<QPushButton *>(QStringLiteral("readPictureButton"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    auto *dialog = f.window->findChild<QFileDialog *>(QStringLiteral("pictureDialog"));
    // No longer needed once the dialog is made, and cleared before the checks that follow so that
    // a failing one does not leave it to the next row.
    qunsetenv(env.constData());
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    // Over the window below its status bar, at its size, and on top.
    QCOMPARE(dialog->window(), f.window.get());
    // The top 20 points stay free for the status bar; on a window of 320 x 480 the dialog is 320 x
    // 460.
    QCOMPARE(dialog->geometry(), f.window->rect().adjusted(0, 20, 0, 0));
    // A child widget does not paint its background by default, and the scan screen would show
    // through.
    QVERIFY(dialog->autoFillBackground());
    QCOMPARE(f.window->statusBarStyle(), AppWindow::StatusBarStyle::Default);
    QCOMPARE(f.window->childAt(f.window->rect().center())->window(), f.window.get());
    // childAt() gives the topmost widget at a point. Near the lower edge that must be a part of
    // the dialog and not a button of the scan screen beneath.
    QVERIFY(dialog->isAncestorOf(f.window->childAt(QPoint(f.window->width() / 2, f.window->height() - 12))));
    // Qt's own texts in Chinese.
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    // The beginning is enough, since a button's text may carry a shortcut after the word.
    QVERIFY2(buttons->button(QDialogButtonBox::Cancel)->text().startsWith(QStringLiteral("取消")),
        qPrintable(buttons->button(QDialogButtonBox::Cancel)->text()));
    QVERIFY2(buttons->button(QDialogButtonBox::Open)->text().startsWith(QStringLiteral("打开")),
        qPrintable(buttons->button(QDialogButtonBox::Open)->text()));

    if (!offered) {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        // Not every machine has a pictures folder; the dialog is then expected in the home folder.
        QCOMPARE(dialog->directory().absolutePath(),
            QDir(QFileInfo(pictures).isDir() ? pictures : QDir::homePath()).absolutePath());
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        // Awaited because the dialog may be deleted a little after it has closed.
        QTRY_VERIFY(!f.window->findChild<QFileDialog *>(QStringLiteral("pictureDialog")));
        // Light again: cancelling leads back to the scan screen, which is still up with its dark
        // ground.
        QCOMPARE(f.window->statusBarStyle(), AppWindow::StatusBarStyle::LightContent);
        QVERIFY(d.tokens.isEmpty());
        return;
    }
    QCOMPARE(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
    // The offered picture is selected from the start, so pressing "打开" with nothing else chosen
    // reads it.
    QCOMPARE(dialog->selectedFiles(), QStringList { QFileInfo(picture).absoluteFilePath() });
    QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
    QTRY_COMPARE(d.tokens, QStringList { QStringLiteral("ZemiroToken=from-dialog") });
    QTRY_VERIFY(!f.window->findChild<QFileDialog *>(QStringLiteral("pictureDialog")));
    // The code closed the scan screen: the screen beneath has its own dark status bar text.
    QTRY_VERIFY(!f.presenter->presentedViewController());
    QCOMPARE(f.window->statusBarStyle(), AppWindow::StatusBarStyle::Default);
}

void TestCompanionScan::pictureDialogFitsTheScreen_data()
{
    QTest::addColumn<QString>("profile");
    QTest::newRow("short phone") << "short-phone";
    QTest::newRow("phone") << "phone";
    QTest::newRow("tablet") << "tablet";
}

// Every part of the dialog a user needs lies inside the window, and the file-type box shows its
// whole text.
void TestCompanionScan::pictureDialogFitsTheScreen()
{
    // Run on all three profiles, since the short phone has the least height and both phones the
    // least width for the dialog's parts.
    QFETCH(QString, profile);
    ScanFixture f(profile);
    if (f.reader()->hasCamera())
        QSKIP("this machine has a camera");
    auto *button = f.reader()->findChild<QPushButton *>(QStringLiteral("readPictureButton"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    auto *dialog = f.window->findChild<QFileDialog *>(QStringLiteral("pictureDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->geometry(), f.window->frameRect().adjusted(0, 20, 0, 0));

    const QRect inside = dialog->rect();
    auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    QVERIFY(types->isVisible());
    QCOMPARE(types->currentText(), QStringLiteral("图片"));
    // The box sits in nested widgets, so its place is translated into the dialog's coordinates
    // before it is compared with the dialog's own rectangle.
    const QRect typesRect(types->mapTo(dialog, QPoint()), types->size());
    QVERIFY2(inside.contains(typesRect),
        qPrintable(QStringLiteral("%1,%2 %3x%4")
                       .arg(typesRect.x())
                       .arg(typesRect.y())
                       .arg(typesRect.width())
                       .arg(typesRect.height())));
    QStyleOptionComboBox option;
    // Takes over size, font and state of the box; the style works out the text field from these.
    option.initFrom(types);
    // The part of the box left for the text, without the arrow. Comparing with the full width
    // would miss a text that runs beneath the arrow.
    const QRect text
        = types->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, types);
    QVERIFY(types->fontMetrics().horizontalAdvance(types->currentText()) <= text.width());
    for (QAbstractButton *b : dialog->findChild<QDialogButtonBox *>()->buttons()) {
        const QRect r(b->mapTo(dialog, QPoint()), b->size());
        QVERIFY2(inside.contains(r), qPrintable(b->text()));
    }
    // Closes the dialog and waits until it is gone, so the fixture does not take down the window
    // with a dialog open in it.
    dialog->reject();
    QTRY_VERIFY(!f.window->findChild<QFileDialog *>(QStringLiteral("pictureDialog")));
}

void TestCompanionScan::renderStates_data()
{
    QTest::addColumn<QString>("profile");
    QTest::newRow("short-phone") << "short-phone";
    QTest::newRow("phone") << "phone";
    QTest::newRow("tablet") << "tablet";
}

// The scan screen over a camera picture holding a code, and with a plain text read.
void TestCompanionScan::renderStates()
{
    // Chiefly makes the pictures of the two states, one set per profile. The few checks make sure
    // that a state has been reached before it is saved.
    QFETCH(QString, profile);
    ScanFixture f(profile);
    // The text holds neither a token nor an address, so the screen stays open and shows it.
    const QImage frame = frameForReader(f.reader(), QStringLiteral("Kelvara 伴侣"));
    f.reader()->stop(); // show the frame without reading it first
    f.reader()->start();
    // Made after the restart, so a signal from before cannot be counted.
    QSignalSpy read(f.reader(), &CameraReaderView::readerViewDidReadSymbols);
    f.reader()->injectFrame(frame);
    QTRY_COMPARE(read.count(), 1);
    QCOMPARE(f.scan->scanResult()->text(), QStringLiteral("Kelvara 伴侣"));
    saveScreenshot(f.window.get(), QStringLiteral("scan-%1-text-read").arg(profile));
    // Starts the reader and the line again, which the second picture needs.
    QTest::mouseClick(f.scan->reScan(), Qt::LeftButton);
    // Caught half-way down a sweep, from a timer that runs inside the sweep's wait.
    bool shot = false;
    QTimer probe;
    probe.setInterval(20);
    connect(&probe, &QTimer::timeout, f.scan, [&] {
        // The line starts near y = 90, so beyond 150 it stands clear of its starting place. The
        // flag limits the test to one picture, although the probe keeps firing.
        if (!shot && f.scan->isSweeping() && f.scan->scanLine()->y() > 150) {
            saveScreenshot(f.window.get(), QStringLiteral("scan-%1-scanning").arg(profile));
            shot = true;
        }
    });
    probe.start();
    QTRY_VERIFY_WITH_TIMEOUT(shot, 5000);
}

KELVARA_UI_TEST_MAIN(TestCompanionScan)
#include "tst_companion_scan.moc"
