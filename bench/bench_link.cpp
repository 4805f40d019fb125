// Companion link costs: one poll's codec work (query built, answer read) against bare 3DES of the
// same texts, a full traffic exchange against the peer
// against two bare UDP round trips, and the client's CPU per poll tick.

#include "common/CompanionPeer.h"
#include "link/LinkDatagram.h"
#include "link/ZemiroClient.h"
#include "platform/core/AppConfig.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <thread>

namespace {

// Encrypted in the bare 3DES run; it is 17 bytes, which padding brings to 24.
const QString kOctsQuery = QStringLiteral("IP=192.168.137.23");
// The two figures add up to 65500, the amount each answered poll must add to the sink's total. The
// text is 38 bytes, or 40 once padded.
const QString kOcts = QStringLiteral("SS_OCTETS_UP=1500&SS_OCTETS_DOWN=64000");

class Sink final : public ZemiroClientDelegate
{
public:
    // Sums both directions over a whole run, so one comparison at the end shows whether each poll
    // was answered.
    qint64 total = 0;
    // Stays empty in the codec run, where only the total matters; calling an empty std::function
    // throws, hence the tests before each call.
    std::function<void(const QString &)> onEvent;
    void didLinked4GetOcts() override
    {
        if (onEvent)
            onEvent(QStringLiteral("linked"));
    }
    void didOctsUpdate(qint64 up, qint64 down) override
    {
        total += up + down;
        if (onEvent)
            onEvent(QStringLiteral("octs"));
    }
};

// One poll's codec work once linked: the traffic query built (and handed to a socket that sends
// nothing) and its answer read and counted. An answer counts only while its query is awaited, so
// each iteration sends the query first.
void BM_LinkCodec(benchmark::State &state)
{
    ZemiroClient client(QStringLiteral("张三的iPhone"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), 2);
    Sink sink;
    client.setDelegate(&sink);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setIp(QStringLiteral("192.168.137.23"));
    client.setPort(0); // nothing is sent
    client.link4GetOcts();
    QCoreApplication::processEvents();
    const QString from = QStringLiteral("127.0.0.1");
    client.handleDatagram(
        LinkDatagram::build(client.randomClient(), LinkDatagram::AckLink, QStringLiteral("P=4464")), from, 0);
    const QByteArray answer = LinkDatagram::build(client.randomClient(), LinkDatagram::AckOcts, kOcts);
    for (auto _ : state) {
        client.sendGetOcts();
        client.handleDatagram(answer, from, 0);
    }
    if (sink.total != qint64(state.iterations()) * 65500)
        state.SkipWithError("answers not read");
}
BENCHMARK(BM_LinkCodec);

// One complete 3DES-CBC pass, with the context created and freed inside it, so that cost is part
// of the timing. OpenSSL gets bare pointers without lengths: key must hold at least 24 bytes and
// iv at least 8.
QByteArray evp(bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &in)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // Padding adds 1 to 8 bytes when encrypting, so one extra block is always enough room.
    QByteArray out(in.size() + 8, Qt::Uninitialized);
    int n = 0;
    int tail = 0;
    EVP_CipherInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
        reinterpret_cast<const unsigned char *>(iv.constData()), encrypt ? 1 : 0);
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
        reinterpret_cast<const unsigned char *>(in.constData()), static_cast<int>(in.size()));
    // The last block comes out only here and goes right behind the first n bytes. Encrypting 17
    // bytes gives n = 16 and tail = 8; decrypting the resulting 40-byte answer text gives n = 32
    // and tail = 6.
    EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n + tail);
    return out;
}

void BM_BareEvp3Des(benchmark::State &state)
{
    const QByteArray key = AppConfig::instance().companionKey();
    const QByteArray iv = AppConfig::instance().companionIv();
    const QByteArray query = kOctsQuery.toUtf8();
    // Encrypted ahead of the loop, so each iteration times one encryption and one decryption, as a
    // poll needs.
    const QByteArray octsCipher = evp(true, key, iv, kOcts.toUtf8());
    for (auto _ : state) {
        QByteArray c = evp(true, key, iv, query);
        QByteArray p = evp(false, key, iv, octsCipher);
        benchmark::DoNotOptimize(c.data());
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_BareEvp3Des);

// CPU time of all threads in this process; time spent asleep waiting for a datagram adds nothing.
double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// One poll tick as the companion screen runs it: link, traffic query, answer.
void BM_LinkTrafficExchange(benchmark::State &state)
{
    CompanionPeer peer;
    QString error;
    // The fixed figures make each answer worth 1500 + 64000 = 65500, which the check after the
    // loop depends on.
    if (!peer.start(
            { QStringLiteral("--quiet"), QStringLiteral("--fixed-octs"), QStringLiteral("1500,64000") }, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    ZemiroClient client(QStringLiteral("张三的iPhone"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), 2);
    Sink sink;
    client.setDelegate(&sink);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(peer.port());
    client.setIp(QStringLiteral("127.0.0.1"));

    // Log in once so the peer answers traffic queries.
    {
        // Drives the login by callbacks: the link answer triggers the login request, and either
        // its result or a time-out ends the loop, so exec() returns in both cases.
        struct Login final : ZemiroClientDelegate {
            ZemiroClient *c;
            QEventLoop *loop;
            void didLinked4Login() override { c->sendLoginRequest(); }
            void didLogin(qint32) override { loop->quit(); }
            void didTimeout(quint16) override { loop->quit(); }
        } login;
        QEventLoop loop;
        login.c = &client;
        login.loop = &loop;
        client.setDelegate(&login);
        client.link4Login();
        loop.exec();
        // The login delegate lives only in this block, so the client has to be pointed back at the
        // sink before it is destroyed.
        client.setDelegate(&sink);
    }

    QEventLoop loop;
    // Chains the two steps of a tick: the link answer sends the traffic query, and the traffic
    // answer ends the loop. One exec() is therefore one full tick.
    sink.onEvent = [&](const QString &e) {
        if (e == QLatin1String("linked"))
            client.sendGetOcts();
        else
            loop.quit();
    };
    QTimer guard; // a lost datagram must not hang the run
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Read after the login, which keeps its cost out of the per-tick figure.
    const double cpu0 = processCpuSeconds();
    for (auto _ : state) {
        // Restarting the timer gives each tick its own five seconds. A tick it cuts short adds
        // nothing to the total, so the check below reports it.
        guard.start(5000);
        client.link4GetOcts();
        loop.exec();
    }
    const double cpu = processCpuSeconds() - cpu0;
    const double perTick = cpu / double(state.iterations());
    state.counters["client_cpu_us_per_tick"] = perTick * 1e6;
    // Assumes one tick per second: 100 µs per tick comes to 0.36 s per hour.
    state.counters["client_cpu_s_per_hour"] = perTick * 3600.0;
    if (sink.total != qint64(state.iterations()) * 65500)
        state.SkipWithError("traffic answers missing");
}
// Most of a tick is spent waiting, so wall time rather than CPU time is what has to be reported.
BENCHMARK(BM_LinkTrafficExchange)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Two plain round trips with the same datagram sizes (24 -> 24, 36 -> 68) to an echo thread.
void BM_BareUdpRoundTrips(benchmark::State &state)
{
    const int echo = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int dev = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname then writes it back into addr, which
    // becomes the target of the sends below.
    addr.sin_port = 0;
    ::bind(echo, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(echo, reinterpret_cast<sockaddr *>(&addr), &len);
    std::atomic<bool> stop { false };
    std::thread peer([&] {
        char buf[2048];
        char reply[68] = {};
        while (!stop) {
            sockaddr_in from {};
            socklen_t fl = sizeof from;
            const ssize_t n = ::recvfrom(echo, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fl);
            // The flag is tested again after the blocking receive, because the datagram that wakes
            // the thread at the end must not be echoed.
            if (n <= 0 || stop)
                break;
            ::sendto(echo, reply, n == 24 ? 24 : 68, 0, reinterpret_cast<sockaddr *>(&from), fl);
        }
    });
    char out[36] = {};
    char in[128];
    for (auto _ : state) {
        ::sendto(dev, out, 24, 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::recv(dev, in, sizeof in, 0);
        ::sendto(dev, out, 36, 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::recv(dev, in, sizeof in, 0);
    }
    // Set before the one-byte datagram: the thread is normally blocked in recvfrom and looks at
    // the flag only once something arrives. In the reverse order it could echo that byte, block
    // again and leave join() waiting.
    stop = true;
    ::sendto(dev, out, 1, 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    // The thread uses the echo socket and this function's locals by reference, so it must end
    // before the sockets are closed.
    peer.join();
    ::close(echo);
    ::close(dev);
}
BENCHMARK(BM_BareUdpRoundTrips)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The event loops and timers in the benchmarks need an application object, so it is created
    // before they run.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
