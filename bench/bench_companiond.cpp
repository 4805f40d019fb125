// kelvara-companion's costs, as root in network namespaces (tests/common/HotspotLab):
// - one tick's counter read for N admitted devices (NftGate::read: nft's JSON listing, parsed and
//   matched) against a bare run of the same nft listing, output unread;
// - the service's CPU per hour (its own and its nft children's) with 1, 10 and 50 simulated
//   phones polling once a second, each with an address of its own on the hotspot.
//
//   bench_companiond [--cpu-window=SECONDS] [google benchmark options]

#include "common/HotspotLab.h"
#include "common/TestSupport.h"
#include "companiond/NftGate.h"
#include "link/CompanionResponder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTimer>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The parent process builds one network lab and runs two timed benchmarks inside its PC namespace.
// It then samples CPU time around fixed windows, first of a running companion service, then of
// bare nft listings made by this process. The phones are one extra run of this same executable,
// started in a phone namespace with a special first argument and the login token read from the
// service's output. The benchmarks reach the lab through a global pointer, so it must be set
// before they run.
const QString kCompanion = QStringLiteral(KELVARA_BINARY_DIR "/companiond/kelvara-companion");
constexpr const char *kClientsArg = "--clients";

HotspotLab *g_lab = nullptr;

QString simulatedAddress(int i)
{
    return QStringLiteral("10.77.0.%1").arg(10 + i);
}

// Child side: n phones, each linking and logging in with the token, then polling every second.
int runClients(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = QString::fromLatin1(argv[2]).toInt();
    const QString token = QString::fromLatin1(argv[3]);
    struct Phone {
        QUdpSocket *socket = nullptr;
        bool loggedIn = false;
        quint16 a = 0;
    };
    // Sized once and never resized: each socket's handler keeps a reference to its element.
    std::vector<Phone> phones(static_cast<size_t>(n));
    const QHostAddress server(QStringLiteral("10.77.0.1"));
    int answered = 0;
    for (int i = 0; i < n; ++i) {
        Phone &p = phones[size_t(i)];
        p.socket = new QUdpSocket(&app);
        if (!p.socket->bind(QHostAddress(simulatedAddress(i)), 0))
            return 1;
        // The index is captured by value because the loop variable is gone by the time answers
        // arrive; the other captures live until app.exec() returns.
        QObject::connect(p.socket, &QUdpSocket::readyRead, &app, [&p, &token, &server, &answered, i] {
            while (p.socket->hasPendingDatagrams()) {
                const QByteArray d = p.socket->receiveDatagram().data();
                const auto h = LinkDatagram::readHeader(d);
                const auto text = h ? LinkDatagram::payloadText(d, *h) : std::nullopt;
                if (!text)
                    continue;
                // A poll takes two exchanges: the link answer carries a value that must go into
                // the header of the next request, which is a login until one has succeeded and a
                // traffic query after that.
                if (h->type == LinkDatagram::AckLink) {
                    const auto pValue = quint16(LinkDatagram::readInt32(LinkDatagram::getValueFromSection(*text)));
                    const QString ip = simulatedAddress(i);
                    const QByteArray request = p.loggedIn
                        ? LinkDatagram::build(pValue, LinkDatagram::ReqOcts, QStringLiteral("IP=") + ip)
                        : LinkDatagram::build(pValue, LinkDatagram::ReqLogin,
                            QStringLiteral("IP=%1&ID=sim-%2&DEV_NAME=sim&DEV_TYPE=2&TOKEN=%3")
                                .arg(ip)
                                .arg(i)
                                .arg(token));
                    p.socket->writeDatagram(request, server, 3000);
                } else if (h->type == LinkDatagram::AckAuth) {
                    // Any other result clears the flag, so the phone's next poll tries to log in
                    // again.
                    p.loggedIn = text->startsWith(QLatin1String("RES=1"));
                } else if (h->type == LinkDatagram::AckOcts) {
                    // One counter for all phones together.
                    ++answered;
                }
            }
        });
    }
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        for (Phone &p : phones) {
            // Runs from 1 to 60000 and back to 1, never 0: 59999 gives 60000, and 60000 gives 1 +
            // 0.
            p.a = quint16(1 + (p.a % 60000));
            p.socket->writeDatagram(
                LinkDatagram::build(0, LinkDatagram::ReqLink, QStringLiteral("A=%1").arg(p.a)), server, 3000);
        }
    });
    poll.start(1000);
    // The answers seen so far, once a second, for the parent to check that polls are answered.
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, &app, [&] {
        std::printf("answered %d\n", answered);
        // Stdout is a pipe here and so fully buffered; without the flush the parent would not see
        // the lines in time.
        std::fflush(stdout);
    });
    report.start(1000);
    return app.exec();
}

// Lets the event loop run (child output is read) for a while.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString fakeMac(int i)
{
    // The low 16 bits of i fill the last two octets, so 10 ends in 00:0a and 300 in 01:2c. A first
    // octet of 02 marks a locally administered unicast address.
    return QStringLiteral("02:00:00:00:%1:%2")
        .arg((i >> 8) & 0xff, 2, 16, QLatin1Char('0'))
        .arg(i & 0xff, 2, 16, QLatin1Char('0'));
}

void BM_GateRead(benchmark::State &state)
{
    HotspotLab::ThreadIn pc(g_lab->pc());
    if (!pc.entered()) {
        state.SkipWithError("cannot enter the PC namespace");
        return;
    }
    NftGate gate({ QString::fromLatin1(HotspotLab::kHotspot), QString::fromLatin1(HotspotLab::kUplink) });
    QString error;
    if (!gate.open(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    for (int i = 0; i < state.range(0); ++i)
        gate.admit(fakeMac(i), QStringLiteral("10.78.%1.%2").arg(i / 200).arg(i % 200 + 1), &error);
    for (auto _ : state) {
        const auto counts = gate.read(&error);
        if (!counts || counts->size() != state.range(0))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(counts);
    }
    gate.close(&error);
}
// Wall time, because most of the work happens in the nft child, which this thread's CPU time does
// not include.
BENCHMARK(BM_GateRead)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareNftList(benchmark::State &state)
{
    HotspotLab::ThreadIn pc(g_lab->pc());
    NftGate gate({ QString::fromLatin1(HotspotLab::kHotspot), QString::fromLatin1(HotspotLab::kUplink) });
    QString error;
    // The namespace is checked first, so the gate is never opened when the thread is still outside
    // the PC's namespace.
    if (!pc.entered() || !gate.open(&error)) {
        state.SkipWithError("cannot make the table");
        return;
    }
    for (int i = 0; i < state.range(0); ++i)
        gate.admit(fakeMac(i), QStringLiteral("10.78.%1.%2").arg(i / 200).arg(i % 200 + 1), &error);
    const QStringList arguments = NftGate::listArguments(QStringLiteral("kelvara"));
    for (auto _ : state) {
        QProcess nft;
        nft.start(gate.program(), arguments);
        // Waiting also drains nft's output into QProcess's buffer, so nft cannot stall on a full
        // pipe; nothing parses it.
        nft.waitForFinished();
        benchmark::DoNotOptimize(nft.exitCode());
    }
    gate.close(&error);
}
BENCHMARK(BM_BareNftList)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// utime + stime of the process and of its waited-for children (the nft runs), in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The name in parentheses may itself hold spaces or brackets, so splitting starts after the
    // last one. Field k then sits at f[k - 3]: utime (14) is f[11] and cstime (17) is f[14], hence
    // the size check.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3, utime 14, stime 15, cutime 16, cstime 17.
    return f.size() > 14 ? f[11].toLongLong() + f[12].toLongLong() + f[13].toLongLong() + f[14].toLongLong() : -1;
}

double rusageSeconds()
{
    double total = 0;
    // RUSAGE_CHILDREN counts only children that have ended and been waited for, which is why each
    // listing is waited for inside its tick.
    for (const int who : { RUSAGE_SELF, RUSAGE_CHILDREN }) {
        struct rusage u = {};
        ::getrusage(who, &u);
        total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

// The bare baseline of the CPU rows: the same listing of a table of n devices once a second, by a
// process that does nothing else.
void bareCpuPerHour(int windowSeconds, int n)
{
    HotspotLab::ThreadIn pc(g_lab->pc());
    NftGate gate({ QString::fromLatin1(HotspotLab::kHotspot), QString::fromLatin1(HotspotLab::kUplink) });
    QString error;
    if (!pc.entered() || !gate.open(&error))
        return;
    for (int i = 0; i < n; ++i)
        gate.admit(fakeMac(i), QStringLiteral("10.78.%1.%2").arg(i / 200).arg(i % 200 + 1), &error);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&gate] {
        QProcess nft;
        nft.start(gate.program(), NftGate::listArguments(QStringLiteral("kelvara")));
        nft.waitForFinished();
    });
    // Taken after the admits, so that filling the table is not counted.
    const double before = rusageSeconds();
    tick.start(1000);
    // The event loop run here is also what fires the tick timer.
    spin(windowSeconds * 1000);
    // Stopped before the gate is closed, so no listing runs after that.
    tick.stop();
    const double seconds = rusageSeconds() - before;
    gate.close(&error);
    // Scaled from the window to an hour: 0.30 s in a 60 s window prints as 18.00 s/h.
    std::printf("  bare listing, %2d devices: %.2f s/h (%.2f s in %d s)\n", n, seconds * 3600.0 / windowSeconds,
        seconds, windowSeconds);
    std::fflush(stdout);
}

void cpuPerHour(int windowSeconds)
{
    std::printf("\nCPU per hour of kelvara-companion (own + nft children), %d s windows:\n", windowSeconds);
    for (const int n : { 1, 10, 50 }) {
        // Later rounds add the addresses of earlier rounds again; the result of the call is not
        // looked at.
        for (int i = 0; i < n; ++i)
            HotspotLab::ip(g_lab->phone(0),
                { QStringLiteral("addr"), QStringLiteral("add"), simulatedAddress(i) + QStringLiteral("/24"),
                    QStringLiteral("dev"), QStringLiteral("eth0") });
        QTemporaryDir state;
        QProcess service;
        testsupport::tieToTest(service);
        // "ip netns exec" replaces itself with the command it runs, so service.processId() is the
        // companion's own pid, as cpuTicks and the final signal need.
        service.start(QStringLiteral("ip"),
            { QStringLiteral("netns"), QStringLiteral("exec"), g_lab->pc(), kCompanion, QStringLiteral("--hotspot-if"),
                QString::fromLatin1(HotspotLab::kHotspot), QStringLiteral("--uplink"),
                QString::fromLatin1(HotspotLab::kUplink), QStringLiteral("--state-dir"), state.path(),
                QStringLiteral("--qr-png"), state.filePath(QStringLiteral("t.png")) });
        QByteArray out;
        // Ends as soon as the token's label is seen, or when no output comes for 10 s or the
        // service exits.
        while (!out.contains("token ") && service.waitForReadyRead(10000))
            out += service.readAllStandardOutput();
        const qsizetype at = out.indexOf("token ");
        // Skips the six characters of the label and stops at the line's end: for "token abc" with
        // the newline at 9, the length is 9 - 0 - 6 = 3.
        const QString token = QString::fromLatin1(out.mid(at + 6, out.indexOf('\n', at) - at - 6));
        QProcess clients;
        testsupport::tieToTest(clients);
        clients.start(QStringLiteral("ip"),
            { QStringLiteral("netns"), QStringLiteral("exec"), g_lab->phone(0), QCoreApplication::applicationFilePath(),
                QString::fromLatin1(kClientsArg), QString::number(n), token });
        // Settle: every phone logged in and polling.
        spin(3000);
        // Drops the reports printed so far. The counter runs on, so the total shown later still
        // includes answers from the settling time.
        clients.readAllStandardOutput();
        const qint64 before = cpuTicks(service.processId());
        spin(windowSeconds * 1000);
        const qint64 after = cpuTicks(service.processId());
        // Slightly longer than the phones' report interval, so a report from after the window can
        // arrive. The CPU samples are already taken.
        spin(1100);
        const QByteArray report = clients.readAllStandardOutput();
        const qsizetype last = report.lastIndexOf("answered ");
        // Reads the number from the last report only, as each one holds the running total; with no
        // report it is 0.
        const long answered = last < 0 ? 0 : report.mid(last + 9).trimmed().split('\n').first().toLong();
        // With 100 ticks per second, 42 ticks are 0.42 s.
        const double seconds = double(after - before) / double(::sysconf(_SC_CLK_TCK));
        std::printf("  %2d phones: %.2f s/h (%.2f s in %d s), %ld traffic answers in all\n", n,
            seconds * 3600.0 / windowSeconds, seconds, windowSeconds, answered);
        std::fflush(stdout);
        clients.kill();
        clients.waitForFinished();
        ::kill(pid_t(service.processId()), SIGTERM);
        // The next round starts another service in the same namespace, polled on the same port, so
        // this one should have ended first.
        service.waitForFinished();
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Checked before anything else, so a child that only simulates phones never builds a lab. Four
    // arguments guarantee that the count and the token are there.
    if (argc >= 4 && qstrcmp(argv[1], kClientsArg) == 0)
        return runClients(argc, argv);
    QCoreApplication app(argc, argv);
    int window = 60;
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        // Our own option is kept out of the list for Google Benchmark, while argv[0] stays in it.
        // Values below 5, and text that is not a number (read as 0), give 5 seconds.
        if (qstrncmp(argv[i], "--cpu-window=", 13) == 0)
            window = std::max(5, QByteArray(argv[i] + 13).toInt());
        else
            rest.push_back(argv[i]);
    }
    int restCount = int(rest.size());
    const QString reason = HotspotLab::skipReason();
    if (!reason.isEmpty()) {
        std::fprintf(stderr, "bench_companiond: %s\n", qPrintable(reason));
        // A machine that cannot host the lab counts as skipped, not failed; a lab that fails to
        // build returns 1.
        return 0;
    }
    HotspotLab lab;
    QString error;
    if (!lab.build(&error)) {
        std::fprintf(stderr, "bench_companiond: %s\n", qPrintable(error));
        return 1;
    }
    g_lab = &lab;
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    // These rows are not registered benchmarks, so a benchmark filter does not leave them out.
    // With the default window the three service rounds and two bare ones take over five minutes.
    cpuPerHour(window);
    for (const int n : { 1, 50 })
        bareCpuPerHour(window, n);
    return 0;
}
