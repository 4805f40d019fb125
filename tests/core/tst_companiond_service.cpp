// kelvara-companion's protocol side in-process: the real link client (and raw datagrams) over
// UDP on 127.0.0.1 against the service, with a gate that records what it was told to do.

#include <QtTest>

#include "companiond/CompanionGate.h"
#include "companiond/CompanionService.h"
#include "companiond/NeighbourTable.h"
#include "link/CompanionResponder.h"
#include "link/ZemiroClient.h"
#include "link/ZemiroClientDelegate.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

// Keeps admissions in a hash in memory and reports success from every call without touching the
// error string, so a test sees only what the service decided.
class RecordingGate final : public CompanionGate
{
public:
    bool open(QString *) override
    {
        opened = true;
        return true;
    }
    bool close(QString *) override
    {
        opened = false;
        admitted.clear();
        return true;
    }
    // Keyed by IP, so a second admission for the same address replaces the MAC without adding an
    // entry. Only the admissions counter shows that it happened, which is why tests compare both.
    bool admit(const QString &mac, const QString &ip, QString *) override
    {
        admitted.insert(ip, mac);
        ++admissions;
        return true;
    }
    // The MAC is ignored and an IP that is not there is no error. The admissions counter is not
    // lowered.
    bool remove(const QString &, const QString &ip, QString *) override
    {
        admitted.remove(ip);
        return true;
    }
    // Walks the admitted devices, not the octets hash: counts set for an address that is not
    // admitted are not reported, and an admitted address without counts yet gets default Octets.
    std::optional<QHash<QString, Octets>> read(QString *) override
    {
        QHash<QString, Octets> out;
        for (auto it = admitted.cbegin(); it != admitted.cend(); ++it)
            out.insert(it.key(), octets.value(it.key()));
        return out;
    }

    bool opened = false;
    int admissions = 0;
    QHash<QString, QString> admitted; // ip -> mac
    QHash<QString, Octets> octets; // what the counters show, by ip
};

// A phone's link client that follows each link answer with its request, as the screen does.
class Phone final : public QObject, public ZemiroClientDelegate
{
    Q_OBJECT

public:
    // Without a token the phone takes the plain login path. The client's timeout has to run out
    // well inside the 5000 ms wait in last(), or a silent service would read as "nothing" instead
    // of "timeout 1".
    Phone(const QString &id, quint16 port, const QString &token = {})
        : client(QStringLiteral("Phone"), id, 2)
        , m_token(token)
    {
        client.setHost(QStringLiteral("127.0.0.1"));
        client.setIp(QStringLiteral("127.0.0.1"));
        client.setPort(port);
        client.setDelegate(this);
        client.setTimeoutInterval(1.0);
    }

    // An exchange takes two round trips: the link answer lands in one of these four callbacks, and
    // only then is the real request sent. Leaving one out would end that exchange after the link.
    void didLinked4Login() override { client.sendLoginRequest(); }
    void didLinked4LoginWithToken() override { client.sendLoginWithTokenRequest(m_token); }
    void didLinked4Logout() override { client.sendLogoutRequest(); }
    void didLinked4GetOcts() override { client.sendGetOcts(); }
    void didLogin(qint32 result) override { events << QStringLiteral("login %1").arg(result); }
    void didLogout() override { events << QStringLiteral("logout"); }
    void didOctsUpdate(qint64 up, qint64 down) override { events << QStringLiteral("octs %1 %2").arg(up).arg(down); }
    void didTimeout(quint16 code) override { events << QStringLiteral("timeout %1").arg(code); }

    // The event the exchange ended with.
    QString login()
    {
        // Emptied first, so that last() cannot return an event left over from an earlier exchange.
        events.clear();
        m_token.isEmpty() ? client.link4Login() : client.link4LoginWithToken();
        return last();
    }
    QString poll()
    {
        events.clear();
        client.link4GetOcts();
        return last();
    }
    // Returns nothing because QTRY_VERIFY needs a void function. On failure it leaves only this
    // function; the test is marked as failed but its body goes on.
    void logout()
    {
        events.clear();
        client.link4Logout();
        QTRY_VERIFY(events.contains(QStringLiteral("logout")));
    }

    ZemiroClient client;
    QStringList events;

private:
    // Runs the event loop while waiting, since the client and the service share this thread and a
    // blocking wait would keep the answer from ever being made. Returns the newest event, or
    // "nothing" after 5 s.
    QString last()
    {
        if (!QTest::qWaitFor([this] { return !events.isEmpty(); }, 5000))
            return QStringLiteral("nothing");
        return events.last();
    }
    QString m_token;
};

constexpr const char *kMac = "02:00:00:00:00:01";
// Holds an &, the character that also separates the fields of a login. A reader that cut the value
// there would get T0KEN, the very token the "wrong token" row expects to be refused.
const QString kToken = QStringLiteral("T0KEN&7");

// A running service with its own state folder and gate for one test. Members are destroyed in
// reverse order, so the service goes before the gate it points to and the folder it was given.
struct Fixture {
    explicit Fixture(bool open = false, int idleMs = 30000)
    {
        CompanionService::Options o;
        o.address = QHostAddress::LocalHost;
        // Port 0 lets the system pick a free port, so runs do not collide; tests must ask port()
        // for the real one.
        o.port = 0;
        o.token = kToken;
        o.stateFolder = state.path();
        o.open = open;
        o.idleTimeoutMs = idleMs;
        // Short ticks keep the tests quick. The fixed waits of 200 to 300 ms elsewhere are sized
        // to cover at least one tick, so raising this means raising them too.
        o.tickMs = 100;
        service
            = std::make_unique<CompanionService>(o, &gate, [](const QString &) { return QString::fromLatin1(kMac); });
        QObject::connect(
            service.get(), &CompanionService::logLine, service.get(), [this](const QString &l) { log << l; });
        QString error;
        // Only stored here, because a check macro in a constructor could not end the test. Each
        // test verifies it first.
        started = service->start(&error);
    }
    quint16 port() const { return service->port(); }

    QTemporaryDir state;
    RecordingGate gate;
    std::unique_ptr<CompanionService> service;
    QStringList log;
    bool started = false;
};

// A raw datagram from a sender of the test's choosing; the answer, if one comes.
class RawSender
{
public:
    // Binding to another 127.0.0.x address lets one process pose as several devices; port 0 gives
    // each sender a port of its own.
    explicit RawSender(const QHostAddress &from = QHostAddress::LocalHost) { m_socket.bind(from, 0); }
    // The default 300 ms suits exchanges where silence is expected; callers that need an answer
    // pass 2000. An answer that comes after the wait stays queued and is returned by the next
    // exchange on this sender.
    QByteArray exchange(const QByteArray &datagram, quint16 port, int waitMs = 300)
    {
        m_socket.writeDatagram(datagram, QHostAddress::LocalHost, port);
        // The service answers on this thread's event loop.
        if (!QTest::qWaitFor([this] { return m_socket.hasPendingDatagrams(); }, waitMs))
            return {};
        return m_socket.receiveDatagram().data();
    }
    // A link; the P of the answer (0 when none came).
    quint16 link(quint16 port, quint16 a = 0x1234)
    {
        // The link request goes out with P 0, as there is no link yet. The P in the answer belongs
        // in the header of the next request and serves for one request only, so callers link again
        // before each one.
        const QString answer
            = text(exchange(LinkDatagram::build(0, LinkDatagram::ReqLink, QStringLiteral("A=%1").arg(a)), port, 2000));
        return quint16(LinkDatagram::readInt32(LinkDatagram::getValueFromSection(answer)));
    }
    // A missing answer, an unreadable header and an unreadable payload all end as an empty string,
    // so comparing with the expected text covers the three failures at once.
    static QString text(const QByteArray &answer)
    {
        const auto h = LinkDatagram::readHeader(answer);
        return h ? LinkDatagram::payloadText(answer, *h).value_or(QString()) : QString();
    }
    quint16 localPort() const { return m_socket.localPort(); }

private:
    QUdpSocket m_socket;
};

QString loginText(const QString &id, const QString &token = {})
{
    QString text = QStringLiteral("IP=127.0.0.1&ID=%1&DEV_NAME=X&DEV_TYPE=2").arg(id);
    // Tests for null, not empty: the default argument leaves the field out, while an empty but
    // non-null string would still send TOKEN= with no value.
    if (!token.isNull())
        text += QStringLiteral("&TOKEN=") + token;
    return text;
}

} // namespace

// Qt Test runs the private slots in order of declaration and calls a slot with the _data suffix
// first, to fill the rows that the test of the same name then runs through one by one.
class TestCompaniondService : public QObject
{
    Q_OBJECT

private slots:
    void whoGetsIn_data();
    void whoGetsIn();
    void answersAreGrowthSinceThePreviousAnswer();
    void logoutAndIdleEndTheAdmission();
    void hostileDatagramsNeverAdmitOrCount_data();
    void hostileDatagramsNeverAdmitOrCount();
    void linkFloodLeavesRoomForThePhone();
    void stateFileThatIsNotPlainlyOursRefuses();
    void stopClosesTheGate();
    void neighbourTableReading();
};

// The rows fix an order of precedence. A barred ID gets 3 whatever else speaks for it; otherwise a
// remembered ID, the right token or an open service gives 1; the rest get 2. A token login is
// remembered afterwards, while a login let in only by the open service is not.
void TestCompaniondService::whoGetsIn_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("barred");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("rememberedAfter");
    QTest::newRow("token") << false << ""
                           << "" << kToken << "login 1" << true;
    QTest::newRow("wrong token") << false << ""
                                 << ""
                                 << "T0KEN"
                                 << "login 2" << false;
    QTest::newRow("plain, unknown") << false << ""
                                    << ""
                                    << ""
                                    << "login 2" << false;
    QTest::newRow("plain, remembered") << false << "phone-1"
                                       << ""
                                       << ""
                                       << "login 1" << true;
    QTest::newRow("remembered, stale token") << false << "phone-1"
                                             << ""
                                             << "OLD"
                                             << "login 1" << true;
    QTest::newRow("barred with token") << false << ""
                                       << "phone-1" << kToken << "login 3" << false;
    // Being barred does not erase the remembered entry, so the ID is still remembered after the
    // refusal.
    QTest::newRow("barred, remembered") << false << "phone-1"
                                        << "phone-1"
                                        << ""
                                        << "login 3" << true;
    QTest::newRow("open") << true << ""
                          << ""
                          << ""
                          << "login 1" << false;
    QTest::newRow("open, barred") << true << ""
                                  << "phone-1"
                                  << ""
                                  << "login 3" << false;
}

void TestCompaniondService::whoGetsIn()
{
    QFETCH(bool, open);
    QFETCH(QString, remembered);
    QFETCH(QString, barred);
    QFETCH(QString, token);
    QFETCH(QString, result);
    QFETCH(bool, rememberedAfter);
    Fixture f(open);
    QVERIFY(f.started);
    {
        // Saved after the service has started and before the login, so a row holds only if the
        // login goes by what is on disk at that moment, not by a copy read at start.
        CompanionState state(f.state.path());
        if (!remembered.isEmpty())
            state.remember(remembered);
        if (!barred.isEmpty())
            state.bar(barred);
        QString error;
        QVERIFY2(state.save(&error), qPrintable(error));
    }
    Phone phone(QStringLiteral("phone-1"), f.port(), token);
    QCOMPARE(phone.login(), result);
    // QHash::value() gives a null string for a missing key, so one comparison covers both
    // outcomes: kMac under the address after result 1, no entry after 2 or 3.
    QCOMPARE(f.gate.admitted.value(QStringLiteral("127.0.0.1")),
        result == QLatin1String("login 1") ? QString::fromLatin1(kMac) : QString());
    // Loaded into a fresh object, so this checks what reached the file and not what the service
    // holds in memory.
    CompanionState after(f.state.path());
    QString error;
    QVERIFY(after.load(&error));
    QCOMPARE(after.isRemembered(QStringLiteral("phone-1")), rememberedAfter);
}

void TestCompaniondService::answersAreGrowthSinceThePreviousAnswer()
{
    Fixture f;
    QVERIFY(f.started);
    Phone phone(QStringLiteral("phone-1"), f.port(), kToken);
    QCOMPARE(phone.login(), QStringLiteral("login 1"));
    const QString ip = QStringLiteral("127.0.0.1");
    // Up first, then down. The gate shows running totals while the phone is told differences: 100
    // and 5000 come out whole the first time, and 0 and 0 when nothing has moved since.
    f.gate.octets[ip] = { 100, 5000 };
    QTest::qWait(300); // a tick reads the counts
    QCOMPARE(phone.poll(), QStringLiteral("octs 100 5000"));
    QCOMPARE(phone.poll(), QStringLiteral("octs 0 0"));
    // Up grows by 160 - 100 = 60 and down by 2^33 = 8589934592. Cut to 32 bits that growth would
    // be 0, so the test also proves that the counts stay 64 bits wide all the way to the client.
    f.gate.octets[ip] = { 160, 5000 + (qint64(1) << 33) };
    QTest::qWait(300); // a tick reads the counts
    QCOMPARE(phone.poll(), QStringLiteral("octs 60 %1").arg(qint64(1) << 33));
    // A second login of the same device keeps its admission and what was already told.
    QCOMPARE(phone.login(), QStringLiteral("login 1"));
    // Still 1: the second login did not go to the gate again. The 0 and 0 that follow show that
    // the totals already told were not reset either, or the phone would be told 160 and more a
    // second time.
    QCOMPARE(f.gate.admissions, 1);
    QCOMPARE(phone.poll(), QStringLiteral("octs 0 0"));

    // Another device (127.0.0.2 on the loopback) is told of its own counts alone.
    RawSender other(QHostAddress(QStringLiteral("127.0.0.2")));
    quint16 p = other.link(f.port());
    QCOMPARE(RawSender::text(other.exchange(
                 LinkDatagram::build(p, LinkDatagram::ReqLogin, loginText(QStringLiteral("phone-2"), kToken)), f.port(),
                 2000)),
        QStringLiteral("RES=1"));
    f.gate.octets[QStringLiteral("127.0.0.2")] = { 7, 9 };
    QTest::qWait(250);
    // The earlier P was used up by the login, so the query needs a new link.
    p = other.link(f.port());
    QCOMPARE(RawSender::text(other.exchange(
                 LinkDatagram::build(p, LinkDatagram::ReqOcts, QStringLiteral("IP=127.0.0.2")), f.port(), 2000)),
        QStringLiteral("SS_OCTETS_UP=7&SS_OCTETS_DOWN=9"));
    QCOMPARE(phone.poll(), QStringLiteral("octs 0 0"));
}

void TestCompaniondService::logoutAndIdleEndTheAdmission()
{
    // An idle time of 600 ms makes the expiry testable; it must stay well above the 200 ms between
    // the polls below.
    Fixture f(false, 600);
    QVERIFY(f.started);
    Phone phone(QStringLiteral("phone-1"), f.port(), kToken);
    QCOMPARE(phone.login(), QStringLiteral("login 1"));

    // A logout naming the ID from another address is not the device's own.
    RawSender stranger(QHostAddress(QStringLiteral("127.0.0.2")));
    const quint16 p = stranger.link(f.port());
    // Without a valid link the logout would be dropped for that reason alone, and the check below
    // would prove nothing about the sender's address.
    QVERIFY(p != 0);
    stranger.exchange(LinkDatagram::build(p, LinkDatagram::ReqLogout, loginText(QStringLiteral("phone-1"))), f.port());
    QVERIFY(f.gate.admitted.contains(QStringLiteral("127.0.0.1")));

    phone.logout();
    QTRY_VERIFY(!f.gate.admitted.contains(QStringLiteral("127.0.0.1")));
    // The service's own list of devices has to shrink together with the gate's.
    QCOMPARE(f.service->deviceCount(), 0);

    // Polls keep a device in; without them it is put out after the idle time.
    QCOMPARE(phone.login(), QStringLiteral("login 1"));
    // Five rounds of 200 ms take at least 1 s, longer than the 600 ms idle time, so the device
    // stays in only if a poll starts that time afresh.
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(200);
        QVERIFY(phone.poll().startsWith(QLatin1String("octs")));
    }
    QVERIFY(f.gate.admitted.contains(QStringLiteral("127.0.0.1")));
    QTRY_VERIFY_WITH_TIMEOUT(!f.gate.admitted.contains(QStringLiteral("127.0.0.1")), 5000);
    // The 600 ms from the fixture, written in seconds. It has to be the newest log line, so
    // nothing may be logged after the device is put out.
    QVERIFY(f.log.last().contains(QStringLiteral("no poll for 0.6 s")));
    QCOMPARE(phone.poll(), QStringLiteral("timeout 4")); // no answer for a device that is out
}

// The numbers pick the case of the switch in the test below, so the two lists must change
// together.
void TestCompaniondService::hostileDatagramsNeverAdmitOrCount_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("login without a link") << 0;
    QTest::newRow("login with a wrong P") << 1;
    QTest::newRow("login replayed after its P was used") << 2;
    QTest::newRow("login with the P of another sender") << 3;
    QTest::newRow("login with a bad magic") << 4;
    QTest::newRow("login longer than it says") << 5;
    QTest::newRow("login, payload not enciphered") << 6;
    QTest::newRow("P guessed over and over on one link") << 7;
    QTest::newRow("traffic query from another address") << 8;
}

void TestCompaniondService::hostileDatagramsNeverAdmitOrCount()
{
    QFETCH(int, kind);
    Fixture f;
    QVERIFY(f.started);
    // The phone is in and has been told of its first octets.
    Phone phone(QStringLiteral("phone-1"), f.port(), kToken);
    QCOMPARE(phone.login(), QStringLiteral("login 1"));
    f.gate.octets[QStringLiteral("127.0.0.1")] = { 10, 20 };
    QTest::qWait(300); // a tick reads the counts
    QCOMPARE(phone.poll(), QStringLiteral("octs 10 20"));
    // Leaves growth of 30 - 10 = 20 up and 70 - 20 = 50 down untold. If a datagram below were
    // taken as a poll, the service would count these as told and the phone's last poll would come
    // out smaller.
    f.gate.octets[QStringLiteral("127.0.0.1")] = { 30, 70 };
    QTest::qWait(250); // a tick reads the new counts

    RawSender attacker(QHostAddress(QStringLiteral("127.0.0.2")));
    // Built with P 0 and sent only in case 0; the other logins are built again with the P their
    // case calls for.
    const QByteArray login
        = LinkDatagram::build(0, LinkDatagram::ReqLogin, loginText(QStringLiteral("intruder"), kToken));
    QByteArray answer;
    switch (kind) {
    case 0:
        answer = attacker.exchange(login, f.port());
        break;
    case 1: {
        const quint16 p = attacker.link(f.port());
        // The cast wraps 65535 + 1 to 0, so the value differs from p over the whole range.
        answer = attacker.exchange(
            LinkDatagram::build(quint16(p + 1), LinkDatagram::ReqLogin, loginText(QStringLiteral("intruder"), kToken)),
            f.port());
        break;
    }
    case 2: {
        RawSender once;
        const quint16 p = once.link(f.port());
        const QByteArray good = LinkDatagram::build(p, LinkDatagram::ReqLogin, loginText(QStringLiteral("phone-1")));
        QCOMPARE(RawSender::text(once.exchange(good, f.port(), 2000)), QStringLiteral("RES=1"));
        // The same P again, from the same address and port and from elsewhere.
        answer = once.exchange(
            LinkDatagram::build(p, LinkDatagram::ReqLogin, loginText(QStringLiteral("intruder"), kToken)), f.port());
        answer += attacker.exchange(
            LinkDatagram::build(p, LinkDatagram::ReqLogin, loginText(QStringLiteral("intruder"), kToken)), f.port());
        break;
    }
    case 3: {
        RawSender linked;
        const quint16 p = linked.link(f.port());
        answer = attacker.exchange(
            LinkDatagram::build(p, LinkDatagram::ReqLogin, loginText(QStringLiteral("intruder"), kToken)), f.port());
        break;
    }
    case 4: {
        const quint16 p = attacker.link(f.port());
        QByteArray d = LinkDatagram::build(p, LinkDatagram::ReqLogin, loginText(QStringLiteral("intruder"), kToken));
        // Changed after build(), so the P and payload are still right and the magic, the first
        // field of the header, is the only reason left for silence.
        d[3] = 'G';
        answer = attacker.exchange(d, f.port());
        break;
    }
    case 5: {
        const quint16 p = attacker.link(f.port());
        QByteArray d = LinkDatagram::build(p, LinkDatagram::ReqLogin, loginText(QStringLiteral("intruder"), kToken));
        d[10] = char(0xFF);
        answer = attacker.exchange(d, f.port());
        break;
    }
    case 6: {
        const quint16 p = attacker.link(f.port());
        // The header is filled in by hand and encode() is given the text as it stands, without
        // build(). P and length are correct, so only the payload differs from a good login.
        LinkDatagram::Header h { quint32(LinkDatagram::kMagic), LinkDatagram::kVersion, p, LinkDatagram::ReqLogin, 0 };
        const QByteArray plain = loginText(QStringLiteral("intruder"), kToken).toUtf8();
        h.length = quint16(plain.size());
        answer = attacker.exchange(LinkDatagram::encode(h, plain), f.port());
        break;
    }
    case 7: {
        const quint16 p = attacker.link(f.port());
        // Every guess but the right one, then the right one: the first miss ended the link.
        for (quint16 guess = 1; guess < 400; ++guess) {
            // The right P is skipped if it falls between 1 and 399, so each guess is a sure miss.
            // The wait of 0 keeps some 400 exchanges from taking 300 ms each.
            if (guess != p)
                answer += attacker.exchange(
                    LinkDatagram::build(guess, LinkDatagram::ReqLogin, loginText(QStringLiteral("intruder"), kToken)),
                    f.port(), 0);
        }
        answer += attacker.exchange(
            LinkDatagram::build(p, LinkDatagram::ReqLogin, loginText(QStringLiteral("intruder"), kToken)), f.port());
        break;
    }
    case 8: {
        const quint16 p = attacker.link(f.port());
        // The link is the sender's own and valid; only the IP field names the phone's address.
        answer = attacker.exchange(
            LinkDatagram::build(p, LinkDatagram::ReqOcts, QStringLiteral("IP=127.0.0.1")), f.port());
        break;
    }
    }
    // Gives ticks and late handling time to show up before the gate is examined.
    QTest::qWait(200);
    QVERIFY2(answer.isEmpty(), answer.toHex().constData());
    QCOMPARE(f.gate.admitted.keys(), QStringList { QStringLiteral("127.0.0.1") });
    QCOMPARE(f.gate.admitted.value(QStringLiteral("127.0.0.1")), QString::fromLatin1(kMac));
    // The one admission is the phone's own login. The keys alone would not reveal an admission
    // that was taken back or that overwrote the same address.
    QCOMPARE(f.gate.admissions, 1);
    QVERIFY(!f.log.join(u'\n').contains(QStringLiteral("intruder")));
    // The phone is still told all its growth since its previous answer.
    QCOMPARE(phone.poll(), QStringLiteral("octs 20 50"));
}

void TestCompaniondService::linkFloodLeavesRoomForThePhone()
{
    Fixture f;
    QVERIFY(f.started);
    // Link requests from many made-up senders, never followed by a request.
    {
        // The sockets stay open until the block ends, so the system cannot hand a port out twice
        // and the service sees 300 different senders with 20 requests each, 6000 in all.
        std::vector<std::unique_ptr<QUdpSocket>> senders;
        const QByteArray link = LinkDatagram::build(0, LinkDatagram::ReqLink, QStringLiteral("A=77"));
        for (int i = 0; i < 300; ++i) {
            auto s = std::make_unique<QUdpSocket>();
            s->bind(QHostAddress(QStringLiteral("127.0.0.3")), 0);
            for (int k = 0; k < 20; ++k)
                s->writeDatagram(link, QHostAddress::LocalHost, f.port());
            senders.push_back(std::move(s));
            // The service reads on this thread, so it gets a turn after every 50 senders, about
            // 1000 datagrams; otherwise they would pile up in the socket buffer and many would be
            // dropped unread.
            if (i % 50 == 0)
                QCoreApplication::processEvents();
        }
        QTest::qWait(300);
    }
    QCOMPARE(f.gate.admissions, 0);
    Phone phone(QStringLiteral("phone-1"), f.port(), kToken);
    QCOMPARE(phone.login(), QStringLiteral("login 1"));
}

void TestCompaniondService::stateFileThatIsNotPlainlyOursRefuses()
{
    Fixture f;
    QVERIFY(f.started);
    // The target lies in a second folder and its content would let phone-1 in, as the "plain,
    // remembered" row shows. Result 2 can therefore only mean that the link was not followed.
    QTemporaryDir elsewhere;
    QFile real(elsewhere.filePath(QStringLiteral("state.json")));
    QVERIFY(real.open(QIODevice::WriteOnly));
    real.write(R"({"remembered":["phone-1"],"barred":[]})");
    // Closing flushes the text to disk; until then a reader might find the file empty.
    real.close();
    QVERIFY(QFile::link(real.fileName(), f.state.filePath(QStringLiteral("state.json"))));
    Phone phone(QStringLiteral("phone-1"), f.port());
    QCOMPARE(phone.login(), QStringLiteral("login 2"));
    QVERIFY(f.gate.admitted.isEmpty());
    QVERIFY(f.log.last().contains(QStringLiteral("a symbolic link")));
}

void TestCompaniondService::stopClosesTheGate()
{
    Fixture f;
    QVERIFY(f.started);
    QVERIFY(f.gate.opened);
    Phone phone(QStringLiteral("phone-1"), f.port(), kToken);
    QCOMPARE(phone.login(), QStringLiteral("login 1"));
    // After this the gate must be shut and emptied, and the port silent: the second login ends in
    // the client's timeout because its link request gets no answer.
    f.service->stop();
    QVERIFY(!f.gate.opened);
    QVERIFY(f.gate.admitted.isEmpty());
    QCOMPARE(phone.login(), QStringLiteral("timeout 1"));
}

void TestCompaniondService::neighbourTableReading()
{
    QTemporaryDir dir;
    QFile table(dir.filePath(QStringLiteral("arp")));
    QVERIFY(table.open(QIODevice::WriteOnly));
    // Laid out like /proc/net/arp. The first line holds column titles and must not be taken for an
    // entry.
    table.write("IP address       HW type     Flags       HW address            Mask     Device\n"
                "10.77.0.2        0x1         0x2         02:00:00:00:77:AA     *        kvhs0\n"
                "10.77.0.3        0x1         0x0         00:00:00:00:00:00     *        kvhs0\n"
                "10.77.0.4        0x1         0x2         02:00:00:00:77:04     *        eth1\n"
                "10.77.0.22       0x1         0x2         02:00:00:00:77:22     *        kvhs0\n");
    // Must come before the lookups, which open the file again by name.
    table.close();
    const auto mac = [&](const char *ip) {
        return NeighbourTable::hardwareAddress(QStringLiteral("kvhs0"), QString::fromLatin1(ip), table.fileName());
    };
    // Written as AA in the table but expected as aa: the address comes back in lower case.
    QCOMPARE(mac("10.77.0.2"), QStringLiteral("02:00:00:00:77:aa"));
    QCOMPARE(mac("10.77.0.3"), QString()); // incomplete
    QCOMPARE(mac("10.77.0.4"), QString()); // another interface
    QCOMPARE(mac("10.77.0.22"), QStringLiteral("02:00:00:00:77:22"));
    QCOMPARE(mac("10.77.0.9"), QString());
}

// Provides a QCoreApplication, whose event loop the sockets and timers need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestCompaniondService)
#include "tst_companiond_service.moc"
