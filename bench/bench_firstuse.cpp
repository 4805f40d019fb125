// What a user meets the first time in a process: the first tap on each mode, the first connect and
// the first login, and how long the main thread stays blocked after each tap. Every measurement
// runs in a fresh child process of this program (--child NAME), built as the app's main builds
// the app (process set-up, application, log, settings check, delegate, window, start screen), on the offscreen
// platform against the local peers; the parent starts the peers, runs the children and reports
// median and range. Each is measured with the web engine plugin in reach and without it (the
// program linked into a folder where only the other plugins are found).
//
// A child idles on the start screen, taps the mode's row, idles on the mode's first screen as a
// user reads it, then taps "连接" (companion) or the login button (portal) and idles again. A
// watcher thread posts an event to the main thread every 5 ms and records how long each took to
// be handled: the longest wait after a tap is the longest time the screen could not react.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/Bootstrap.h"
#include "app/ui/KelvaraApplication.h"
#include "app/ui/OvAppDelegate.h"
#include "app/ui/RootViewController.h"
#include "common/CompanionPeer.h"
#include "common/PortalPeer.h"
#include "companion/ui/RootView.h"
#include "platform/core/AppConfig.h"
#include "platform/core/AppLog.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ImageButton.h"
#include "platform/ui/TableView.h"
#include "portal/ui/OvHomePageForIphoneViewController.h"
#include "portal/ui/OvViewController.h"

#include "PaintWatch.h"

namespace {

const QString kAccount = QStringLiteral("13300000000");
const QString kPassword = QStringLiteral("bench-pw");
constexpr int kStartIdleMs = 1000; // on the start screen before the mode tap
constexpr int kModeIdleMs = 1500; // on the mode's first screen before the connect or login tap
constexpr int kAfterTapMs = 2500; // watched after that tap

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The main thread's longest wait for an event posted every 5 ms, since the last reset.
class BlockWatcher final : public QObject
{
public:
    BlockWatcher()
    {
        m_thread = std::thread([this] { run(); });
    }
    ~BlockWatcher() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void reset() { m_longestUs.store(0); }
    double longestMs() const { return m_longestUs.load() / 1000.0; }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            const auto posted = Clock::now();
            m_answered = false;
            QMetaObject::invokeMethod(
                this,
                [this, posted] {
                    const auto us
                        = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - posted).count();
                    long long seen = m_longestUs.load();
                    while (us > seen && !m_longestUs.compare_exchange_weak(seen, us)) { }
                    std::lock_guard l(m_mutex);
                    m_answered = true;
                    m_wake.notify_all();
                },
                Qt::QueuedConnection);
            m_wake.wait(lock, [this] { return m_answered || m_stop; });
            m_wake.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_stop; });
        }
    }

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_answered = false;
    bool m_stop = false;
    std::atomic<long long> m_longestUs { 0 };
};

// Runs the event loop until done() or the time-out; false on time-out.
template <typename F> bool spinUntil(F done, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// The app idling in its event loop, as between a user's taps.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void tapModeRow(RootViewController *root, int section)
{
    TableView *list = root->ModeList();
    QTest::mouseClick(list, Qt::LeftButton, {}, list->visualRect(section).center());
}

// The child: one run of the app, one mode, printing "key=value" figures in milliseconds.
int runChild(int argc, char **argv, const QString &mode)
{
    KelvaraApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvara"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kelvara"));
    AppLog::install(QStringLiteral("Kelvara"));
    if (!AppConfig::instance().isValid()) {
        std::fprintf(stderr, "settings: %s\n", qPrintable(AppConfig::instance().errorString()));
        return 1;
    }
    Bootstrap::setUpApp();
    OvAppDelegate delegate;
    delegate.applicationDidFinishLaunchingWithOptions();
    RootViewController *root = delegate.viewController();
    PaintWatch startPainted;
    root->installEventFilter(&startPainted);
    if (!spinUntil([&] { return startPainted.painted; }))
        return 2;
    root->removeEventFilter(&startPainted);

    BlockWatcher watcher;
    idle(kStartIdleMs);
    std::map<std::string, double> figures;
    // The start screen's idle second, in which the web engine is warmed.
    figures["start_block_ms"] = watcher.longestMs();

    const bool geometry = mode.startsWith(QLatin1String("geometry-"));
    const bool companion = mode.endsWith(QLatin1String("companion"));
    // Where the whole-process script clicks: centres in window coordinates.
    const auto centre = [&](const char *name, QWidget *w) {
        const QPoint c = w->mapTo(w->window(), w->rect().center());
        std::printf("%s=%d,%d\n", name, c.x(), c.y());
    };
    if (geometry) {
        TableView *list = root->ModeList();
        const QPoint row = list->mapTo(list->window(),
            list->visualRect(companion ? RootViewController::CompanionSection : RootViewController::PortalSection)
                .center());
        std::printf("mode_row=%d,%d\n", row.x(), row.y());
    }
    // The mode's row: until the first frame after the tap (the transition's first picture), and
    // until the mode's first screen has painted in place (after its transition).
    PaintWatchFor<WidgetPainted> firstFrame; // the first frame that answers a tap
    watcher.reset();
    auto tap = Clock::now();
    tapModeRow(root, companion ? RootViewController::CompanionSection : RootViewController::PortalSection);
    figures["mode_click_ms"] = msSince(tap); // the tap's own work: the mode's screens built
    app.installEventFilter(&firstFrame);
    if (!(companion ? static_cast<QWidget *>(root->companionView()) : root->dorvikView()))
        return 3;
    if (!spinUntil([&] { return firstFrame.painted; }))
        return 4;
    figures["mode_first_frame_ms"] = msSince(tap);
    app.removeEventFilter(&firstFrame);
    // In place: the transition over and what it uncovered painted.
    if (!spinUntil([&] { return !delegate.window()->isTransitioning(); }))
        return 4;
    QCoreApplication::processEvents();
    figures["mode_shown_ms"] = msSince(tap);
    idle(kModeIdleMs);
    figures["mode_block_ms"] = watcher.longestMs();
    if (geometry) {
        if (companion) {
            centre("connect", root->companionView()->connectButton());
        } else {
            centre("account", root->dorvikView()->accountTextField());
            centre("password", root->dorvikView()->passwordTextField());
            centre("login", root->dorvikView()->loginButton());
        }
        const QSize size = root->window()->size();
        std::printf("window=%d,%d\n", size.width(), size.height());
        std::fflush(stdout);
        return 0;
    }

    watcher.reset();
    if (companion) {
        RootView *r = root->companionView();
        PaintWatch connectedPainted;
        r->controllerConnected()->installEventFilter(&connectedPainted);
        tap = Clock::now();
        QTest::mouseClick(r->connectButton(), Qt::LeftButton);
        if (!spinUntil([&] { return r->gConnected() && connectedPainted.painted; }))
            return 5;
        figures["action_tap_ms"] = msSince(tap);
    } else {
        OvViewController *login = root->dorvikView();
        login->accountTextField()->setText(kAccount);
        login->passwordTextField()->setText(kPassword);
        PaintWatchFor<PaintedOfType<OvHomePageForIphoneViewController>> onlinePainted;
        app.installEventFilter(&onlinePainted);
        tap = Clock::now();
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        if (!spinUntil([&] {
                return qobject_cast<OvHomePageForIphoneViewController *>(login->presentedViewController())
                    && onlinePainted.painted;
            }))
            return 5;
        figures["action_tap_ms"] = msSince(tap);
        app.removeEventFilter(&onlinePainted);
    }
    idle(kAfterTapMs);
    figures["action_block_ms"] = watcher.longestMs();
    for (const auto &[key, value] : figures)
        std::printf("%s=%.2f\n", key.c_str(), value);
    std::fflush(stdout);
    return 0;
}

// ---- the parent ----

struct Environment {
    QTemporaryDir dir { QStringLiteral(KELVARA_BINARY_DIR "/firstuse-XXXXXX") };
    CompanionPeer companion;
    PortalPeer portal;
    QString settings;
    QString withoutEngine; // this program, linked where only the other plugins are found
    QString withoutEngineDir;
    bool ok = false;

    Environment()
    {
        QString error;
        if (!dir.isValid() || !companion.start({ QStringLiteral("--quiet") }, &error)
            || !portal.start({ QStringLiteral("--account"), kAccount + QLatin1Char(':') + kPassword })) {
            std::fprintf(stderr, "peers: %s %s\n", qPrintable(error), qPrintable(portal.errorString()));
            return;
        }
        settings = dir.filePath(QStringLiteral("settings.ini"));
        QFile ini(settings);
        if (!ini.open(QIODevice::WriteOnly))
            return;
        ini.write(QStringLiteral("[companion]\nhost=127.0.0.1\nport=%1\n"
                                 "[portal]\nhost=127.0.0.1\nport=%2\n[update]\nhost=127.0.0.1\nport=%2\n"
                                 "[device]\nwifiInterface=lo\n"
                                 "[probe]\nhost=127.0.0.1\n[carrier]\npageHost=127.0.0.1:9\n"
                                 "[banner]\nhost=127.0.0.1\n[search]\nhost=127.0.0.1\n")
                      .arg(companion.port())
                      .arg(portal.port())
                      .toUtf8());
        ini.close();
        // Without the engine: the program one level deeper (no plugins beside it), the other
        // plugins named by the plugin folder variable.
        QDir base(dir.path());
        base.mkpath(QStringLiteral("noengine/bin"));
        base.mkpath(QStringLiteral("noengine/plugins"));
        withoutEngineDir = base.filePath(QStringLiteral("noengine/plugins"));
        withoutEngine = base.filePath(QStringLiteral("noengine/bin/bench_firstuse"));
        const QDir plugins(QStringLiteral(KELVARA_BINARY_DIR "/plugins"));
        for (const QString &name : plugins.entryList({ QStringLiteral("lib*.so") }, QDir::Files)) {
            if (name.contains(QLatin1String("web")))
                continue;
            QFile::link(plugins.filePath(name), QDir(withoutEngineDir).filePath(name));
        }
        if (::link(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(),
                QFile::encodeName(withoutEngine).constData())
            != 0)
            QFile::copy(QCoreApplication::applicationFilePath(), withoutEngine);
        ok = true;
    }
};

Environment *g_env = nullptr;

// One child run in a fresh sandbox that a first start already set up; its figures, empty on failure.
std::map<std::string, double> runOnce(const QString &mode, bool engine)
{
    QTemporaryDir sandbox(QDir(g_env->dir.path()).filePath(QStringLiteral("sandbox-XXXXXX")));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KELVARA_SETTINGS"), g_env->settings);
    env.insert(QStringLiteral("KELVARA_SANDBOX"), sandbox.path());
    if (engine)
        env.remove(QStringLiteral("KELVARA_PLUGIN_DIR"));
    else
        env.insert(QStringLiteral("KELVARA_PLUGIN_DIR"), g_env->withoutEngineDir);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString program = engine ? QCoreApplication::applicationFilePath() : g_env->withoutEngine;
    std::map<std::string, double> figures;
    child.start(program, { QStringLiteral("--child"), mode });
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "child %s: exit %d\n", qPrintable(mode), child.exitCode());
        return figures;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            figures[line.left(eq).toStdString()] = line.mid(eq + 1).toDouble();
    }
    return figures;
}

void firstUse(benchmark::State &state, const char *mode, bool engine)
{
    if (!g_env->ok) {
        state.SkipWithError("no peers");
        return;
    }
    const int runs = int(state.range(0));
    std::map<std::string, std::vector<double>> all;
    for (auto _ : state) {
        for (int i = 0; i < runs; ++i) {
            const auto figures = runOnce(QString::fromLatin1(mode), engine);
            if (figures.empty()) {
                state.SkipWithError("a child did not finish");
                return;
            }
            for (const auto &[key, value] : figures)
                all[key].push_back(value);
        }
        auto &taps = all["action_tap_ms"];
        std::vector<double> sorted = taps;
        std::sort(sorted.begin(), sorted.end());
        state.SetIterationTime(sorted[sorted.size() / 2] / 1000.0);
    }
    for (auto &[key, values] : all) {
        std::sort(values.begin(), values.end());
        state.counters[key] = values[values.size() / 2];
        state.counters[key + "_min"] = values.front();
        state.counters[key + "_max"] = values.back();
    }
}

void BM_FirstConnect(benchmark::State &state)
{
    firstUse(state, "companion", true);
}
void BM_FirstConnectNoEngine(benchmark::State &state)
{
    firstUse(state, "companion", false);
}
void BM_FirstLogin(benchmark::State &state)
{
    firstUse(state, "portal", true);
}
void BM_FirstLoginNoEngine(benchmark::State &state)
{
    firstUse(state, "portal", false);
}
BENCHMARK(BM_FirstConnect)->Arg(7)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstConnectNoEngine)->Arg(7)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLogin)->Arg(7)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLoginNoEngine)->Arg(7)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--child")
            return runChild(argc, argv, QString::fromLocal8Bit(argv[i + 1]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        Environment env;
        g_env = &env;
        benchmark::RunSpecifiedBenchmarks();
        g_env = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
