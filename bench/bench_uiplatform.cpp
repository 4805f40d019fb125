// The UI platform layer: named images (first render and cached), stretchable drawing, a soft tip
// shown and taken down, one frame of the side-menu picture, and what the first web view costs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmapCache>

#include "platform/ui/AppWindow.h"
#include "platform/ui/Images.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/SideMenuContainer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace {

void BM_ImageFirstRender(benchmark::State &state)
{
    for (auto _ : state) {
        QPixmapCache::clear();
        benchmark::DoNotOptimize(Images::pixmap(QStringLiteral("scanframe_iphone"), QSize(320, 568)));
    }
}
BENCHMARK(BM_ImageFirstRender)->Unit(benchmark::kMicrosecond);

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

void BM_SoftTipShowAndHide(benchmark::State &state)
{
    AppWindow window;
    window.show();
    for (auto _ : state) {
        ProgressHUD::showSoftTip(QStringLiteral("亲！你网络有问题"));
        ProgressHUD::hideAllHUDsForView(&window, false);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_SoftTipShowAndHide)->Unit(benchmark::kMicrosecond);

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

// Once per process: loading the engine plugin and making the first page.
void BM_FirstWebViewEngine(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        WebView view;
        view.loadRequest(QUrl(QStringLiteral("about:blank")));
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        state.counters["engine"] = view.hasEngine() ? 1 : 0;
    }
}
BENCHMARK(BM_FirstWebViewEngine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
