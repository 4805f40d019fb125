// Portal mode on screen: the tap on login until the online page is shown, against the two bare
// portal exchanges to the same loopback peer in the same run; and the cost of one online-time tick.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <memory>

#include "app/Bootstrap.h"
#include "common/PortalPeer.h"
#include "common/Sandbox.h"
#include "platform/core/AppConfig.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ViewController.h"
#include "portal/NetAction.h"
#include "portal/UserInfo.h"
#include "portal/ui/OvHomePageForIphoneViewController.h"
#include "portal/ui/OvViewController.h"

#include "PaintWatch.h"

namespace {

const QString kAccount = QStringLiteral("13300000000");
const QString kPassword = QStringLiteral("secret");

struct Fixture {
    PortalPeer peer;
    std::unique_ptr<Sandbox> sandbox;
    std::unique_ptr<AppWindow> window;
    ViewController *root = nullptr;
    OvViewController *login = nullptr;
    bool ok = false;

    Fixture()
    {
        if (!peer.start({ QStringLiteral("--account"), kAccount + QLatin1Char(':') + kPassword })) {
            std::fprintf(stderr, "portal peer: %s\n", qPrintable(peer.errorString()));
            return;
        }
        peer.configureApp();
        AppConfig::instance().set(QStringLiteral("device/wifiInterface"), QStringLiteral("lo"));
        AppConfig::instance().set(QStringLiteral("carrier/pageHost"), QStringLiteral("127.0.0.1:9"));
        sandbox = std::make_unique<Sandbox>();
        window = std::make_unique<AppWindow>();
        root = new ViewController;
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        login = new OvViewController;
        root->presentViewController(login, false);
        login->accountTextField()->setText(kAccount);
        login->passwordTextField()->setText(kPassword);
        ok = QTest::qWaitForWindowExposed(window.get());
    }
};

// Made in main() and destroyed there, before the application object and with the peer stopped.
Fixture *g_fixture = nullptr;

// The fixture, or null (the benchmark marked skipped) when the peer did not start.
Fixture *readyFixture(benchmark::State &state)
{
    if (!g_fixture->ok) {
        state.SkipWithError("no portal peer");
        return nullptr;
    }
    return g_fixture;
}

// Runs the event loop until done() or 10 s; false on time-out.
template <typename Done> bool spin(Done done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The tap on login until the online page has been painted.
void BM_TapLoginToOnlinePage(benchmark::State &state)
{
    Fixture *ready = readyFixture(state);
    if (!ready)
        return;
    Fixture &f = *ready;
    PaintWatchFor<PaintedOfType<OvHomePageForIphoneViewController>> watch; // any instance
    qApp->installEventFilter(&watch);
    for (auto _ : state) {
        watch.painted = false;
        QTest::mouseClick(f.login->loginButton(), Qt::LeftButton);
        if (!spin([&] {
                return qobject_cast<OvHomePageForIphoneViewController *>(f.login->presentedViewController())
                    && watch.painted;
            })) {
            state.SkipWithError("the online page did not show");
            return;
        }
        state.PauseTiming();
        // Let the presentation's animation and the repaints it causes finish outside the
        // measured span, then go back to the login screen and let that settle as well.
        settle(400);
        ViewController *page = f.login->presentedViewController();
        f.login->dismissViewControllerAnimated(false);
        delete page;
        settle(100);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TapLoginToOnlinePage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// The online query, then the login, as the login screen runs them; false when they did not end.
bool runBareExchanges()
{
    bool done = false;
    NetAction::onLineRequest({ { QStringLiteral("wlanuserip"), QStringLiteral("127.0.0.1") },
                                 { QStringLiteral("acname"), QStringLiteral("BPSS_BRAS_1") } },
        [&](const OvResult &) {
            NetAction::login({ { QStringLiteral("username"), kAccount },
                                 { QStringLiteral("password"), NetAction::loginPasswordField(kPassword) } },
                [&](const OvResult &) { done = true; });
        });
    return spin([&] { return done; });
}

// The two exchanges, with pauseMs of the app idling (untimed) after each pair.
void barePortalExchanges(benchmark::State &state, int pauseMs)
{
    if (!readyFixture(state))
        return;
    for (auto _ : state) {
        if (!runBareExchanges()) {
            state.SkipWithError("the exchanges did not end");
            return;
        }
        if (pauseMs > 0) {
            state.PauseTiming();
            settle(pauseMs);
            state.ResumeTiming();
        }
    }
}

void BM_BarePortalExchanges(benchmark::State &state)
{
    barePortalExchanges(state, 0);
}
BENCHMARK(BM_BarePortalExchanges)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same two exchanges with the tap's rhythm: half a second of the app idling (untimed) before
// each pair, as the tap waits for the page's animation and the way back. Back to back, the peer
// and the network thread stay hot; after a pause the first exchange alone costs 1-2 ms more on
// this machine, which the tap pays as well. This is the figure the tap is held against.
void BM_BarePortalExchangesAfterPause(benchmark::State &state)
{
    barePortalExchanges(state, 500);
}
BENCHMARK(BM_BarePortalExchangesAfterPause)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// The unavoidable work of the tap: the same two exchanges after the same pause, then one paint of
// the window showing the online page (built and shown beforehand, untimed).
void BM_BareExchangesAndOnlinePagePaintAfterPause(benchmark::State &state)
{
    Fixture *ready = readyFixture(state);
    if (!ready)
        return;
    Fixture &f = *ready;
    UserInfo::shareUserInfo().setStartTime(QDateTime::currentMSecsSinceEpoch() / 1000.0);
    auto *page = new OvHomePageForIphoneViewController;
    f.login->presentViewController(page, false);
    settle(400);
    for (auto _ : state) {
        state.PauseTiming();
        settle(500);
        state.ResumeTiming();
        if (!runBareExchanges()) {
            state.SkipWithError("the exchanges did not end");
            break;
        }
        f.window->repaint();
    }
    f.login->dismissViewControllerAnimated(false);
    delete page;
    settle(100);
}
BENCHMARK(BM_BareExchangesAndOnlinePagePaintAfterPause)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// What the login screen does once it has appeared, ahead of any tap: build the next online page
// (form, layout, web panel, style polish; with the engine already loaded, the engine's view). The
// tap above no longer pays for this; it is paid here, while the user types.
void BM_PrepareOnlinePage(benchmark::State &state)
{
    Fixture *ready = readyFixture(state);
    if (!ready)
        return;
    Fixture &f = *ready;
    for (auto _ : state) {
        auto *page = new OvHomePageForIphoneViewController(f.window.get());
        page->hide();
        page->lower();
        page->setGeometry(f.window->rect());
        page->prepareView();
        state.PauseTiming();
        delete page;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PrepareOnlinePage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// One tick of the online page's clock: the time computed, the label set and painted.
void BM_OnlineTimeTick(benchmark::State &state)
{
    Fixture *ready = readyFixture(state);
    if (!ready)
        return;
    Fixture &f = *ready;
    UserInfo::shareUserInfo().setStartTime(QDateTime::currentMSecsSinceEpoch() / 1000.0 - 3725);
    auto *page = new OvHomePageForIphoneViewController;
    f.login->presentViewController(page, false);
    QLabel *label = page->showTimeInfoLabel();
    settle(400);
    PaintWatch watch;
    label->installEventFilter(&watch);
    for (auto _ : state) {
        watch.painted = false;
        page->countTime();
        // The text changes once a second, so every real tick has the label repainted; the loop
        // ticks faster than that and marks it itself. The repaint is the window's own, in its
        // event loop, with whatever else it paints along.
        label->update();
        if (!spin([&] { return watch.painted; })) {
            state.SkipWithError("the label was not painted");
            break;
        }
    }
    f.login->dismissViewControllerAnimated(false);
    delete page;
}
BENCHMARK(BM_OnlineTimeTick)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One frame of the login screen on this platform: the unit of the UI's share in the tap above
// (the HUD's first show costs about one; the button's press and release repaint parts of one).
void BM_LoginScreenFrame(benchmark::State &state)
{
    Fixture *ready = readyFixture(state);
    if (!ready)
        return;
    Fixture &f = *ready;
    for (auto _ : state)
        f.window->repaint();
}
BENCHMARK(BM_LoginScreenFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8());
    QApplication app(argc, argv);
    Bootstrap::setUpScreens(); // as the app draws its screens
    benchmark::Initialize(&argc, argv);
    {
        Fixture f;
        g_fixture = &f;
        benchmark::RunSpecifiedBenchmarks();
        g_fixture = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
