#include "common/CompanionPeer.h"
#include "link/LinkDatagram.h"
#include "link/ZemiroClient.h"

#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <QTest>
#include <memory>

// Whole exchanges between the client and kelvara-companion-peer over loopback, with the client
// acting as the companion screen's controller does (each link answer triggers the request).
class TestLinkExchange : public QObject
{
    Q_OBJECT

private slots:
    void loginTrafficLogout();
    void tokenLogin_data();
    void tokenLogin();
    void unansweredRequests_data();
    void unansweredRequests();
    void malformedAnswers_data();
    void malformedAnswers();
    void delayedAnswerWithinTimeout();
    void nameWithAmpersandUnescaped();
    void valuesSentAsTheyStand_data();
    void valuesSentAsTheyStand();
    void peerChecksRandom();
    void qrCodeWritten();
    void peerEndsAfterPolls_data();
    void peerEndsAfterPolls();

private:
    // Each test or data row makes its own Run, so it starts with a fresh peer and no session. The
    // recorder has to be owned here because the client is handed only a raw pointer to it.
    struct Run {
        std::unique_ptr<CompanionPeer> peer;
        std::unique_ptr<ZemiroClient> client;
        std::unique_ptr<LinkEventRecorder> events;
    };
    // Starts a peer with the options and a client pointed at it that runs each follow-up request.
    static bool start(Run &run, const QStringList &options, const QString &name = QStringLiteral("Kelvara 测试机"));
};

// When the peer does not start, this logs the reason and returns false with client and events
// still null, so callers wrap it in QVERIFY to leave the test at once.
bool TestLinkExchange::start(Run &run, const QStringList &options, const QString &name)
{
    run.peer = std::make_unique<CompanionPeer>();
    QString error;
    if (!run.peer->start(options, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    run.client = std::make_unique<ZemiroClient>(name, QStringLiteral("00112233445566778899AABBCCDDEEFF"), 2);
    run.client->setHost(QStringLiteral("127.0.0.1"));
    run.client->setPort(run.peer->port());
    run.client->setIp(QStringLiteral("127.0.0.1"));
    // Short, so that an expected timeout arrives while QTRY_COMPARE is still polling, which it
    // does for five seconds by default.
    run.client->setTimeoutInterval(1.0);
    run.events = std::make_unique<LinkEventRecorder>();
    run.client->setDelegate(run.events.get());
    ZemiroClient *client = run.client.get();
    // Only the four linked4 events lead to a request; results and timeouts match no branch and end
    // the exchange. With the client as context object, the connection goes away when the client is
    // destroyed.
    QObject::connect(run.events.get(), &LinkEventRecorder::heard, client, [client](const QString &e) {
        if (e == QLatin1String("linked4Login"))
            client->sendLoginRequest();
        else if (e == QLatin1String("linked4LoginWithToken"))
            client->sendLoginWithTokenRequest(QStringLiteral("ZMWF-TOKEN-8f3a&x=1"));
        else if (e == QLatin1String("linked4GetOcts"))
            client->sendGetOcts();
        else if (e == QLatin1String("linked4Logout"))
            client->sendLogoutRequest();
    });
    return true;
}

void TestLinkExchange::loginTrafficLogout()
{
    Run run;
    QVERIFY(start(run, { QStringLiteral("--fixed-octs"), QStringLiteral("1500,64000") }));
    run.client->link4Login();
    QTRY_COMPARE(run.events->events, (QStringList { QStringLiteral("linked4Login"), QStringLiteral("login 1") }));
    QVERIFY(run.peer->hasLine(
        { QStringLiteral("reqLogin from 127.0.0.1:"), QStringLiteral("ID=00112233445566778899AABBCCDDEEFF"),
            QStringLiteral("DEV_NAME=Kelvara 测试机"), QStringLiteral("DEV_TYPE=2"), QStringLiteral("-> RES=1") }));

    for (int tick = 0; tick < 3; ++tick) {
        run.events->events.clear();
        run.client->link4GetOcts();
        QTRY_COMPARE(
            run.events->events, (QStringList { QStringLiteral("linked4GetOcts"), QStringLiteral("octs 1500 64000") }));
    }
    run.events->events.clear();
    run.client->link4Logout();
    QTRY_COMPARE(run.events->events, (QStringList { QStringLiteral("linked4Logout"), QStringLiteral("logout") }));
    // Polled, because the client does not wait for the peer to confirm a logout: the "logout
    // dropped still reported" row gets the same event from a peer that drops the request. The log
    // line may therefore come after the event.
    QTRY_VERIFY(run.peer->hasLine({ QStringLiteral("reqLogout"), QStringLiteral("-> logged out") }));

    // Logged out: traffic queries go unanswered now.
    run.events->events.clear();
    // The link step still succeeds after logout, so the failure shows as timeout 4 (the query) and
    // not as timeout 3 (the link).
    run.client->link4GetOcts();
    QTRY_COMPARE(run.events->events, (QStringList { QStringLiteral("linked4GetOcts"), QStringLiteral("timeout 4") }));
}

void TestLinkExchange::tokenLogin_data()
{
    QTest::addColumn<QString>("required");
    QTest::addColumn<QString>("result");
    QTest::newRow("matching token") << QStringLiteral("ZMWF-TOKEN-8f3a&x=1") << QStringLiteral("login 1");
    QTest::newRow("other token") << QStringLiteral("ZMWF-TOKEN-0000") << QStringLiteral("login 2");
}

// The client sends the same token in both rows, the one set in start(); only the token the peer
// demands differs. Searching the log for "8f3a" therefore means something in the second row too,
// where the demanded token does not contain it.
void TestLinkExchange::tokenLogin()
{
    QFETCH(QString, required);
    QFETCH(QString, result);
    Run run;
    QVERIFY(start(run, { QStringLiteral("--require-token"), required }));
    run.client->link4LoginWithToken();
    QTRY_COMPARE(run.events->events, (QStringList { QStringLiteral("linked4LoginWithToken"), result }));
    // The token itself stays off the peer's log.
    for (const QString &line : run.peer->lines())
        QVERIFY(!line.contains(QLatin1String("8f3a")));
    // A plain login after a token is required fails too.
    run.events->events.clear();
    run.client->link4Login();
    QTRY_COMPARE(run.events->events, (QStringList { QStringLiteral("linked4Login"), QStringLiteral("login 2") }));
}

// The timeout number tells which step went unanswered: 1 link for login, 2 login, 3 link for
// traffic, 4 traffic, 5 link for logout.
void TestLinkExchange::unansweredRequests_data()
{
    QTest::addColumn<QString>("drop");
    QTest::addColumn<int>("link"); // 0 login, 1 logout, 2 traffic
    QTest::addColumn<QStringList>("events");
    QTest::newRow("no link answer, login")
        << QStringLiteral("reqLink") << 0 << QStringList { QStringLiteral("timeout 1") };
    QTest::newRow("no link answer, logout") << QStringLiteral("1") << 1 << QStringList { QStringLiteral("timeout 5") };
    QTest::newRow("no link answer, traffic")
        << QStringLiteral("reqLink") << 2 << QStringList { QStringLiteral("timeout 3") };
    QTest::newRow("no login answer") << QStringLiteral("reqLogin") << 0
                                     << QStringList { QStringLiteral("linked4Login"), QStringLiteral("timeout 2") };
    // No login comes first in this row, so without a session the query would time out anyway; the
    // "-> dropped" line checked by the test tells the two causes apart.
    QTest::newRow("no traffic answer") << QStringLiteral("reqOcts,reqLogin") << 2
                                       << QStringList { QStringLiteral("linked4GetOcts"), QStringLiteral("timeout 4") };
    // No timeout is expected here: once linked, the client reports the logout whether or not the
    // peer acts on it.
    QTest::newRow("logout dropped still reported") << QStringLiteral(
        "reqLogout") << 1 << QStringList { QStringLiteral("linked4Logout"), QStringLiteral("logout") };
}

void TestLinkExchange::unansweredRequests()
{
    QFETCH(QString, drop);
    QFETCH(int, link);
    QFETCH(QStringList, events);
    Run run;
    QVERIFY(start(run, { QStringLiteral("--drop"), drop }));
    if (link == 0)
        run.client->link4Login();
    else if (link == 1)
        run.client->link4Logout();
    else
        run.client->link4GetOcts();
    QTRY_COMPARE(run.events->events, events);
    QTRY_VERIFY(run.peer->hasLine({ QStringLiteral("-> dropped") }));
}

// A broken answer counts as none: the client waits on until its timeout, so these rows expect the
// same events as dropped requests. The huge-numbers rows are the exception, because there the
// answer is accepted.
void TestLinkExchange::malformedAnswers_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("on");
    QTest::addColumn<int>("link"); // 0 login, 2 traffic
    QTest::addColumn<QStringList>("events");
    const QStringList linkLost { QStringLiteral("timeout 1") };
    const QStringList authLost { QStringLiteral("linked4Login"), QStringLiteral("timeout 2") };
    const char *ignored[] = { "short", "bad-magic", "bad-version", "bad-random", "overlong-length", "bad-base64",
        "bad-padding", "bad-utf8", "unknown-type" };
    for (const char *mode : ignored) {
        QTest::newRow(QByteArray(mode).append(" link").constData())
            << QString::fromLatin1(mode) << QStringLiteral("ackLink") << 0 << linkLost;
        QTest::newRow(QByteArray(mode).append(" auth").constData())
            << QString::fromLatin1(mode) << QStringLiteral("ackAuth") << 0 << authLost;
    }
    // Tried on ackLink alone, since P belongs to the link answer; the client then stays unlinked
    // and reports the link timeout.
    QTest::newRow("zero-p") << QStringLiteral("zero-p") << QStringLiteral("ackLink") << 0 << linkLost;
    QTest::newRow("bad-padding octs") << QStringLiteral("bad-padding") << QStringLiteral("ackOcts") << 2
                                      << QStringList { QStringLiteral("linked4GetOcts"), QStringLiteral("timeout 4") };
    // Huge numbers are read, saturated: P to 0x7fffffff (low bits 0xffff), RES to the minimum.
    QTest::newRow("huge-numbers login") << QStringLiteral("huge-numbers") << QStringLiteral("ackAuth") << 0
                                        << QStringList { QStringLiteral("linked4Login"),
                                               QStringLiteral("login -2147483648") };
    QTest::newRow("huge-numbers octs") << QStringLiteral("huge-numbers") << QStringLiteral("ackOcts") << 2
                                       << QStringList { QStringLiteral("linked4GetOcts"),
                                              QStringLiteral("octs 9223372036854775807 -9223372036854775808") };
}

void TestLinkExchange::malformedAnswers()
{
    QFETCH(QString, mode);
    QFETCH(QString, on);
    QFETCH(int, link);
    QFETCH(QStringList, events);
    Run run;
    QVERIFY(start(run, { QStringLiteral("--malformed"), mode, QStringLiteral("--malformed-on"), on }));
    if (link == 2) {
        // Log in first so the peer answers traffic queries.
        run.client->link4Login();
        // Two events, the link and the login result, mean the session exists before the query goes
        // out. The damage is confined to the answer named by "on", here ackOcts, so this login
        // goes through.
        QTRY_COMPARE(run.events->events.size(), 2);
        run.events->events.clear();
        run.client->link4GetOcts();
    } else {
        run.client->link4Login();
    }
    QTRY_COMPARE(run.events->events, events);
}

void TestLinkExchange::delayedAnswerWithinTimeout()
{
    Run run;
    QVERIFY(start(run,
        { QStringLiteral("--delay-ms"), QStringLiteral("50"), QStringLiteral("--p-value"), QStringLiteral("70000"),
            QStringLiteral("--res"), QStringLiteral("4") }));
    run.client->setTimeoutInterval(5.0);
    run.client->link4Login();
    QTRY_COMPARE(run.events->events, (QStringList { QStringLiteral("linked4Login"), QStringLiteral("login 4") }));
    // The client keeps the low 16 bits of P: 70000 - 65536 = 4464. The peer's log still shows the
    // full 70000.
    QCOMPARE(run.client->randomServer(), quint16(4464));
    QVERIFY(run.peer->hasLine({ QStringLiteral("-> P=70000") }));
    QVERIFY(run.peer->hasLine({ QStringLiteral("-> RES=4") }));
}

void TestLinkExchange::nameWithAmpersandUnescaped()
{
    Run run;
    QVERIFY(start(run, {}, QStringLiteral("Tom&Jerry")));
    run.client->link4Login();
    QTRY_COMPARE(run.events->events, (QStringList { QStringLiteral("linked4Login"), QStringLiteral("login 1") }));
    // The peer splits at every "&": the name's tail shows as a section of its own.
    QVERIFY(run.peer->hasLine({ QStringLiteral("DEV_NAME=Tom Jerry DEV_TYPE=2") }));
}

// Names that would come out changed if the text were put together by chained QString::arg() calls,
// or if a separator or key inside the name were treated specially.
void TestLinkExchange::valuesSentAsTheyStand_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("placeholder") << QStringLiteral("Lab %1 Phone");
    QTest::newRow("every placeholder") << QStringLiteral("%1%2%3%4%5");
    QTest::newRow("localized placeholder") << QStringLiteral("%L1 %01 %99");
    QTest::newRow("percent") << QStringLiteral("100%");
    QTest::newRow("lone percent") << QStringLiteral("%");
    QTest::newRow("ampersand") << QStringLiteral("Tom&Jerry");
    QTest::newRow("equals") << QStringLiteral("a=b=c");
    // The payload then carries the key twice: "DEV_NAME=x&DEV_TYPE=%4&DEV_TYPE=2".
    QTest::newRow("key lookalike") << QStringLiteral("x&DEV_TYPE=%4");
    QTest::newRow("Chinese") << QStringLiteral("张三的手机 %2");
}

void TestLinkExchange::valuesSentAsTheyStand()
{
    QFETCH(QString, name);
    Run run;
    QVERIFY(start(run, { QStringLiteral("--show-text") }, name));
    const QString sent = QStringLiteral(" IP=127.0.0.1&ID=00112233445566778899AABBCCDDEEFF&DEV_NAME=%1&DEV_TYPE=2 -> ");
    run.client->link4Login();
    QTRY_COMPARE(run.events->events, (QStringList { QStringLiteral("linked4Login"), QStringLiteral("login 1") }));
    QVERIFY2(run.peer->hasLine({ QStringLiteral("reqLogin from "), sent.arg(name) + QStringLiteral("RES=1") }),
        qPrintable(run.peer->lines().join(u'\n')));

    run.events->events.clear();
    run.client->link4Logout();
    QTRY_COMPARE(run.events->events, (QStringList { QStringLiteral("linked4Logout"), QStringLiteral("logout") }));
    QTRY_VERIFY2(
        run.peer->hasLine({ QStringLiteral("reqLogout from "), sent.arg(name) + QStringLiteral("logged out") }),
        qPrintable(run.peer->lines().join(u'\n')));
}

// Builds the datagrams by hand so that the random number in the header can be chosen freely. The
// rule under test is that a login must carry the P the peer gave in its link answer.
void TestLinkExchange::peerChecksRandom()
{
    Run run;
    QVERIFY(start(run, { QStringLiteral("--p-value"), QStringLiteral("777") }));
    QUdpSocket device;
    QVERIFY(device.bind(QHostAddress::LocalHost, 0));
    auto send = [&](quint16 random, quint16 type, const QString &plain) {
        device.writeDatagram(LinkDatagram::build(random, type, plain), QHostAddress::LocalHost, run.peer->port());
    };
    // Returns an empty array if nothing arrives within five seconds; the header comparison that
    // follows then fails and leaves the test before the result of readHeader() is dereferenced.
    auto next = [&]() -> QByteArray {
        if (!QTest::qWaitFor([&] { return device.hasPendingDatagrams(); }, 5000))
            return {};
        return device.receiveDatagram().data();
    };
    const QString login = QStringLiteral("IP=127.0.0.1&ID=X&DEV_NAME=raw&DEV_TYPE=2");
    send(0, LinkDatagram::ReqLink, QStringLiteral("A=4660"));
    const QByteArray ack = next();
    // 4660 is 0x1234: the number offered as A comes back in bytes 6 and 7 of the answer, followed
    // by the type in bytes 8 and 9, both big-endian.
    QCOMPARE(ack.mid(6, 4).toHex(),
        QByteArray("1234"
                   "0002"));
    QCOMPARE(
        LinkDatagram::payloadText(ack, *LinkDatagram::readHeader(ack)).value_or(QString()), QStringLiteral("P=777"));

    send(778, LinkDatagram::ReqLogin, login);
    // Waiting for this line makes sure the wrong request was handled before the right one is sent;
    // had it been answered, that answer would be read first below.
    QTRY_VERIFY(
        run.peer->hasLine({ QStringLiteral("reqLogin"), QStringLiteral("random=778 expected 777 -> ignored") }));
    send(777, LinkDatagram::ReqLogin, login);
    const QByteArray auth = next();
    QCOMPARE(auth.mid(6, 4).toHex(),
        QByteArray("1234"
                   "0005"));
    QCOMPARE(
        LinkDatagram::payloadText(auth, *LinkDatagram::readHeader(auth)).value_or(QString()), QStringLiteral("RES=1"));
    QVERIFY(!device.hasPendingDatagrams());
}

void TestLinkExchange::qrCodeWritten()
{
    const QString path
        = QDir::temp().filePath(QStringLiteral("kelvara-link-qr-%1.png").arg(QCoreApplication::applicationPid()));
    Run run;
    QVERIFY(start(
        run, { QStringLiteral("--qr-png"), path, QStringLiteral("--qr-text"), QStringLiteral("ZMWF-TOKEN-8f3a") }));
    // Opened straight after start() without waiting, so the picture must be on disk by the time
    // start() returns true.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(8), QByteArray("\x89PNG\r\n\x1a\n"));
    file.close();
    QFile::remove(path);
}

// "third" holds the events of the poll after the two the peer allows, "relogin" those of the login
// attempt after that.
void TestLinkExchange::peerEndsAfterPolls_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("third");
    QTest::addColumn<QStringList>("relogin");
    // Gone: not even the link is answered, nor a new login.
    QTest::newRow("stop answering") << QStringLiteral("--stop-after-polls")
                                    << QStringList { QStringLiteral("timeout 3") }
                                    << QStringList { QStringLiteral("timeout 1") };
    // Session dropped: the link is answered, the traffic query is not, and a new login starts over.
    QTest::newRow("drop the session") << QStringLiteral("--end-session-after-polls")
                                      << QStringList { QStringLiteral("linked4GetOcts"), QStringLiteral("timeout 4") }
                                      << QStringList { QStringLiteral("linked4Login"), QStringLiteral("login 1") };
}

void TestLinkExchange::peerEndsAfterPolls()
{
    QFETCH(QString, option);
    QFETCH(QStringList, third);
    QFETCH(QStringList, relogin);
    Run run;
    QVERIFY(start(run, { option, QStringLiteral("2"), QStringLiteral("--fixed-octs"), QStringLiteral("7,9") }));
    run.client->link4Login();
    QTRY_COMPARE(run.events->events, (QStringList { QStringLiteral("linked4Login"), QStringLiteral("login 1") }));
    for (int poll = 0; poll < 2; ++poll) {
        run.events->events.clear();
        run.client->link4GetOcts();
        QTRY_COMPARE(
            run.events->events, (QStringList { QStringLiteral("linked4GetOcts"), QStringLiteral("octs 7 9") }));
    }
    run.events->events.clear();
    run.client->link4GetOcts();
    QTRY_COMPARE(run.events->events, third);
    run.events->events.clear();
    run.client->link4Login();
    QTRY_COMPARE(run.events->events, relogin);
    if (relogin.size() == 2) {
        run.events->events.clear();
        run.client->link4GetOcts();
        QTRY_COMPARE(
            run.events->events, (QStringList { QStringLiteral("linked4GetOcts"), QStringLiteral("octs 7 9") }));
    }
}

QTEST_GUILESS_MAIN(TestLinkExchange)
#include "tst_link_exchange.moc"
