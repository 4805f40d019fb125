// The portal request layer against the local portal peer: form and multipart requests, the
// network check, the failure table, cancellation, the answer bound and the exactly-once rule.

#include "common/FixedReachability.h"
#include "common/PortalPeer.h"
#include "common/RecordingPresenter.h"
#include "common/Sandbox.h"

#include "platform/core/AppConfig.h"
#include "platform/core/AppLog.h"
#include "platform/core/PromptPresenter.h"
#include "portal/OvBasicAction.h"
#include "portal/OvClient.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <curl/curl.h>

namespace {

// Counts what one action reports.
struct Calls {
    int successes = 0;
    int errors = 0;
    QVariantMap result;
    OvError error;
    bool notReachable = false;

    OvDone report()
    {
        return [this](const OvResult &r) {
            notReachable = r.notReachable;
            if (r.error) {
                ++errors;
                error = *r.error;
            } else {
                ++successes;
                result = r.answer.value_or(QVariantMap {});
            }
        };
    }
    int total() const { return successes + errors; }
};

// The caller may drop the returned pointer as soon as a request has started, as most one-line uses
// here do; requestKeepsActionAlive() checks that the request holds the action itself.
std::shared_ptr<OvBasicAction> action(const QString &path, const QVariantMap &parameters = {})
{
    auto a = OvBasicAction::create();
    a->setBasicPath(path);
    a->setParameter(parameters);
    return a;
}

// Sends a as a multipart upload or as a form, reporting to calls.
void post(OvBasicAction &a, bool multipart, Calls &calls)
{
    if (multipart)
        a.postDataRequestResult(calls.report());
    else
        a.postRequestResult(calls.report());
}

void setTimeouts(int formMs, int uploadMs)
{
    QVERIFY(AppConfig::instance().set("net/formTimeoutMs", formMs));
    QVERIFY(AppConfig::instance().set("net/uploadTimeoutMs", uploadMs));
}

// A port nothing listens on: bound once, then closed.
quint16 closedPort()
{
    // Port 0 lets the system choose a free port. The number has to be read before close(), since a
    // server that no longer listens reports 0.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

class TestPortalRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void formPostCarriesFieldsAndHeaders();
    void formEncode_data();
    void formEncode();
    void resolvedUrl_data();
    void resolvedUrl();
    void timingSettings_data();
    void timingSettings();
    void getAppendsQuery_data();
    void getAppendsQuery();
    void answerOutcomes_data();
    void answerOutcomes();
    void refusedConnectionErrsOnce();
    void transportWordsGoToTheLog();
    void neverEndingAnswerTimesOut_data();
    void neverEndingAnswerTimesOut();
    void answerBoundWhileReading();
    void hostileAnswers_data();
    void hostileAnswers();
    void answerBoundAtTheLimit();
    void slowAnswerBesideLargeOne();
    void noNetworkWithKeyWindowRefusesAtOnce();
    void noNetworkWithoutKeyWindowStillSends_data();
    void noNetworkWithoutKeyWindowStillSends();
    void multipartSkipsNetworkCheck();
    void multipartFailsInTransport();
    void cancelCallsNoCallback();
    void nonHttpUrlRefused_data();
    void nonHttpUrlRefused();
    void requestKeepsActionAlive();

private:
    bool startPeer(const QStringList &args = {});
    // Runs one more exchange to the peer to its end, so that anything still queued has been delivered.
    void settle();

    PortalPeer m_peer;
    RecordingPresenter m_presenter;
    // Held by pointer so that init() and cleanup() decide when the replacement begins and ends.
    // Tests change its status in between to steer the network check.
    std::unique_ptr<FixedReachability> m_reachability;
};

void TestPortalRequest::init()
{
    AppConfig::instance().reset();
    // Never a name the resolver would have to ask about.
    AppConfig::instance().set("portal/host", "127.0.0.1");
    PromptPresenter::setCurrent(&m_presenter);
    m_presenter = RecordingPresenter();
    m_reachability = std::make_unique<FixedReachability>(Reachability::Status::ReachableViaWiFi);
}

void TestPortalRequest::cleanup()
{
    m_peer.stop();
    PromptPresenter::setCurrent(nullptr);
    m_reachability.reset();
    // No operation may outlive its test: its callbacks point into a Calls object on that test's
    // stack, and cancelCallsNoCallback() relies on exact operation counts.
    QTRY_COMPARE(OvClient::shareClient().operationCount(), 0);
}

// Relative paths lead to the peer only after configureApp(), so a test calls this before its first
// relative request. Tests that use nothing but absolute URLs can do without it.
bool TestPortalRequest::startPeer(const QStringList &args)
{
    if (!m_peer.start(args)) {
        qWarning() << m_peer.errorString();
        return false;
    }
    return m_peer.configureApp();
}

void TestPortalRequest::settle()
{
    Calls calls;
    action("checkmodel.do")->postDataRequestResult(calls.report());
    QTRY_COMPARE(calls.total(), 1);
}

void TestPortalRequest::formPostCarriesFieldsAndHeaders()
{
    QVERIFY(startPeer());
    Calls calls;
    action("showlogin.do",
        { { "wlanuserip", "127.0.0.1" }, { "acname", "BPSS_BRAS_1" }, { "odd key&=", "a b&c=d+e%中文" }, { "n", 42 },
            { "x", 1.5 } })
        ->postRequestResult(calls.report());
    QTRY_COMPARE(calls.total(), 1);
    QCOMPARE(calls.successes, 1);
    QCOMPARE(calls.result.value("UserIP").toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(calls.result.value("LoginURL").toString(), m_peer.url("login.do").toString());

    QVERIFY(m_peer.waitForRequests(1));
    const QString line = m_peer.requests().at(0);
    QCOMPARE(PortalPeer::target(line), QStringLiteral("POST /showlogin.do"));
    const QMap<QString, QString> fields = PortalPeer::fields(line);
    QCOMPARE(fields.value("odd key&="), QStringLiteral("a b&c=d+e%中文"));
    QCOMPARE(fields.value("n"), QStringLiteral("42"));
    QCOMPARE(fields.value("x"), QStringLiteral("1.5"));
    QCOMPARE(fields.value("acname"), QStringLiteral("BPSS_BRAS_1"));
    QCOMPARE(fields.size(), 5);
    const QMap<QString, QString> headers = PortalPeer::headers(line);
    QCOMPARE(headers.value("content-type"), QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"));
    QCOMPARE(headers.value("user-agent"), QStringLiteral("Tavrel Client"));
    QCOMPARE(headers.value("accept-language"), QString::fromLatin1(OvClient::acceptLanguage()));
    QVERIFY(headers.value("accept-language").endsWith(", en-us;q=0.8"));
    QCOMPARE(headers.value("accept"), QString()); // none of our own
    // Nothing the portal's answer would have to be unpacked from.
    QCOMPARE(headers.value("accept-encoding"), QString());
}

void TestPortalRequest::formEncode_data()
{
    QTest::addColumn<QVariantMap>("parameters");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty") << QVariantMap {} << QByteArray();
    // QVariantMap keeps its keys sorted, so b inserted before a still gives a=1&b=2, and the body
    // does not depend on the order of insertion.
    QTest::newRow("plain, key order") << QVariantMap { { "b", "2" }, { "a", "1" } } << QByteArray("a=1&b=2");
    // A space becomes %20 and a plus sign %2B, so no bare + is left that a form decoder could read
    // as a space.
    QTest::newRow("reserved characters") << QVariantMap { { "k", "a b&c=d+e/f?g#h%" } }
                                         << QByteArray("k=a%20b%26c%3Dd%2Be%2Ff%3Fg%23h%25");
    // Key and value are both encoded byte by byte from UTF-8: 名 is E5 90 8D and 中 is E4 B8 AD.
    QTest::newRow("UTF-8") << QVariantMap { { "名", "中" } } << QByteArray("%E5%90%8D=%E4%B8%AD");
    // -12345678901 does not fit in 32 bits, so a detour through int would show. A bool is sent as
    // 1, not as the word true.
    QTest::newRow("numbers") << QVariantMap { { "i", 7 }, { "l", qint64(-12345678901) }, { "d", 0.25 }, { "t", true } }
                             << QByteArray("d=0.25&i=7&l=-12345678901&t=1");
    // The explicit length 2 keeps the leading zero byte, and 0xFF goes out as %FF without being
    // taken for text. An empty value keeps its key and the equals sign.
    QTest::newRow("bytes and empty value")
        << QVariantMap { { "b", QByteArray("\x00\xff", 2) }, { "e", "" } } << QByteArray("b=%00%FF&e=");
}

void TestPortalRequest::formEncode()
{
    QFETCH(QVariantMap, parameters);
    QFETCH(QByteArray, body);
    QCOMPARE(OvClient::formEncode(parameters), body);
}

void TestPortalRequest::resolvedUrl_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");
    QTest::newRow("bare path") << "showlogin.do"
                               << "http://127.0.0.1:8123/showlogin.do";
    QTest::newRow("empty") << ""
                           << "http://127.0.0.1:8123/";
    QTest::newRow("absolute URL replaces base") << "http://10.1.2.3:81/a/login.do?x=1"
                                                << "http://10.1.2.3:81/a/login.do?x=1";
    QTest::newRow("path with query") << "sub/x.do?y=1"
                                     << "http://127.0.0.1:8123/sub/x.do?y=1";
    // The leading slash is not doubled when the path joins the base.
    QTest::newRow("rooted path") << "/update.php"
                                 << "http://127.0.0.1:8123/update.php";
}

void TestPortalRequest::resolvedUrl()
{
    QFETCH(QString, path);
    QFETCH(QString, url);
    QVERIFY(AppConfig::instance().set("portal/host", "127.0.0.1"));
    // Nothing is sent in this test, so no server has to listen on this port.
    QVERIFY(AppConfig::instance().set("portal/port", 8123));
    QCOMPARE(OvClient::shareClient().resolvedUrl(path).toString(), url);
}

void TestPortalRequest::getAppendsQuery_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fieldsSeen");
    QTest::newRow("no query") << "checkmodel.do"
                              << "a=1 b=x y";
    // The parameters must join the query already in the path. z=9 is expected last, although it
    // comes first in the URL, because the test lists the fields sorted by key.
    QTest::newRow("existing query") << "checkmodel.do?z=9"
                                    << "a=1 b=x y z=9";
}

void TestPortalRequest::getAppendsQuery()
{
    QFETCH(QString, path);
    QFETCH(QString, fieldsSeen);
    QVERIFY(startPeer());
    Calls calls;
    action(path, { { "a", 1 }, { "b", "x y" } })->getRequestResult(calls.report());
    QTRY_COMPARE(calls.total(), 1);
    QCOMPARE(calls.successes, 1);
    QCOMPARE(calls.result.value("Supported").toString(), QStringLiteral("1"));
    QVERIFY(m_peer.waitForRequests(1));
    const QString line = m_peer.requests().at(0);
    QCOMPARE(PortalPeer::target(line), QStringLiteral("GET /checkmodel.do"));
    QStringList seen;
    const auto f = PortalPeer::fields(line);
    for (auto it = f.cbegin(); it != f.cend(); ++it)
        seen << it.key() + u'=' + it.value();
    QCOMPARE(seen.join(u' '), fieldsSeen);
}

void TestPortalRequest::answerOutcomes_data()
{
    QTest::addColumn<QStringList>("peerArgs");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("domain");

    const QString xmlError = QStringLiteral("解析XML错误");
    QTest::newRow("well-formed answer") << QStringList {} << "checkmodel.do" << true << 0 << QString();
    QTest::newRow("status 500 with XML body, not parsed") << QStringList { "--status500",
        "showlogin.do" } << "showlogin.do" << false << 500 << QStringLiteral("服务器应答错误（HTTP 500）");
    QTest::newRow("status 404") << QStringList {} << "nowhere.do" << false << 404
                                << QStringLiteral("服务器应答错误（HTTP 404）");
    QTest::newRow("malformed XML") << QStringList { "--malformed", "showlogin.do" } << "showlogin.do" << false
                                   << int(QXmlStreamReader::PrematureEndOfDocumentError) << xmlError;
    QTest::newRow("empty body") << QStringList { "--empty", "showlogin.do" } << "showlogin.do" << false
                                << int(QXmlStreamReader::PrematureEndOfDocumentError) << xmlError;
    // A captive sign-in page where the XML answer should be: an unusable answer, not "no network".
    QTest::newRow("HTML page") << QStringList { "--html", "showlogin.do" } << "showlogin.do" << false
                               << int(QXmlStreamReader::NotWellFormedError) << xmlError;
    QTest::newRow("billion laughs") << QStringList { "--laughs", "showlogin.do" } << "showlogin.do" << false
                                    << int(QXmlStreamReader::NotWellFormedError) << xmlError;
    QTest::newRow("body over the bound (Content-Length)")
        << QStringList { "--huge", "showlogin.do" } << "showlogin.do" << false << int(CURLE_FILESIZE_EXCEEDED)
        << QStringLiteral("服务器应答过大");
    QTest::newRow("connection reset") << QStringList { "--reset", "showlogin.do" } << "showlogin.do" << false << -1
                                      << QStringLiteral("服务器应答无效");
}

void TestPortalRequest::answerOutcomes()
{
    QFETCH(QStringList, peerArgs);
    QFETCH(QString, path);
    QFETCH(bool, success);
    QFETCH(int, code);
    QFETCH(QString, domain);
    QVERIFY(startPeer(peerArgs));
    Calls calls;
    action(path, { { "k", "v" } })->postRequestResult(calls.report());
    QTRY_COMPARE(calls.total(), 1);
    settle();
    QCOMPARE(calls.total(), 1);
    QCOMPARE(calls.successes, success ? 1 : 0);
    if (!success) {
        QCOMPARE(calls.error.domain, domain);
        QCOMPARE(calls.error.kind, OvError::Kind::Unusable);
        if (code >= 0)
            QCOMPARE(calls.error.code, code);
        else
            QVERIFY(calls.error.code != 0);
    }
}

void TestPortalRequest::refusedConnectionErrsOnce()
{
    QVERIFY(startPeer());
    const QString url = QStringLiteral("http://127.0.0.1:%1/showlogin.do").arg(closedPort());
    Calls form;
    Calls upload;
    action(url)->postRequestResult(form.report());
    action(url)->postDataRequestResult(upload.report());
    QTRY_COMPARE(form.total(), 1);
    QTRY_COMPARE(upload.total(), 1);
    settle();
    QCOMPARE(form.errors, 1);
    QCOMPARE(upload.errors, 1);
    QCOMPARE(form.error,
        (OvError { QStringLiteral("无法连接服务器"), int(CURLE_COULDNT_CONNECT), OvError::Kind::NoNetwork }));
    QCOMPARE(upload.error, form.error);
}

void TestPortalRequest::transportWordsGoToTheLog()
{
    // The user is told in our words; what libcurl said about it is kept in the app log.
    Sandbox sandbox;
    AppLog::install(QStringLiteral("Kelvara"));
    const auto uninstall = qScopeGuard([] { AppLog::uninstall(); });
    const quint16 port = closedPort();
    Calls calls;
    action(QStringLiteral("http://127.0.0.1:%1/showlogin.do").arg(port))->postRequestResult(calls.report());
    QTRY_COMPARE(calls.total(), 1);
    QCOMPARE(calls.error.domain, QStringLiteral("无法连接服务器"));
    QStringList logged;
    for (const AppLog::Entry &entry : AppLog::query(QStringLiteral("Kelvara")))
        logged << entry.value(3).second;
    const QString line = logged.filter(QStringLiteral("/showlogin.do")).value(0);
    QVERIFY2(line.contains(QStringLiteral("port %1").arg(port)) && line.contains(QStringLiteral("connect")),
        qPrintable(logged.join(u'\n')));
}

void TestPortalRequest::neverEndingAnswerTimesOut_data()
{
    QTest::addColumn<bool>("multipart");
    QTest::newRow("form") << false;
    QTest::newRow("multipart") << true;
}

void TestPortalRequest::neverEndingAnswerTimesOut()
{
    QFETCH(bool, multipart);
    QVERIFY(startPeer({ "--hang", "showlogin.do" }));
    // The real time-outs are 30 s and 10 s; the mechanism is the same at a fraction of that.
    setTimeouts(multipart ? 60000 : 400, multipart ? 400 : 60000);
    Calls calls;
    auto a = action("showlogin.do");
    post(*a, multipart, calls);
    a.reset();
    QTRY_COMPARE_WITH_TIMEOUT(calls.total(), 1, 20000);
    settle();
    QCOMPARE(calls.errors, 1);
    QCOMPARE(calls.error.code, int(CURLE_OPERATION_TIMEDOUT));
    QCOMPARE(calls.error.domain, QStringLiteral("请求超时"));
}

void TestPortalRequest::answerBoundWhileReading()
{
    // The never-ending answer has no length; its first bytes already pass a small bound.
    QVERIFY(startPeer({ "--hang", "showlogin.do" }));
    QVERIFY(AppConfig::instance().set("net/maxAnswerBytes", 32));
    Calls calls;
    action("showlogin.do")->postRequestResult(calls.report());
    QTRY_COMPARE(calls.total(), 1);
    QCOMPARE(calls.errors, 1);
    QCOMPARE(calls.error.code, int(CURLE_FILESIZE_EXCEEDED));
}

void TestPortalRequest::hostileAnswers_data()
{
    QTest::addColumn<QStringList>("peerArgs");
    QTest::addColumn<bool>("multipart");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code"); // -1 = any error of the transport
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("warmUp"); // another request first, whose connection could be kept

    const int timedOut = int(OvError::Kind::TimedOut);
    const int unusable = int(OvError::Kind::Unusable);
    const int timeout = int(CURLE_OPERATION_TIMEDOUT);
    const int tooLarge = int(CURLE_FILESIZE_EXCEEDED);
    const QString timeoutText = QStringLiteral("请求超时");
    const QString tooLargeText = QStringLiteral("服务器应答过大");
    const QString badAnswerText = QStringLiteral("服务器应答无效");
    for (const bool multipart : { false, true }) {
        const QString p = multipart ? QStringLiteral("/") : QStringLiteral("showlogin.do");
        const char *form = multipart ? "upload" : "form";
        // A byte every 100 ms keeps a low-speed limit from ever firing; the deadline still ends it.
        QTest::addRow("trickle, %s", form) << QStringList { "--trickle", p, "--trickle-ms", "100" } << multipart
                                           << timedOut << timeout << timeoutText << false;
        for (const char *chunk : { "4096", "65536", "1048576" }) {
            QTest::addRow("endless chunked body, %s-byte chunks, %s", chunk, form)
                << QStringList { "--endless-body", p, "--chunk-bytes", chunk } << multipart << unusable << tooLarge
                << tooLargeText << false;
        }
        // Ended while the headers still come, and the client is free again for the next request.
        QTest::addRow("endless headers, %s", form)
            << QStringList { "--endless-headers", p } << multipart << unusable << tooLarge << tooLargeText << false;
        // Not followed: the other host sees nothing.
        QTest::addRow("redirect, %s", form) << QStringList { "--redirect", p + "=%OTHER%" } << multipart << unusable
                                            << 307 << QStringLiteral("服务器应答错误（HTTP 307）") << false;
        // Not sent again, also when an earlier request left a connection that could be reused.
        for (const bool warmUp : { false, true }) {
            QTest::addRow("connection reset%s, %s", warmUp ? " after another request" : "", form)
                << QStringList { "--reset", p } << multipart << unusable << -1 << badAnswerText << warmUp;
        }
        QTest::addRow("not HTTP, %s", form)
            << QStringList { "--not-http", p } << multipart << unusable << -1 << badAnswerText << false;
    }
}

void TestPortalRequest::hostileAnswers()
{
    QFETCH(QStringList, peerArgs);
    QFETCH(bool, multipart);
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(QString, domain);
    QFETCH(bool, warmUp);
    PortalPeer other;
    QVERIFY2(other.start(), qPrintable(other.errorString()));
    peerArgs.replaceInStrings(QStringLiteral("%OTHER%"), other.url(QStringLiteral("login.do")).toString());
    QVERIFY(startPeer(peerArgs));
    if (warmUp)
        settle();
    // The real deadlines are 30 s and 10 s; the mechanism is the same at a fraction of that.
    setTimeouts(2500, 2500);

    Calls calls;
    auto a = action(multipart ? QString() : QStringLiteral("showlogin.do"), { { "username", "13300000000" } });
    post(*a, multipart, calls);
    a.reset();
    QTRY_COMPARE_WITH_TIMEOUT(calls.total(), 1, 20000);
    QCOMPARE(OvClient::shareClient().operationCount(), 0);
    setTimeouts(AppConfig::kFormTimeoutMs, AppConfig::kUploadTimeoutMs);
    settle();
    QCOMPARE(calls.total(), 1);
    QCOMPARE(calls.errors, 1);
    QCOMPARE(int(calls.error.kind), kind);
    if (code >= 0)
        QCOMPARE(calls.error.code, code);
    else
        QVERIFY(calls.error.code != 0);
    QCOMPARE(calls.error.domain, domain);

    // The settling exchange came after anything sent again, so the log is complete up to it.
    const int expected = warmUp ? 3 : 2;
    QVERIFY(m_peer.waitForRequests(expected));
    const QStringList lines = m_peer.requests();
    QCOMPARE(PortalPeer::target(lines.last()), QStringLiteral("POST /checkmodel.do"));
    QCOMPARE(lines.size(), expected);
    QCOMPARE(other.requests(), QStringList {});
}

void TestPortalRequest::answerBoundAtTheLimit()
{
    QVERIFY(startPeer());
    Calls first;
    action("")->postDataRequestResult(first.report());
    QTRY_COMPARE(first.total(), 1);
    QCOMPARE(first.successes, 1);
    const qint64 size = first.result.value(OvBasicAction::kSuccessInfoKey).toByteArray().size();
    QVERIFY(size > 0);

    QVERIFY(AppConfig::instance().set("net/maxAnswerBytes", size));
    Calls atLimit;
    action("")->postDataRequestResult(atLimit.report());
    QTRY_COMPARE(atLimit.total(), 1);
    QCOMPARE(atLimit.successes, 1);

    QVERIFY(AppConfig::instance().set("net/maxAnswerBytes", size - 1));
    Calls over;
    action("")->postDataRequestResult(over.report());
    QTRY_COMPARE(over.total(), 1);
    QCOMPARE(over.errors, 1);
    QCOMPARE(over.error.code, int(CURLE_FILESIZE_EXCEEDED));
}

void TestPortalRequest::slowAnswerBesideLargeOne()
{
    // Two requests to one port at once, one waiting long for its answer and one taking in a large
    // one: neither ends the other.
    QVERIFY(startPeer({ "--slow", "showlogin.do:1500", "--pad", "update.php:307200" }));
    Calls slow;
    Calls large;
    action("showlogin.do", { { "wlanuserip", "127.0.0.1" } })->postRequestResult(slow.report());
    action("update.php")->postRequestResult(large.report());
    QTRY_COMPARE(large.total(), 1);
    QCOMPARE(large.successes, 1);
    QCOMPARE(large.result.value("Padding").toString().size(), 307200);
    QCOMPARE(slow.total(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(slow.total(), 1, 10000);
    QCOMPARE(slow.successes, 1);
    QCOMPARE(slow.result.value("UserIP").toString(), QStringLiteral("127.0.0.1"));
}

void TestPortalRequest::timingSettings_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("taken");
    QTest::newRow("one millisecond") << "1" << true;
    QTest::newRow("the largest int") << "2147483647" << true;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("negative") << "-5" << false;
    QTest::newRow("past the int range") << "2147483648" << false;
    QTest::newRow("not a number") << "30s" << false;
    QTest::newRow("empty") << "" << false;
}

// The durations of requests and of the session watch: a positive millisecond count that fits an
// int, or the setting keeps its value.
void TestPortalRequest::timingSettings()
{
    QFETCH(QString, value);
    QFETCH(bool, taken);
    struct Setting {
        const char *key;
        int (AppConfig::*read)() const;
        int byDefault;
    };
    const Setting settings[] = {
        { "net/formTimeoutMs", &AppConfig::formTimeoutMs, AppConfig::kFormTimeoutMs },
        { "net/uploadTimeoutMs", &AppConfig::uploadTimeoutMs, AppConfig::kUploadTimeoutMs },
        { "check/intervalMs", &AppConfig::checkIntervalMs, AppConfig::kCheckIntervalMs },
        { "check/backoffUnitMs", &AppConfig::backoffUnitMs, AppConfig::kBackoffUnitMs },
    };
    AppConfig &config = AppConfig::instance();
    for (const Setting &changed : settings) {
        config.reset();
        QCOMPARE(config.set(QString::fromLatin1(changed.key), value), taken);
        // Only the one set changes, and only when it was taken.
        for (const Setting &s : settings)
            QCOMPARE((config.*s.read)(), taken && &s == &changed ? value.toInt() : s.byDefault);
    }
    config.reset();
}

void TestPortalRequest::noNetworkWithKeyWindowRefusesAtOnce()
{
    QVERIFY(startPeer());
    m_reachability->status = Reachability::Status::NotReachable;
    Calls post;
    Calls get;
    action("showlogin.do")->postRequestResult(post.report());
    // Called before the operation returned.
    QCOMPARE(post.errors, 1);
    QCOMPARE(post.error, (OvError { QStringLiteral("网络有问题"), 1, OvError::Kind::NoNetwork }));
    action("checkmodel.do")->getRequestResult(get.report());
    QCOMPARE(get.errors, 1);
    // Marked for the one who asked to tell the user; the request layer itself shows nothing.
    QVERIFY(post.notReachable && get.notReachable);
    QCOMPARE(m_presenter.hides, 0);
    QVERIFY(m_presenter.tips.isEmpty());
    QCOMPARE(OvClient::shareClient().operationCount(), 0);

    settle();
    QCOMPARE(post.total() + get.total(), 2);
    const QStringList lines = m_peer.requests();
    QCOMPARE(lines.size(), 1); // only the settling upload
    QVERIFY(lines.at(0).contains(" multipart"));
}

void TestPortalRequest::noNetworkWithoutKeyWindowStillSends_data()
{
    // Carried as an int and cast back in the test, which spares this file a metatype declaration
    // for the status.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("presenter");
    QTest::addColumn<bool>("keyWindow");
    // A refusal takes three things together: NotReachable, a presenter and a key window. The first
    // two rows take away the presenter or the window, the last two change the status, and each
    // time the request must go out.
    QTest::newRow("not reachable, no presenter") << int(Reachability::Status::NotReachable) << false << false;
    QTest::newRow("not reachable, no key window") << int(Reachability::Status::NotReachable) << true << false;
    QTest::newRow("unknown, key window") << int(Reachability::Status::Unknown) << true << true;
    QTest::newRow("cellular, key window") << int(Reachability::Status::ReachableViaWWAN) << true << true;
}

void TestPortalRequest::noNetworkWithoutKeyWindowStillSends()
{
    QFETCH(int, status);
    QFETCH(bool, presenter);
    QFETCH(bool, keyWindow);
    QVERIFY(startPeer());
    m_reachability->status = static_cast<Reachability::Status>(status);
    PromptPresenter::setCurrent(presenter ? &m_presenter : nullptr);
    m_presenter.keyWindow = keyWindow;
    Calls calls;
    action("checkmodel.do")->postRequestResult(calls.report());
    QCOMPARE(calls.total(), 0);
    QTRY_COMPARE(calls.total(), 1);
    QCOMPARE(calls.successes, 1);
    QVERIFY(!calls.notReachable);
    QVERIFY(m_presenter.tips.isEmpty());
    QCOMPARE(m_presenter.hides, 0);
}

void TestPortalRequest::multipartSkipsNetworkCheck()
{
    QTemporaryDir uploads;
    QVERIFY(startPeer({ "--upload-dir", uploads.path() }));
    m_reachability->status = Reachability::Status::NotReachable;
    const QByteArray binary("\x00\x01\r\n--boundary\xff\xfe", 16);
    Calls calls;
    action("", { { "crashLogData", binary }, { "ratingtype", 2 }, { "note", "中 文" } })
        ->postDataRequestResult(calls.report());
    QCOMPARE(calls.total(), 0);
    QTRY_COMPARE(calls.total(), 1);
    QCOMPARE(calls.successes, 1);
    QVERIFY(m_presenter.tips.isEmpty());
    const QByteArray raw = calls.result.value(OvBasicAction::kSuccessInfoKey).toByteArray();
    QVERIFY(raw.contains("<Upload>1</Upload>"));
    QCOMPARE(calls.result.size(), 1);

    QVERIFY(m_peer.waitForRequests(1));
    const QString line = m_peer.requests().at(0);
    QCOMPARE(PortalPeer::target(line), QStringLiteral("POST /"));
    QVERIFY(line.contains(" multipart "));
    QVERIFY2(!line.contains("[filename]") && !line.contains("[content-type]"), qPrintable(line));
    const auto fields = PortalPeer::fields(line);
    QCOMPARE(fields.value("ratingtype"), QStringLiteral("2"));
    QCOMPARE(fields.value("note"), QStringLiteral("中 文"));
    QCOMPARE(fields.size(), 3);
    QFile kept(QDir(uploads.path()).filePath("upload-1-crashLogData"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), binary);
}

void TestPortalRequest::multipartFailsInTransport()
{
    m_reachability->status = Reachability::Status::NotReachable;
    Calls calls;
    action(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()))->postDataRequestResult(calls.report());
    QCOMPARE(calls.total(), 0);
    QTRY_COMPARE(calls.total(), 1);
    QCOMPARE(calls.errors, 1);
    QVERIFY(m_presenter.tips.isEmpty());
}

void TestPortalRequest::cancelCallsNoCallback()
{
    QVERIFY(startPeer({ "--delay-ms", "300" }));
    Calls first;
    Calls second;
    Calls other;
    Calls get;
    action("showlogin.do")->postRequestResult(first.report());
    action("showlogin.do")->postRequestResult(second.report());
    action("checkmodel.do")->postRequestResult(other.report());
    action("showlogin.do", { { "q", 1 } })->getRequestResult(get.report());
    QCOMPARE(OvClient::shareClient().operationCount(), 4);

    // A fresh action with only the path set cancels every POST to that URL, nothing else.
    action("showlogin.do")->cancelPostRequest();
    QCOMPARE(OvClient::shareClient().operationCount(), 2);
    // A GET's full URL carries its query; and a GET cancel leaves POSTs alone.
    action("showlogin.do")->cancelGetRequest();
    action("checkmodel.do")->cancelGetRequest();
    QCOMPARE(OvClient::shareClient().operationCount(), 2);

    QTRY_COMPARE(other.total(), 1);
    QTRY_COMPARE(get.total(), 1);
    settle();
    QCOMPARE(other.successes, 1);
    QCOMPARE(first.total(), 0);
    QCOMPARE(second.total(), 0);
}

void TestPortalRequest::nonHttpUrlRefused_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x";
    // The URL itself holds well-formed XML, so a client that loaded it would report success.
    QTest::newRow("data") << "data:text/xml,<r><a>1</a></r>";
    // The scheme alone is not enough; a URL without a host is refused as well.
    QTest::newRow("no host") << "http:///login.do";
}

void TestPortalRequest::nonHttpUrlRefused()
{
    QFETCH(QString, url);
    Calls form;
    Calls upload;
    action(url)->postRequestResult(form.report());
    action(url)->postDataRequestResult(upload.report());
    QCOMPARE(form.total(), 0); // reported later, like any transport failure
    QTRY_COMPARE(form.total(), 1);
    QTRY_COMPARE(upload.total(), 1);
    QCOMPARE(form.errors, 1);
    QCOMPARE(upload.errors, 1);
    QCOMPARE(form.error.code, int(CURLE_UNSUPPORTED_PROTOCOL));
}

void TestPortalRequest::requestKeepsActionAlive()
{
    QVERIFY(startPeer());
    Calls calls;
    std::weak_ptr<OvBasicAction> weak;
    {
        auto a = action("checkmodel.do");
        weak = a;
        a->postRequestResult(calls.report());
    }
    QVERIFY(!weak.expired());
    QTRY_COMPARE(calls.total(), 1);
    QCOMPARE(calls.successes, 1);
    QTRY_VERIFY(weak.expired());
}

// Runs with a QCoreApplication: the network code gets its event loop, and no display is needed.
QTEST_GUILESS_MAIN(TestPortalRequest)
#include "tst_portal_request.moc"
