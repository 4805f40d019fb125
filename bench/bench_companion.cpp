// Companion screen costs: tap on "连接" to the connected look against the loopback peer, next to
// the bare link + login exchange; one traffic poll against the peer on the main thread; decoding a
// camera frame through the reader's crop, next to a bare crop, grey copy and zbar scan of the
// same crop.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "app/Bootstrap.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"

#include <memory>
#include <zbar.h>

#include "../tests/ui/tst_companion_fixture.h"
#include "common/CompanionPeer.h"
#include "platform/ui/CameraReaderView.h"
#include "platform/ui/ImageButton.h"
#include "scan/ui/ScanView.h"

#include "PaintWatch.h"

using namespace companiontest;

namespace {

CompanionPeer *peer()
{
    static CompanionPeer *p = [] {
        auto *c = new CompanionPeer;
        QString error;
        if (!c->start({ QStringLiteral("--quiet") }, &error))
            qFatal("companion peer: %s", qPrintable(error));
        return c;
    }();
    return p;
}

// Runs the event loop until done() or two seconds passed; false on time-out. By default each
// pass processes events for up to 5 ms; onePassAtATime checks done() after every single pass.
template <typename F> bool spinUntil(F done, bool onePassAtATime = false)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 2000)
            return false;
        if (onePassAtATime)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Back to the disconnected look without a logout (untimed, between taps): the next tap runs
// the whole connect again.
void backToDisconnected(RootView *r, int settleMs)
{
    r->stopUpdateOcts();
    r->switchConnected(false);
    if (settleMs > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, settleMs);
    else
        QCoreApplication::processEvents();
}

void tapUntilConnected(benchmark::State &state, bool repaint)
{
    // Tip count past the first-use limit: the tip's own 8-second life is not part of a connect.
    CompanionScreen s(QStringLiteral("phone"), QStringLiteral("7.0"), 0, 6);
    s.usePort(peer()->port());
    RootView *r = s.root;
    s.window->setUpdatesEnabled(repaint);
    for (auto _ : state) {
        QTest::mouseClick(r->connectButton(), Qt::LeftButton);
        if (!spinUntil([r] { return r->gConnected(); })) {
            state.SkipWithError("no login answer");
            break;
        }
        state.PauseTiming();
        backToDisconnected(r, 0);
        state.ResumeTiming();
    }
}

void BM_TapConnectToConnectedLook(benchmark::State &state)
{
    tapUntilConnected(state, true);
}
BENCHMARK(BM_TapConnectToConnectedLook)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The same without painting: the controller's own share of the path.
void BM_TapConnectToConnectedLookNoRepaint(benchmark::State &state)
{
    tapUntilConnected(state, false);
}
BENCHMARK(BM_TapConnectToConnectedLookNoRepaint)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The two above stop once the event queue has gone idle (or 5 ms passed) after the login
// answer, so they also count what merely follows the connected look: the banner request (with
// the web engine built, its page load) and the first traffic poll. These stop when the window
// has painted the connected look, running the event loop one pass at a time.

// A user's tap comes after idle time: the main thread asleep in its event loop, the peer asleep
// in its receive. Back to back, both stay hot and every cache warm. The "after pause" benchmarks
// below put the same idle pause (untimed) before each tap and before each bare exchange; the tap
// is held against the bare exchange after the same pause.
constexpr int kIdlePauseMs = 500;

void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Taps until the connected look is painted, idling pauseMs (untimed) before each tap; the tip
// count is put back to tipsCount after each one, so every tap shows the tip or none.
void tapUntilPainted(benchmark::State &state, qint32 tipsCount, int pauseMs = 0)
{
    CompanionScreen s(QStringLiteral("phone"), QStringLiteral("7.0"), 0, tipsCount);
    s.usePort(peer()->port());
    RootView *r = s.root;
    PaintWatch watch;
    r->controllerConnected()->installEventFilter(&watch);
    for (auto _ : state) {
        if (pauseMs > 0) {
            state.PauseTiming();
            idle(pauseMs);
            state.ResumeTiming();
        }
        watch.painted = false;
        QTest::mouseClick(r->connectButton(), Qt::LeftButton);
        if (!spinUntil([r, &watch] { return r->gConnected() && watch.painted; }, true)) {
            state.SkipWithError("no connected look");
            break;
        }
        state.PauseTiming();
        backToDisconnected(r, 50);
        global_Datas::sharedData().updateTipsCount(tipsCount);
        state.ResumeTiming();
    }
}

// Past the first-use limit (the sixth connect on): no tip.
void BM_TapConnectToPaintedLook(benchmark::State &state)
{
    tapUntilPainted(state, 6);
}
BENCHMARK(BM_TapConnectToPaintedLook)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// One of the first connects: the tip is shown and its count written.
void BM_TapConnectToPaintedLookFirstUse(benchmark::State &state)
{
    tapUntilPainted(state, 0);
}
BENCHMARK(BM_TapConnectToPaintedLookFirstUse)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Where a tap's time goes: the press (the button repaints at once), the release (the click: Wi-Fi
// check, state animation, addresses, link request sent), the wait for the login answer (the
// exchange with the peer, the pressed and working looks painted meanwhile, the switch to
// connected) and the paint of the connected look. Counters in microseconds per tap.
void BM_TapConnectPhases(benchmark::State &state)
{
    CompanionScreen s(QStringLiteral("phone"), QStringLiteral("7.0"), 0, 6);
    s.usePort(peer()->port());
    RootView *r = s.root;
    PaintWatch watch;
    r->controllerConnected()->installEventFilter(&watch);
    double press = 0, release = 0, login = 0, paint = 0;
    int n = 0;
    for (auto _ : state) {
        watch.painted = false;
        QElapsedTimer t;
        t.start();
        QTest::mousePress(r->connectButton(), Qt::LeftButton);
        const qint64 a = t.nsecsElapsed();
        QTest::mouseRelease(r->connectButton(), Qt::LeftButton);
        const qint64 b = t.nsecsElapsed();
        if (!spinUntil([r] { return r->gConnected(); }, true)) {
            state.SkipWithError("no login answer");
            break;
        }
        const qint64 c = t.nsecsElapsed();
        if (!spinUntil([&watch] { return watch.painted; }, true)) {
            state.SkipWithError("no connected look");
            break;
        }
        const qint64 d = t.nsecsElapsed();
        press += a;
        release += b - a;
        login += c - b;
        paint += d - c;
        ++n;
        state.PauseTiming();
        backToDisconnected(r, 50);
        state.ResumeTiming();
    }
    if (n > 0) {
        state.counters["press_us"] = press / n / 1000;
        state.counters["release_us"] = release / n / 1000;
        state.counters["login_us"] = login / n / 1000;
        state.counters["paint_us"] = paint / n / 1000;
    }
}
BENCHMARK(BM_TapConnectPhases)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_TapConnectToPaintedLookAfterPause(benchmark::State &state)
{
    tapUntilPainted(state, 6, kIdlePauseMs);
}
BENCHMARK(BM_TapConnectToPaintedLookAfterPause)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(30);

// A bare ZemiroClient that runs link request and login, nothing else.
struct BareClient final : ZemiroClientDelegate {
    ZemiroClient client { QStringLiteral("Bench"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), 2 };
    bool done = false;
    BareClient()
    {
        client.setDelegate(this);
        client.setHost(QStringLiteral("127.0.0.1"));
        client.setIp(QStringLiteral("127.0.0.1"));
        client.setPort(peer()->port());
    }
    void didLinked4Login() override { client.sendLoginRequest(); }
    void didLogin(qint32) override { done = true; }
};

// Link request and login, idling pauseMs (untimed) before each; then (timed) whatever
// afterLogin does.
template <typename AfterLogin = decltype([] {})>
void bareLinkAndLogin(benchmark::State &state, int pauseMs = 0, AfterLogin afterLogin = {})
{
    BareClient bare;
    for (auto _ : state) {
        if (pauseMs > 0) {
            state.PauseTiming();
            idle(pauseMs);
            state.ResumeTiming();
        }
        bare.done = false;
        bare.client.link4Login();
        if (!spinUntil([&bare] { return bare.done; })) {
            state.SkipWithError("no login answer");
            break;
        }
        afterLogin();
    }
}

void BM_BareLinkAndLogin(benchmark::State &state)
{
    bareLinkAndLogin(state);
}
BENCHMARK(BM_BareLinkAndLogin)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The same exchange with the tap's rhythm: the idle pause (untimed) before each one.
void BM_BareLinkAndLoginAfterPause(benchmark::State &state)
{
    bareLinkAndLogin(state, kIdlePauseMs);
}
BENCHMARK(BM_BareLinkAndLoginAfterPause)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(30);

// The unavoidable work of the tap: the same exchange after the same pause, then one paint of the
// window showing the connected look (the screen switched to it beforehand, untimed).
void BM_BareLinkAndLoginAndConnectedPaintAfterPause(benchmark::State &state)
{
    CompanionScreen s(QStringLiteral("phone"), QStringLiteral("7.0"), 0, 6);
    RootView *r = s.root;
    r->switchConnected(true);
    r->stopUpdateOcts();
    idle(500); // the look settles (untimed)
    bareLinkAndLogin(state, kIdlePauseMs, [&s] { s.window->repaint(); });
}
BENCHMARK(BM_BareLinkAndLoginAndConnectedPaintAfterPause)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(30);

// One poll as the connected screen runs it every second, against the peer: the link request, the
// traffic query once linked, the answer's counters, the three labels set and the connected panel
// repainted. The screen is connected by a real tap first, so the client holds the peer's address
// and every tick sends its two datagrams; the screen's own timer is stopped and ticks are driven here.
void BM_PollTickMainThread(benchmark::State &state)
{
    CompanionScreen s(QStringLiteral("phone"), QStringLiteral("7.0"), quint64(3) << 30, 6);
    s.usePort(peer()->port());
    RootView *r = s.root;
    QTest::mouseClick(r->connectButton(), Qt::LeftButton);
    if (!spinUntil([r] { return r->gConnected() && r->linkTimes() >= 1; })) {
        state.SkipWithError("not connected");
        return;
    }
    r->updateOctsTimer()->stop();
    PaintWatch watch; // the connect time changes on every tick
    r->valueConnectTime()->installEventFilter(&watch);
    for (auto _ : state) {
        const qint32 before = r->linkTimes();
        watch.painted = false;
        r->updateOcts();
        if (!spinUntil([r, before, &watch] { return r->linkTimes() > before && watch.painted; }, true)) {
            state.SkipWithError("no traffic answer");
            break;
        }
    }
    state.counters["polls"] = r->linkTimes();
}
BENCHMARK(BM_PollTickMainThread)->Unit(benchmark::kMicrosecond);

QImage benchFrame()
{
    // The code under the phone crop of a 320 x 480 view, on a 640 x 480 camera frame.
    return frameWithCode(QStringLiteral("ZemiroToken=bench-5f3a9c"), QSize(640, 480), QRect(207, 80, 226, 226));
}

void BM_DecodeFrameThroughCrop(benchmark::State &state)
{
    const QImage frame = benchFrame();
    const QRectF crop = ScanView::getScanCrop(QRectF(47, 80, 226, 226), QRectF(0, 0, 320, 480));
    for (auto _ : state) {
        const QRect rect = CameraReaderView::frameRectForCrop(crop, frame.size(), QSize(320, 480));
        const QStringList texts = CameraReaderView::decodeImage(frame, rect);
        if (texts.isEmpty())
            state.SkipWithError("nothing decoded");
        benchmark::DoNotOptimize(texts);
    }
}
BENCHMARK(BM_DecodeFrameThroughCrop)->Unit(benchmark::kMicrosecond);

// The unavoidable work of the same decode: the same crop cut out of the frame, converted to grey,
// copied into the plane zbar reads and scanned.
void BM_DecodeBareCropGreyScan(benchmark::State &state)
{
    const QImage frame = benchFrame();
    const QRectF crop = ScanView::getScanCrop(QRectF(47, 80, 226, 226), QRectF(0, 0, 320, 480));
    const QRect rect = CameraReaderView::frameRectForCrop(crop, frame.size(), QSize(320, 480));
    zbar::ImageScanner scanner;
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
    for (auto _ : state) {
        const QImage grey = frame.copy(rect).convertToFormat(QImage::Format_Grayscale8);
        std::vector<unsigned char> plane(size_t(grey.width()) * size_t(grey.height()));
        for (int y = 0; y < grey.height(); ++y)
            std::copy(grey.constScanLine(y), grey.constScanLine(y) + grey.width(),
                plane.begin() + std::ptrdiff_t(y) * grey.width());
        zbar::Image image(unsigned(grey.width()), unsigned(grey.height()), "Y800", plane.data(), plane.size());
        const int n = scanner.scan(image);
        if (n <= 0)
            state.SkipWithError("nothing decoded");
        benchmark::DoNotOptimize(n);
    }
    state.counters["crop_px"] = rect.width() * rect.height();
}
BENCHMARK(BM_DecodeBareCropGreyScan)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Bootstrap::setUpScreens(); // as the app draws its screens
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete peer();
    return 0;
}
