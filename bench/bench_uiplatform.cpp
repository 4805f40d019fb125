// The UI platform layer: named images (first render and cached), stretchable drawing, a soft tip
// shown and taken down, one frame of the side-menu picture, and what the first web view costs.
// A first render and the first web view happen once per process: each of those is measured in
// fresh child processes of this program (--first NAME), one measurement per child.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QPixmapCache>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/Bootstrap.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Images.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/SideMenuContainer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace {

// Runs this program again with --first name, `runs` times, each a fresh process that prints the
// milliseconds of its one measurement; the median is the iteration time, the range goes to counters.
void firstInFreshProcesses(benchmark::State &state, const char *name, int runs)
{
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < runs; ++i) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(
                QCoreApplication::applicationFilePath(), { QStringLiteral("--first"), QString::fromLatin1(name) });
            if (!child.waitForFinished(60000) || child.exitCode() != 0) {
                state.SkipWithError("the child did not measure");
                return;
            }
            bool ok = false;
            const double value = QString::fromLatin1(child.readAllStandardOutput()).trimmed().toDouble(&ok);
            if (!ok) {
                state.SkipWithError("the child printed no figure");
                return;
            }
            ms.push_back(value);
        }
        std::sort(ms.begin(), ms.end());
        state.SetIterationTime(ms[ms.size() / 2] / 1000.0);
    }
    state.counters["min_ms"] = ms.front();
    state.counters["max_ms"] = ms.back();
    state.counters["runs"] = double(ms.size());
}

// The first picture of a named image in a process: the SVG read and parsed, then drawn.
void BM_ImageFirstRender(benchmark::State &state)
{
    firstInFreshProcesses(state, "image", 7);
}
BENCHMARK(BM_ImageFirstRender)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The picture drawn again at a size not yet drawn: the parsed drawing is kept, the cache is not.
void BM_ImageRenderAgain(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        QPixmapCache::clear();
        benchmark::DoNotOptimize(Images::pixmap(QStringLiteral("scanframe_iphone"), QSize(320, 568 + (++i % 2))));
    }
}
BENCHMARK(BM_ImageRenderAgain)->Unit(benchmark::kMicrosecond);

void BM_ImageCached(benchmark::State &state)
{
    Images::pixmap(QStringLiteral("scanframe_iphone"), QSize(320, 568));
    for (auto _ : state)
        benchmark::DoNotOptimize(Images::pixmap(QStringLiteral("scanframe_iphone"), QSize(320, 568)));
}
BENCHMARK(BM_ImageCached)->Unit(benchmark::kMicrosecond);

void BM_DrawStretchable(benchmark::State &state)
{
    QImage target(QSize(226, 40) * 2, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    for (auto _ : state) {
        QPainter p(&target);
        Images::drawStretchable(p, QRect(0, 0, 226, 40), QStringLiteral("scanline_iphone"), QMargins(6, 0, 10, 0));
    }
}
BENCHMARK(BM_DrawStretchable)->Unit(benchmark::kMicrosecond);

int liveSoftTips()
{
    int n = 0;
    for (QWidget *w : QApplication::allWidgets())
        n += qobject_cast<ProgressHUD *>(w) != nullptr;
    return n;
}

// A tip shown and taken down, then its deferred deletion run, as the event loop runs it after the
// hide: every repetition starts from the same window.
void BM_SoftTipShowAndHide(benchmark::State &state)
{
    AppWindow window;
    window.show();
    for (auto _ : state) {
        ProgressHUD::showSoftTip(QStringLiteral("亲！你网络有问题"));
        ProgressHUD::hideAllHUDsForView(&window, false);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["tips_alive"] = liveSoftTips();
}
BENCHMARK(BM_SoftTipShowAndHide)->Unit(benchmark::kMicrosecond);

// Tips as the app shows them: each one left to its own timed fade inside the running event loop,
// the next one shown once the last has gone. The counter is the number of tips still alive after
// the last fade (0: each freed its own).
void BM_SoftTipsFreedInEventLoop(benchmark::State &state)
{
    AppWindow window;
    window.makeKeyAndVisible();
    const int before = liveSoftTips();
    for (auto _ : state) {
        ProgressHUD::showSoftTip(QStringLiteral("亲！你网络有问题"));
        QElapsedTimer t;
        t.start();
        while (liveSoftTips() > before && t.elapsed() < 10000) {
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    state.counters["tips_alive"] = liveSoftTips() - before;
}
BENCHMARK(BM_SoftTipsFreedInEventLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SideMenuOpenAndClose(benchmark::State &state)
{
    AppWindow window;
    auto *menu = new SideMenuContainer(new ViewController, new ViewController, nullptr);
    menu->setAnimationDuration(0);
    menu->setContentViewShadowEnabled(true);
    window.setRootViewController(menu);
    window.makeKeyAndVisible();
    for (auto _ : state) {
        menu->presentLeftMenuViewController();
        QCoreApplication::processEvents();
        menu->hideMenuViewController();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_SideMenuOpenAndClose)->Unit(benchmark::kMicrosecond);

// The first web view of a process: the engine plugin loaded and the first page made.
void BM_FirstWebViewEngine(benchmark::State &state)
{
    firstInFreshProcesses(state, "webview", 5);
}
BENCHMARK(BM_FirstWebViewEngine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One measurement in this fresh process; prints its milliseconds. 0 on success.
int measureFirst(const QString &name)
{
    QElapsedTimer t;
    if (name == QLatin1String("image")) {
        t.start();
        const QPixmap pixmap = Images::pixmap(QStringLiteral("scanframe_iphone"), QSize(320, 568));
        const double ms = t.nsecsElapsed() / 1e6;
        if (pixmap.isNull())
            return 1;
        std::printf("%.3f\n", ms);
        return 0;
    }
    if (name == QLatin1String("webview")) {
        t.start();
        WebView view;
        view.loadRequest(QUrl(QStringLiteral("about:blank")));
        const double ms = t.nsecsElapsed() / 1e6;
        if (!view.hasEngine())
            return 1;
        std::printf("%.3f\n", ms);
        return 0;
    }
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QApplication app(argc, argv);
    Bootstrap::setUpScreens(); // as the app draws its screens
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--first")); at >= 0 && at + 1 < args.size())
        return measureFirst(args.at(at + 1));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
