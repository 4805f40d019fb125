// Start-up cost of the app against a minimal Qt Widgets program, both measured side by side as
// child processes on the offscreen platform (or the platform QT_QPA_PLATFORM names, e.g. xcb
// under Xvfb, where the GL libraries come into play): wall time from spawn to the child's "first frame"
// line (printed once its first screen has been painted), and the peak resident memory (VmHWM,
// through wait4's ru_maxrss) of a child that idles 500 ms on its first screen.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// KELVARA_BENCH_APP names another build of the program (an earlier commit's) for a before/after pair.
const std::string kApp
    = std::getenv("KELVARA_BENCH_APP") ? std::getenv("KELVARA_BENCH_APP") : KELVARA_BINARY_DIR "/app/Kelvara";
const std::string kMinimal = KELVARA_BINARY_DIR "/bench/minimal_window";

struct RunResult {
    double seconds = 0;
    long maxRssKiB = 0;
    bool ok = false;
};

// The app's settings and sandbox for the measured runs: loopback only, a fresh sandbox once (the
// statistics file then exists, as on every start after the first).
struct AppEnvironment {
    QTemporaryDir dir;
    std::string settings;
    std::string sandbox;
    AppEnvironment()
    {
        settings = dir.filePath(QStringLiteral("settings.ini")).toStdString();
        sandbox = dir.filePath(QStringLiteral("sandbox")).toStdString();
        QFile ini(QString::fromStdString(settings));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[update]\nhost=127.0.0.1\nport=9\n[portal]\nhost=127.0.0.1\nport=9\n[probe]\nhost=127.0.0.1\n");
    }
};

AppEnvironment &appEnvironment()
{
    static AppEnvironment env;
    return env;
}

RunResult runOnce(const std::string &program, int idleMs)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // a platform already chosen (xcb under Xvfb) stays
    setenv("KELVARA_SETTINGS", appEnvironment().settings.c_str(), 1);
    setenv("KELVARA_SANDBOX", appEnvironment().sandbox.c_str(), 1);
    const std::string delay = std::to_string(idleMs);
    std::vector<char *> argv = { const_cast<char *>(program.c_str()), const_cast<char *>("--quit-after-frame"),
        const_cast<char *>(delay.c_str()), nullptr };
    int out[2];
    if (pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    RunResult result;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return result;
    }
    // The first line the child prints marks its first frame.
    std::string line;
    char c = 0;
    bool sawFrame = false;
    while (read(out[0], &c, 1) == 1) {
        if (c == '\n') {
            if (line == "first frame") {
                sawFrame = true;
                break;
            }
            line.clear();
        } else {
            line += c;
        }
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    while (read(out[0], &c, 1) == 1) { }
    close(out[0]);
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    result.maxRssKiB = usage.ru_maxrss;
    result.ok = sawFrame && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Alternates the two programs so both see the same machine load; reports medians and ratios.
void measure(benchmark::State &state, int idleMs)
{
    const int rounds = static_cast<int>(state.range(0));
    std::vector<double> appTimes, minimalTimes, appRss, minimalRss;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const RunResult a = runOnce(kApp, idleMs);
            const RunResult m = runOnce(kMinimal, idleMs);
            if (!a.ok || !m.ok) {
                state.SkipWithError("a measured program did not run (build Kelvara and minimal_window)");
                return;
            }
            appTimes.push_back(a.seconds * 1000);
            minimalTimes.push_back(m.seconds * 1000);
            appRss.push_back(a.maxRssKiB / 1024.0);
            minimalRss.push_back(m.maxRssKiB / 1024.0);
        }
    }
    state.counters["app_ms"] = median(appTimes);
    state.counters["minimal_ms"] = median(minimalTimes);
    state.counters["time_ratio"] = median(appTimes) / median(minimalTimes);
    state.counters["app_MiB"] = median(appRss);
    state.counters["minimal_MiB"] = median(minimalRss);
    state.counters["memory_ratio"] = median(appRss) / median(minimalRss);
}

void BM_ColdStartToFirstFrame(benchmark::State &state)
{
    runOnce(kApp, 0); // creates the sandbox and the statistics file once
    measure(state, 0);
}

void BM_IdlePeakMemory(benchmark::State &state)
{
    measure(state, 500);
}

} // namespace

BENCHMARK(BM_ColdStartToFirstFrame)->Arg(15)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdlePeakMemory)->Arg(9)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
