// Portal exchanges: the online query plus login through NetAction against the local peer, beside
// two bare libcurl POSTs of the same bodies to the same peer and one bare durable
// write of the same settings file; the parse of a typical answer into the portal result dictionary
// beside a bare QXmlStreamReader pass; and the memory that an endless answer costs before it is
// cut off.

#include "common/FixedReachability.h"
#include "common/PortalPeer.h"
#include "common/Sandbox.h"

#include "platform/core/AppConfig.h"
#include "platform/core/UserDefaults.h"
#include "portal/NetAction.h"
#include "portal/OvBasicAction.h"
#include "portal/OvClient.h"
#include "portal/UserInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>

namespace {

PortalPeer *g_peer = nullptr;
const char kAccount[] = "13300000000";
const char kPassword[] = "bench-pw";

const QByteArray kTypicalAnswer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PortalResponse>\n"
                                  "  <ResponseCode>100</ResponseCode>\n"
                                  "  <LoginURL>http://127.0.0.1:8080/login.do</LoginURL>\n"
                                  "  <Uuid>c69f58953e2c32deba17990ca9d5a824</Uuid>\n"
                                  "  <UserIP>10.32.17.203</UserIP>\n"
                                  "  <AccessName>BPSS_BRAS_1</AccessName>\n"
                                  "</PortalResponse>\n";

void BM_OnlineAndLogin_NetAction(benchmark::State &state)
{
    const QVariantMap online { { "wlanuserip", "127.0.0.1" }, { "acname", "BPSS_BRAS_1" } };
    const QVariantMap credentials { { "username", kAccount },
        { "password", NetAction::loginPasswordField(QString::fromLatin1(kPassword)) } };
    for (auto _ : state) {
        QEventLoop loop;
        bool ok = false;
        NetAction::onLineRequest(online, [&](const OvResult &r) {
            if (!r.answer) {
                loop.quit();
                return;
            }
            NetAction::login(credentials, [&](const OvResult &login) {
                ok = !login.error;
                loop.quit();
            });
        });
        loop.exec();
        if (!ok) {
            state.SkipWithError("login failed");
            break;
        }
    }
}
BENCHMARK(BM_OnlineAndLogin_NetAction)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Two bare libcurl POSTs of the same bodies to the same peer, answers read whole, each on an easy
// handle of its own as curl's simple.c does.
struct BarePosts {
    const QByteArray onlineBody = OvClient::formEncode({ { "wlanuserip", "127.0.0.1" }, { "acname", "BPSS_BRAS_1" } });
    const QByteArray loginBody = OvClient::formEncode(
        { { "username", kAccount }, { "password", NetAction::loginPasswordField(QString::fromLatin1(kPassword)) },
            { "acname", "BPSS_BRAS_1" }, { "userip", "127.0.0.1" }, { "ratingtype", "1" } });
    static size_t collect(char *data, size_t size, size_t count, void *answer)
    {
        static_cast<QByteArray *>(answer)->append(data, qsizetype(size * count));
        return size * count;
    }
    QByteArray post(const QString &path, const QByteArray &body)
    {
        QByteArray answer;
        CURL *easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, g_peer->url(path).toString().toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(body.size()));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
        curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        // The peer's request log comes through a pipe that only the event loop empties; full, it
        // would hold the peer up.
        QCoreApplication::processEvents();
        return answer;
    }
};

void BM_OnlineAndLogin_BarePosts(benchmark::State &state)
{
    BarePosts bare;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bare.post(QStringLiteral("showlogin.do"), bare.onlineBody));
        benchmark::DoNotOptimize(bare.post(QStringLiteral("login.do"), bare.loginBody));
    }
}
BENCHMARK(BM_OnlineAndLogin_BarePosts)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same two POSTs and the one durable write the path cannot do without: the settings file the
// online query updates, with what the path leaves in it, gets the start time written and synced
// (QSaveFile: written beside, flushed to disk, renamed over) once per exchange.
void BM_OnlineAndLogin_BarePostsAndSettingsWrite(benchmark::State &state)
{
    BarePosts bare;
    const QString settingsPath = UserDefaults::standardUserDefaults()->filePath();
    QSettings settings(settingsPath + QStringLiteral(".bare"), QSettings::IniFormat);
    {
        const QSettings appSettings(settingsPath, QSettings::IniFormat);
        for (const QString &key : appSettings.allKeys())
            settings.setValue(key, appSettings.value(key));
        settings.sync();
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(bare.post(QStringLiteral("showlogin.do"), bare.onlineBody));
        settings.setValue(QStringLiteral("startTime"), double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
        settings.sync();
        benchmark::DoNotOptimize(bare.post(QStringLiteral("login.do"), bare.loginBody));
    }
    state.counters["settings_keys"] = double(settings.allKeys().size());
}
BENCHMARK(BM_OnlineAndLogin_BarePostsAndSettingsWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ParseAnswer_OvBasicAction(benchmark::State &state)
{
    auto action = OvBasicAction::create();
    qsizetype entries = 0;
    action->setResultInfo([&](const OvResult &r) { entries = r.answer ? r.answer->size() : 0; });
    for (auto _ : state) {
        action->parseAnswer(kTypicalAnswer);
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_ParseAnswer_OvBasicAction);

void BM_ParseAnswer_BareReader(benchmark::State &state)
{
    for (auto _ : state) {
        QXmlStreamReader reader(kTypicalAnswer);
        int tokens = 0;
        while (!reader.atEnd()) {
            reader.readNext();
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
}
BENCHMARK(BM_ParseAnswer_BareReader);

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A portal answer that is an endless, fast chunked body in chunks of the argument's size: the
// peak resident memory of the process while the request runs to its too-large end, above the
// resident memory just before it, worst of the runs.
void BM_EndlessBodyPeakMemory(benchmark::State &state)
{
    PortalPeer flood;
    if (!flood.start({ QStringLiteral("--endless-body"), QStringLiteral("showlogin.do"),
            QStringLiteral("--chunk-bytes"), QString::number(state.range(0)) })) {
        state.SkipWithError("flooding peer did not start");
        return;
    }
    const QString url = flood.url(QStringLiteral("showlogin.do")).toString();
    double worstKiB = 0;
    for (auto _ : state) {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) {
            state.SkipWithError("cannot reset the peak resident memory");
            break;
        }
        clear.close();
        const qint64 idle = statusKiB("VmRSS:");
        QEventLoop loop;
        OvError error;
        auto action = OvBasicAction::create();
        action->setBasicPath(url);
        action->postRequestResult([&](const OvResult &r) {
            error = r.error.value_or(OvError {});
            loop.quit();
        });
        action.reset();
        loop.exec();
        if (error.code != CURLE_FILESIZE_EXCEEDED) {
            state.SkipWithError("the answer did not end as too large");
            break;
        }
        worstKiB = qMax(worstKiB, double(statusKiB("VmHWM:") - idle));
    }
    state.counters["peak_over_idle_MiB"] = worstKiB / 1024.0;
}
BENCHMARK(BM_EndlessBodyPeakMemory)
    ->Arg(4096)
    ->Arg(64 * 1024)
    ->Arg(1024 * 1024)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The sandbox is a temporary folder on disk (TMPDIR, else /tmp), as a user's is: the online
    // query's settings write is flushed to that disk.
    Sandbox sandbox;
    AppConfig::instance().set(QStringLiteral("portal/host"), QStringLiteral("127.0.0.1"));
    FixedReachability reachability(Reachability::Status::ReachableViaWiFi);
    PortalPeer peer;
    if (!peer.start({ QStringLiteral("--account"), QStringLiteral("%1:%2").arg(kAccount, kPassword) })
        || !peer.configureApp()) {
        std::fprintf(stderr, "portal peer: %s\n", qPrintable(peer.errorString()));
        return 1;
    }
    g_peer = &peer;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_peer = nullptr;
    return 0;
}
