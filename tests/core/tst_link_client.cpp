#include "common/CompanionPeer.h"
#include "link/DESCrypt.h"
#include "link/LinkDatagram.h"
#include "link/ZemiroClient.h"
#include "platform/core/Crypto.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

// The client against a plain loopback socket playing the companion, so every answer can be
// shaped by hand.
class TestLinkClient : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls these two around every data row, not just around every test function, so no
    // link state, pending time-out or unread datagram passes from one row to the next.
    void init();
    void cleanup();

    void linkRequestOnTheWire_data();
    void linkRequestOnTheWire();
    void loginExchangeOnTheWire();
    void tokenLoginCarriesValuesUnescaped();
    void actualRequestNeedsLink_data();
    void actualRequestNeedsLink();
    void answersRead_data();
    void answersRead();
    void malformedLinkAnswerIgnored_data();
    void malformedLinkAnswerIgnored();
    void linkFactorRead_data();
    void linkFactorRead();
    void sourceAddressChecked_data();
    void sourceAddressChecked();
    void newerLinkReplacesOlder();
    void lateLinkAnswerUpdatesSilently();
    void logoutReportedWithoutDelivery();
    void timeoutCodes_data();
    void timeoutCodes();
    void timeoutNeverEarly();
    void newFactorDiffersFromAwaited_data();
    void newFactorDiffersFromAwaited();
    void trafficAnswerCountedOnce_data();
    void trafficAnswerCountedOnce();
    void forgedAnswersFromAnotherPortNotCounted();
    void burstKeepsTheAnswer_data();
    void burstKeepsTheAnswer();
    void loginAnswerTakenOnce_data();
    void loginAnswerTakenOnce();

private:
    // Takes the oldest unread datagram off the companion socket. A test has to drain the requests
    // it caused, or a later call returns an earlier request.
    QNetworkDatagram nextRequest();
    // The random argument has to be the client's current A for the answer to be matched. Tests
    // pass another value to check that it is refused.
    void answer(quint16 random, quint16 type, const QString &plain);
    void answerRaw(const QByteArray &datagram);
    // Link with the given call and answer with P; leaves the client linked.
    void linkWith(const std::function<void()> &link, const QString &p = QStringLiteral("4242"));

    // Bound to a port the system picks, so parallel runs don't collide. The client is told that
    // port in init.
    std::unique_ptr<QUdpSocket> m_companion;
    std::unique_ptr<ZemiroClient> m_client;
    // The client's delegate. It turns each callback into a short string such as "login 3" or
    // "timeout 1", so a whole sequence can be compared as one list.
    std::unique_ptr<LinkEventRecorder> m_events;
};

void TestLinkClient::init()
{
    // The socket has to be bound before the client is set up, because the client's port is read
    // from it below.
    m_companion = std::make_unique<QUdpSocket>();
    QVERIFY(m_companion->bind(QHostAddress::LocalHost, 0));
    m_events = std::make_unique<LinkEventRecorder>();
    m_client = std::make_unique<ZemiroClient>(
        QStringLiteral("张三的iPhone"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), 2);
    m_client->setHost(QStringLiteral("127.0.0.1"));
    m_client->setPort(m_companion->localPort());
    m_client->setIp(QStringLiteral("192.168.137.23"));
    m_client->setDelegate(m_events.get());
    // Half a second keeps the time-out rows quick. The fixed waits of 800 ms in the replay tests
    // rely on this value being shorter than they are.
    m_client->setTimeoutInterval(0.5);
    // Answers are sent to this port, so the client must hold a bound socket before its first
    // request.
    QVERIFY(m_client->localPort() != 0);
}

void TestLinkClient::cleanup()
{
    // The client goes first because it was given a plain pointer to the recorder. While it exists,
    // a time-out could still call its delegate.
    m_client.reset();
    m_events.reset();
    m_companion.reset();
}

QNetworkDatagram TestLinkClient::nextRequest()
{
    // Waiting runs the event loop, so the client's own timers and reads go on meanwhile. After 5
    // seconds without a datagram the result is an invalid one, which callers catch with isValid().
    if (!QTest::qWaitFor([this] { return m_companion->hasPendingDatagrams(); }, 5000))
        return {};
    return m_companion->receiveDatagram();
}

void TestLinkClient::answerRaw(const QByteArray &datagram)
{
    m_companion->writeDatagram(datagram, QHostAddress::LocalHost, m_client->localPort());
}

void TestLinkClient::answer(quint16 random, quint16 type, const QString &plain)
{
    answerRaw(LinkDatagram::build(random, type, plain));
}

void TestLinkClient::linkWith(const std::function<void()> &link, const QString &p)
{
    // Counted instead of cleared, so the helper also works when events were recorded earlier. The
    // link adds exactly one entry, which stays in the list for the caller to expect or clear.
    const qsizetype before = m_events->events.size();
    link();
    // Taking the link request off the socket here means the caller's next nextRequest() returns
    // the actual request.
    QVERIFY(nextRequest().isValid());
    // The factor is read after link() because each link call draws a new one, and the answer has
    // to carry that one.
    answer(m_client->randomClient(), LinkDatagram::AckLink, QStringLiteral("P=") + p);
    QTRY_COMPARE(m_events->events.size(), before + 1);
    QVERIFY(m_client->connected());
}

// Gives the decrypted text of a datagram. The two marker strings keep a failed comparison
// readable: one says the header didn't fit, the other that the payload couldn't be decoded.
static QString plainOf(const QNetworkDatagram &d)
{
    const auto h = LinkDatagram::readHeader(d.data());
    return h ? LinkDatagram::payloadText(d.data(), *h).value_or(QStringLiteral("<unreadable>"))
             : QStringLiteral("<short>");
}

void TestLinkClient::linkRequestOnTheWire_data()
{
    // Index into the array of calls in the test. The rows must keep the array's order.
    QTest::addColumn<int>("which");
    QTest::addColumn<long>("tag");
    // The code the client would report if the link answer stayed away. Both login kinds share code
    // 1, so the tag and the event name are what tell them apart.
    QTest::addColumn<quint16>("code");
    QTest::addColumn<QString>("event");
    QTest::newRow("login") << 0 << 1001L << quint16(1) << QStringLiteral("linked4Login");
    QTest::newRow("token login") << 1 << 1004L << quint16(1) << QStringLiteral("linked4LoginWithToken");
    QTest::newRow("logout") << 2 << 1002L << quint16(5) << QStringLiteral("linked4Logout");
    QTest::newRow("traffic") << 3 << 1003L << quint16(3) << QStringLiteral("linked4GetOcts");
}

void TestLinkClient::linkRequestOnTheWire()
{
    QFETCH(int, which);
    QFETCH(long, tag);
    QFETCH(quint16, code);
    QFETCH(QString, event);
    const std::function<void()> calls[]
        = { [this] { m_client->link4Login(); }, [this] { m_client->link4LoginWithToken(); },
              [this] { m_client->link4Logout(); }, [this] { m_client->link4GetOcts(); } };
    calls[which]();
    // The link call just sends and arms the time-out. The client counts as linked once the answer
    // has been read.
    QVERIFY(!m_client->connected());
    QCOMPARE(m_client->socketTag(), tag);
    QCOMPARE(m_client->tagTimeout(), code);
    QVERIFY(m_client->randomClient() != 0);

    const QNetworkDatagram req = nextRequest();
    QVERIFY(req.isValid());
    QCOMPARE(req.senderPort(), int(m_client->localPort()));
    // Bytes 0-3 are the magic, 4-5 the version, 6-7 the random field and 8-9 the type, all
    // big-endian. The random field is 0 because no factor from the companion is known yet. The
    // client's own factor travels encrypted as A.
    QCOMPARE(req.data().left(10).toHex(),
        QByteArray("5a4d574601010000"
                   "0001"));
    QCOMPARE(plainOf(req), QStringLiteral("A=%1").arg(m_client->randomClient()));

    // 70000 doesn't fit 16 bits on purpose: 70000 - 65536 = 4464 is what the client must keep and
    // send back later.
    answer(m_client->randomClient(), LinkDatagram::AckLink, QStringLiteral("P=70000"));
    QTRY_COMPARE(m_events->events, QStringList { event });
    QVERIFY(m_client->connected());
    QCOMPARE(m_client->randomServer(), quint16(4464)); // 70000 mod 65536
    QCOMPARE(m_client->tagTimeout(), quint16(0));
    QCOMPARE(m_client->socketTag(), tag); // left as it was
}

void TestLinkClient::loginExchangeOnTheWire()
{
    linkWith([this] { m_client->link4Login(); }, QStringLiteral("70000"));
    m_client->sendLoginRequest();
    // Sending the actual request clears the tag that told which link was asked for, while the
    // time-out code moves from the link's 1 to the login's 2.
    QCOMPARE(m_client->socketTag(), 0L);
    QCOMPARE(m_client->tagTimeout(), quint16(2));
    const QNetworkDatagram req = nextRequest();
    // Bytes 6-9 are the random field and the type. 0x1170 is 4464, the companion's factor reduced
    // from 70000, and 3 is the login request.
    QCOMPARE(req.data().mid(6, 4).toHex(),
        QByteArray("1170"
                   "0003"));
    // The order of the keys is part of what is checked, and the device name has to survive
    // encryption as UTF-8.
    QCOMPARE(plainOf(req),
        QStringLiteral("IP=192.168.137.23&ID=0123456789ABCDEF0123456789ABCDEF&DEV_NAME=张三的iPhone&DEV_TYPE=2"));

    // The answer carries the client's factor, not the companion's: each side addresses the other
    // by the number the other one drew. Text after the first section doesn't disturb the result
    // code.
    answer(m_client->randomClient(), LinkDatagram::AckAuth, QStringLiteral("RES=3&X=1"));
    QTRY_COMPARE(m_events->events, (QStringList { QStringLiteral("linked4Login"), QStringLiteral("login 3") }));
    QCOMPARE(m_client->tagTimeout(), quint16(0));
    // A login answer ends the waiting but not the link.
    QVERIFY(m_client->connected());
}

void TestLinkClient::tokenLoginCarriesValuesUnescaped()
{
    // A separate client is needed because the name is fixed at construction. Its "&" is also the
    // separator between sections, and the token holds both "&" and "=", so any escaping would show
    // up in the comparison.
    ZemiroClient client(QStringLiteral("Tom&Jerry"), QStringLiteral("ABCDEF0123456789ABCDEF0123456789"), 1);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(m_companion->localPort());
    client.setIp(QString());
    LinkEventRecorder events;
    client.setDelegate(&events);
    client.link4LoginWithToken();
    QVERIFY(nextRequest().isValid());
    m_companion->writeDatagram(LinkDatagram::build(client.randomClient(), LinkDatagram::AckLink, QStringLiteral("P=9")),
        QHostAddress::LocalHost, client.localPort());
    QTRY_COMPARE(events.events, QStringList { QStringLiteral("linked4LoginWithToken") });
    client.sendLoginWithTokenRequest(QStringLiteral("zemiro://login?t=5&k=z"));
    const QNetworkDatagram req = nextRequest();
    // P=9 comes back as 0009 in the random field. The type is 3, the same as for a login without a
    // token, so the TOKEN section is what sets the two apart.
    QCOMPARE(req.data().mid(6, 4).toHex(),
        QByteArray("0009"
                   "0003"));
    QCOMPARE(plainOf(req),
        QStringLiteral(
            "IP=&ID=ABCDEF0123456789ABCDEF0123456789&DEV_NAME=Tom&Jerry&DEV_TYPE=1&TOKEN=zemiro://login?t=5&k=z"));
    QCOMPARE(client.tagTimeout(), quint16(2));
}

void TestLinkClient::actualRequestNeedsLink_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("p"); // empty: no link at all
    // Each of the four requests gets three rows: no link tried, a factor of 0, and 65536, which
    // becomes 0 when cut to 16 bits.
    for (int i = 0; i < 4; ++i) {
        const char *names[] = { "login", "token login", "logout", "traffic" };
        QTest::newRow(QByteArray(names[i]).append(", no link").constData()) << i << QString();
        QTest::newRow(QByteArray(names[i]).append(", P=0").constData()) << i << QStringLiteral("0");
        QTest::newRow(QByteArray(names[i]).append(", P=65536").constData()) << i << QStringLiteral("65536");
    }
}

void TestLinkClient::actualRequestNeedsLink()
{
    QFETCH(int, which);
    QFETCH(QString, p);
    // The link is always tried as a login here, whichever request follows, so the expected
    // time-out code is 1 in every row.
    if (!p.isEmpty()) {
        m_client->link4Login();
        QVERIFY(nextRequest().isValid());
        answer(m_client->randomClient(), LinkDatagram::AckLink, QStringLiteral("P=") + p);
        // A zero factor could never carry a request: the link is not taken, the wait goes on.
        QTRY_COMPARE(m_events->events, QStringList { QStringLiteral("timeout 1") });
        QVERIFY(!m_client->connected());
        // Removes the link's time-out so that the check below sees just what the refused request
        // reports.
        m_events->events.clear();
    }
    const std::function<void()> calls[] = { [this] { m_client->sendLoginRequest(); },
        [this] { m_client->sendLoginWithTokenRequest(QStringLiteral("t")); }, [this] { m_client->sendLogoutRequest(); },
        [this] { m_client->sendGetOcts(); } };
    calls[which]();
    // No time-out may be armed for a request that wasn't sent, or the caller would later hear of a
    // missing answer to a question nobody asked.
    QCOMPARE(m_client->tagTimeout(), quint16(0));
    QVERIFY(m_events->events.isEmpty());
    // Nothing went out: the next datagram the companion sees is a new link request.
    m_client->link4GetOcts();
    // Works as a fence. The companion reads datagrams in order of arrival, so a request sent by
    // the call above would turn up here first, with a type other than ReqLink.
    const QNetworkDatagram next = nextRequest();
    QCOMPARE(LinkDatagram::readHeader(next.data())->type, quint16(LinkDatagram::ReqLink));
}

void TestLinkClient::answersRead_data()
{
    QTest::addColumn<quint16>("type");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("event"); // empty: ignored, so the armed time-out reports
    const quint16 auth = LinkDatagram::AckAuth;
    const quint16 octs = LinkDatagram::AckOcts;
    // The login result has to be the first section. The number ends at the first character that
    // isn't a digit, gives 0 when there are no digits, and stops at the 32-bit limits instead of
    // wrapping.
    QTest::newRow("RES=1") << auth << QStringLiteral("RES=1") << QStringLiteral("login 1");
    QTest::newRow("RES=3&X=1") << auth << QStringLiteral("RES=3&X=1") << QStringLiteral("login 3");
    QTest::newRow("RES=4 trailing") << auth << QStringLiteral("RES=4abc") << QStringLiteral("login 4");
    QTest::newRow("RES huge") << auth << QStringLiteral("RES=-99999999999") << QStringLiteral("login -2147483648");
    QTest::newRow("RES empty") << auth << QStringLiteral("RES=") << QStringLiteral("login 0");
    QTest::newRow("no RES") << auth << QStringLiteral("X=1&RES=1") << QString();
    QTest::newRow("lower-case key") << auth << QStringLiteral("res=1") << QString();
    // A traffic answer has to begin with the upload count, while the download count may stand
    // anywhere after it and is 0 when absent. When a key comes twice, the last one counts.
    QTest::newRow("up only") << octs << QStringLiteral("SS_OCTETS_UP=10") << QStringLiteral("octs 10 0");
    QTest::newRow("up and down") << octs << QStringLiteral("SS_OCTETS_UP=10&SS_OCTETS_DOWN=20")
                                 << QStringLiteral("octs 10 20");
    QTest::newRow("down anywhere") << octs << QStringLiteral("SS_OCTETS_UP=1&X=2&SS_OCTETS_DOWN=3")
                                   << QStringLiteral("octs 1 3");
    QTest::newRow("later replaces") << octs << QStringLiteral("SS_OCTETS_UP=1&SS_OCTETS_DOWN=2&SS_OCTETS_UP=5")
                                    << QStringLiteral("octs 5 2");
    QTest::newRow("up empty") << octs << QStringLiteral("SS_OCTETS_UP=") << QStringLiteral("octs 0 0");
    // 8589934592 is 2^33 and 4294967296 is 2^32. Cut to 32 bits, both would read as 0, so these
    // counters have to be read as 64-bit numbers.
    QTest::newRow("beyond 32 bits") << octs << QStringLiteral("SS_OCTETS_UP=8589934592&SS_OCTETS_DOWN=4294967296")
                                    << QStringLiteral("octs 8589934592 4294967296");
    QTest::newRow("saturates") << octs
                               << QStringLiteral(
                                      "SS_OCTETS_UP=99999999999999999999&SS_OCTETS_DOWN=-99999999999999999999")
                               << QStringLiteral("octs 9223372036854775807 -9223372036854775808");
    QTest::newRow("down first") << octs << QStringLiteral("SS_OCTETS_DOWN=5&SS_OCTETS_UP=10") << QString();
    QTest::newRow("unknown type 8") << quint16(8) << QStringLiteral("SS_OCTETS_UP=10") << QString();
    QTest::newRow("request type echoed") << quint16(LinkDatagram::ReqOcts) << QStringLiteral("SS_OCTETS_UP=10")
                                         << QString();
}

void TestLinkClient::answersRead()
{
    QFETCH(quint16, type);
    QFETCH(QString, payload);
    QFETCH(QString, event);
    // Rows with an unknown type or an echoed request type run against a traffic query, so their
    // time-out code is 4.
    const bool auth = type == LinkDatagram::AckAuth;
    if (auth) {
        linkWith([this] { m_client->link4Login(); });
        m_client->sendLoginRequest();
    } else {
        linkWith([this] { m_client->link4GetOcts(); });
        m_client->sendGetOcts();
    }
    QVERIFY(nextRequest().isValid());
    // Drops the link event that linkWith left behind, so the list holds the outcome of this one
    // answer.
    m_events->events.clear();
    answer(m_client->randomClient(), type, payload);
    // An ignored answer must leave the time-out running. Its report is the proof that the datagram
    // wasn't taken as an answer.
    const QString expected = event.isEmpty() ? QStringLiteral("timeout %1").arg(auth ? 2 : 4) : event;
    QTRY_COMPARE(m_events->events, QStringList { expected });
    QVERIFY(m_client->connected());
}

void TestLinkClient::malformedLinkAnswerIgnored_data()
{
    QTest::addColumn<QByteArray>("datagram");
    // Each is built around the client's A, patched in by the test (bytes 6-7).
    const QByteArray good = LinkDatagram::build(0, LinkDatagram::AckLink, QStringLiteral("P=77"));
    // Overwrites some bytes of a copy, so a row differs from a valid answer in one header field.
    auto patched = [&](int offset, const QByteArray &bytes) {
        QByteArray d = good;
        d.replace(offset, bytes.size(), bytes);
        return d;
    };
    // Keeps the header in step with the payload by setting the real length, so a row fails because
    // of its content and not because of a length mismatch.
    auto withPayload = [&](const QByteArray &payload) {
        LinkDatagram::Header h = *LinkDatagram::readHeader(good);
        h.length = static_cast<quint16>(payload.size());
        return LinkDatagram::encode(h, payload);
    };
    QTest::newRow("empty") << QByteArray();
    // One byte less than the 12-byte header.
    QTest::newRow("short") << good.left(11);
    QTest::newRow("bad magic") << patched(0, "ZMWG");
    QTest::newRow("magic little-endian") << patched(0, "FWMZ");
    QTest::newRow("version 0x0102") << patched(4, QByteArray::fromHex("0102"));
    QTest::newRow("version little-endian") << patched(4, QByteArray::fromHex("0001"));
    QTest::newRow("length beyond bytes") << good.chopped(1);
    // The header says 0 bytes although a valid payload follows, so the length field has to win
    // over the bytes present.
    QTest::newRow("length 0") << withPayload(QByteArray()).append(good.mid(12));
    QTest::newRow("bad base64") << withPayload("!!!!!!!!!!!!");
    // "P=77" is encrypted to 8 bytes, which makes 12 Base64 characters ending in one "=". Taking
    // 11 of them drops that sign.
    QTest::newRow("no base64 padding") << withPayload(good.mid(12, 11));
    // Seven bytes are valid Base64 content but not a multiple of the cipher's 8-byte block.
    QTest::newRow("not whole blocks") << withPayload(Base64::encode("1234567"));
    // Eight plain bytes are encrypted to two blocks, the second holding just padding. Keeping the
    // first block gives text that decrypts but ends without valid padding.
    QTest::newRow("bad padding") << withPayload(
        Base64::encode(Base64::decode(DESCrypt::encryptBytes("P=77zzzz"))->left(8)));
    // 0xC3 opens a two-byte UTF-8 sequence, and 0x28 can't continue one.
    QTest::newRow("invalid utf-8 text") << withPayload(DESCrypt::encryptBytes("P=77\xC3\x28"));
    QTest::newRow("non-ascii payload bytes") << withPayload("\xFF\xFE\xFD\xFC");
    QTest::newRow("empty text") << withPayload(DESCrypt::encryptBytes(""));
    QTest::newRow("no P") << withPayload(DESCrypt::encryptBytes("Q=77"));
    QTest::newRow("P not first") << withPayload(DESCrypt::encryptBytes("X=1&P=77"));
    QTest::newRow("P=0") << withPayload(DESCrypt::encryptBytes("P=0"));
    QTest::newRow("P=65536") << withPayload(DESCrypt::encryptBytes("P=65536"));
    QTest::newRow("P=abc") << withPayload(DESCrypt::encryptBytes("P=abc"));
    QTest::newRow("unknown type") << patched(8, QByteArray::fromHex("0009"));
    QTest::newRow("type reqLink") << patched(8, QByteArray::fromHex("0001"));
}

void TestLinkClient::malformedLinkAnswerIgnored()
{
    QFETCH(QByteArray, datagram);
    m_client->link4Login();
    QVERIFY(nextRequest().isValid());
    // Writes the client's real factor into the random field, high byte first: 0x1234 becomes 12
    // 34. Without it the rows would be refused for the wrong factor, and the defect they are about
    // would go untested. Shorter datagrams have no such field.
    if (datagram.size() >= 8) {
        const quint16 a = m_client->randomClient();
        datagram[6] = char(a >> 8);
        datagram[7] = char(a & 0xFF);
    }
    answerRaw(datagram);
    // Nothing is taken from it and the missing answer is still reported.
    QTRY_COMPARE(m_events->events, QStringList { QStringLiteral("timeout 1") });
    QVERIFY(!m_client->connected());
    QCOMPARE(m_client->randomServer(), quint16(0));
}

void TestLinkClient::linkFactorRead_data()
{
    // The factor is the low 16 bits of the number read. A result of 0 counts as no answer, whether
    // it comes from an empty value or from a multiple of 65536.
    QTest::addColumn<QString>("payload");
    QTest::addColumn<int>("factor"); // 0: not taken
    QTest::newRow("plain") << QStringLiteral("P=4464") << 4464;
    QTest::newRow("low 16 bits") << QStringLiteral("P=70000") << 4464;
    QTest::newRow("trailing text") << QStringLiteral("P=12abc") << 12;
    QTest::newRow("more sections") << QStringLiteral("P=5&X=1") << 5;
    QTest::newRow("leading space") << QStringLiteral("P= 77") << 77;
    // -1 has all bits set, so its low 16 bits are 65535.
    QTest::newRow("minus one") << QStringLiteral("P=-1") << 65535;
    // The number stops at the largest signed value, whose low 16 bits are all ones. The smallest
    // value in the next row has all its low bits clear and so gives 0.
    QTest::newRow("saturated high") << QStringLiteral("P=99999999999999999999") << 65535;
    QTest::newRow("saturated low") << QStringLiteral("P=-99999999999999999999") << 0;
    QTest::newRow("65536") << QStringLiteral("P=65536") << 0;
    QTest::newRow("empty") << QStringLiteral("P=") << 0;
}

void TestLinkClient::linkFactorRead()
{
    QFETCH(QString, payload);
    QFETCH(int, factor);
    m_client->link4GetOcts();
    m_client->handleDatagram(LinkDatagram::build(m_client->randomClient(), LinkDatagram::AckLink, payload),
        QStringLiteral("127.0.0.1"), m_client->port());
    QCOMPARE(int(m_client->randomServer()), factor);
    QCOMPARE(m_client->connected(), factor != 0);
    QCOMPARE(m_events->events, factor != 0 ? QStringList { QStringLiteral("linked4GetOcts") } : QStringList {});
    QCOMPARE(m_client->tagTimeout(), quint16(factor != 0 ? 0 : 3));
}

void TestLinkClient::sourceAddressChecked_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("portOffset"); // from the companion's port
    QTest::addColumn<bool>("accepted");
    QTest::newRow("same") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1") << 0 << true;
    QTest::newRow("mapped sender") << QStringLiteral("127.0.0.1") << QStringLiteral("::ffff:127.0.0.1") << 0 << true;
    QTest::newRow("mapped host") << QStringLiteral("::ffff:192.168.137.1") << QStringLiteral("192.168.137.1") << 0
                                 << true;
    QTest::newRow("other address") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.2") << 0 << false;
    QTest::newRow("other mapped") << QStringLiteral("127.0.0.1") << QStringLiteral("::ffff:127.0.0.2") << 0 << false;
    QTest::newRow("ipv6 loopback") << QStringLiteral("127.0.0.1") << QStringLiteral("::1") << 0 << false;
    QTest::newRow("no host") << QString() << QStringLiteral("127.0.0.1") << 0 << false;
    QTest::newRow("host not an address") << QStringLiteral("localhost") << QStringLiteral("127.0.0.1") << 0 << false;
    QTest::newRow("port above") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1") << 1 << false;
    QTest::newRow("port below") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1") << -1 << false;
}

void TestLinkClient::sourceAddressChecked()
{
    QFETCH(QString, host);
    QFETCH(QString, from);
    QFETCH(int, portOffset);
    QFETCH(bool, accepted);
    m_client->link4Login();
    m_client->setHost(host);
    m_client->handleDatagram(
        LinkDatagram::build(m_client->randomClient(), LinkDatagram::AckLink, QStringLiteral("P=5")), from,
        quint16(m_client->port() + portOffset));
    QCOMPARE(m_client->connected(), accepted);
    QCOMPARE(m_events->events, accepted ? QStringList { QStringLiteral("linked4Login") } : QStringList {});
    QCOMPARE(m_client->tagTimeout(), quint16(accepted ? 0 : 1));
}

void TestLinkClient::newerLinkReplacesOlder()
{
    m_client->link4GetOcts();
    const quint16 first = m_client->randomClient();
    // Two equal factors would make the first answer a valid answer to the second request, so the
    // loop goes on until they differ.
    do
        m_client->link4GetOcts();
    while (m_client->randomClient() == first);
    answer(first, LinkDatagram::AckLink, QStringLiteral("P=11"));
    answer(m_client->randomClient(), LinkDatagram::AckLink, QStringLiteral("P=22"));
    // One event for two link calls: the older request was replaced, so its answer brings no report
    // of its own.
    QTRY_COMPARE(m_events->events, QStringList { QStringLiteral("linked4GetOcts") });
    QCOMPARE(m_client->randomServer(), quint16(22));
}

void TestLinkClient::lateLinkAnswerUpdatesSilently()
{
    linkWith([this] { m_client->link4Login(); }, QStringLiteral("100"));
    m_client->sendLoginRequest();
    QVERIFY(nextRequest().isValid());
    // A second link answer with the same A arrives while the login is pending. The companion's
    // factor moves from 100 to 200 without a second "linked4Login", which would make a listener
    // send the login again.
    answer(m_client->randomClient(), LinkDatagram::AckLink, QStringLiteral("P=200"));
    QTRY_COMPARE(m_client->randomServer(), quint16(200));
    QVERIFY(m_client->connected());
    // The login is still awaited and its answer still heard.
    QCOMPARE(m_client->tagTimeout(), quint16(2));
    answer(m_client->randomClient(), LinkDatagram::AckAuth, QStringLiteral("RES=1"));
    QTRY_COMPARE(m_events->events, (QStringList { QStringLiteral("linked4Login"), QStringLiteral("login 1") }));
}

void TestLinkClient::logoutReportedWithoutDelivery()
{
    linkWith([this] { m_client->link4Logout(); });
    m_events->events.clear();
    // Has to be read before closing, since a closed socket no longer knows its port.
    const quint16 port = m_companion->localPort();
    m_companion->close(); // nobody listens any more
    m_client->setPort(port);
    m_client->sendLogoutRequest();
    // Compared without waiting: the logout is reported from within the send call itself, as no
    // answer to it is awaited. That is also why no time-out code remains.
    QCOMPARE(m_events->events, QStringList { QStringLiteral("logout") });
    QCOMPARE(m_client->tagTimeout(), quint16(0));
    QCOMPARE(m_client->socketTag(), 0L);
}

void TestLinkClient::timeoutCodes_data()
{
    QTest::addColumn<int>("link"); // 0 login, 1 token, 2 logout, 3 traffic
    QTest::addColumn<bool>("answerLink");
    QTest::addColumn<quint16>("code");
    // Without a link answer the code tells what the link was for: 1 for both logins, 3 for traffic
    // and 5 for logout. Codes 2 and 4 stand for the login and traffic answers. A sent logout has
    // no row because it isn't waited for.
    QTest::newRow("link before login") << 0 << false << quint16(1);
    QTest::newRow("link before token login") << 1 << false << quint16(1);
    QTest::newRow("link before logout") << 2 << false << quint16(5);
    QTest::newRow("link before traffic") << 3 << false << quint16(3);
    QTest::newRow("login") << 0 << true << quint16(2);
    QTest::newRow("token login") << 1 << true << quint16(2);
    QTest::newRow("traffic") << 3 << true << quint16(4);
}

void TestLinkClient::timeoutCodes()
{
    QFETCH(int, link);
    QFETCH(bool, answerLink);
    QFETCH(quint16, code);
    const std::function<void()> links[]
        = { [this] { m_client->link4Login(); }, [this] { m_client->link4LoginWithToken(); },
              [this] { m_client->link4Logout(); }, [this] { m_client->link4GetOcts(); } };
    QStringList expected;
    if (answerLink) {
        linkWith(links[link], QStringLiteral("31337"));
        // Starts from what linkWith recorded, so the time-out has to come after the link event and
        // nothing may come between.
        expected = m_events->events;
        if (link == 0)
            m_client->sendLoginRequest();
        else if (link == 1)
            m_client->sendLoginWithTokenRequest(QStringLiteral("token"));
        else
            m_client->sendGetOcts();
    } else {
        links[link]();
    }
    QCOMPARE(m_client->tagTimeout(), code);
    expected << QStringLiteral("timeout %1").arg(code);
    QTRY_COMPARE(m_events->events, expected);
    // A fired time-out leaves the link state as it was.
    QCOMPARE(m_client->connected(), answerLink);
    QCOMPARE(m_client->randomServer(), quint16(answerLink ? 31337 : 0));
    QCOMPARE(m_client->tagTimeout(), quint16(0));
}

void TestLinkClient::timeoutNeverEarly()
{
    // A coarse timer would fire up to 5 % early: 4.76 s instead of 5.0 s.
    QElapsedTimer clock;
    QList<qint64> fired;
    // Takes the time when the event is heard. Reading the clock after QTRY_COMPARE would add that
    // macro's polling delay and could hide an early time-out.
    connect(m_events.get(), &LinkEventRecorder::heard, this, [&] { fired << clock.elapsed(); });
    // Repeated because the rounding of a coarse timer depends on when it is started, so a single
    // round could pass by luck.
    for (int round = 0; round < 6; ++round) {
        m_events->events.clear();
        fired.clear();
        clock.start();
        m_client->link4GetOcts();
        QTRY_COMPARE(m_events->events, QStringList { QStringLiteral("timeout 3") });
        // The clock starts before the request is sent, so the measured time can't be shorter than
        // the real interval. If nothing was heard, value(0) gives 0 and the check fails.
        QVERIFY2(fired.value(0) >= 500, qPrintable(QString::number(fired.value(0))));
        QVERIFY(nextRequest().isValid());
    }
}

void TestLinkClient::newFactorDiffersFromAwaited_data()
{
    QTest::addColumn<QList<quint32>>("draws");
    QTest::addColumn<int>("drawsUsed");
    // The second link draws 5 again, gets the factor still awaited, and has to draw once more.
    QTest::newRow("same draw twice") << QList<quint32> { 5, 5, 6 } << 3;
    // Draws are reduced modulo 65535, so 0 and 65535 give the same factor. Comparing the raw draws
    // wouldn't notice it. The fourth draw, 7, is the first to differ.
    QTest::newRow("draws equal modulo 65535") << QList<quint32> { 0, 65535, 65535, 7 } << 4;
    QTest::newRow("different draws") << QList<quint32> { 5, 6 } << 2;
}

void TestLinkClient::newFactorDiffersFromAwaited()
{
    QFETCH(QList<quint32>, draws);
    QFETCH(int, drawsUsed);
    int used = 0;
    ZemiroClient client(QStringLiteral("n"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), 2,
        [&] { return draws.value(used++, 1); });
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(m_companion->localPort());
    client.setTimeoutInterval(0.5);
    LinkEventRecorder events;
    client.setDelegate(&events);

    // The poll's link request is still in flight when the tap links for a login.
    client.link4GetOcts();
    const quint16 poll = client.randomClient();
    QCOMPARE(poll, ZemiroClient::randomFactorFrom(draws.at(0)));
    client.link4Login();
    const quint16 tap = client.randomClient();
    QCOMPARE(used, drawsUsed);
    QCOMPARE(tap, ZemiroClient::randomFactorFrom(draws.at(drawsUsed - 1)));
    QVERIFY(tap != poll);
    QVERIFY(nextRequest().isValid());
    QVERIFY(nextRequest().isValid());

    // The poll's answer is not taken for the tap's; the tap's own is.
    m_companion->writeDatagram(LinkDatagram::build(poll, LinkDatagram::AckLink, QStringLiteral("P=11")),
        QHostAddress::LocalHost, client.localPort());
    m_companion->writeDatagram(LinkDatagram::build(tap, LinkDatagram::AckLink, QStringLiteral("P=22")),
        QHostAddress::LocalHost, client.localPort());
    QTRY_COMPARE(events.events, QStringList { QStringLiteral("linked4Login") });
    QCOMPARE(client.randomServer(), quint16(22));
}

void TestLinkClient::trafficAnswerCountedOnce_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("events");
    const QStringList one { QStringLiteral("octs 10 20") };
    const QStringList none;
    const QStringList timedOut { QStringLiteral("timeout 4") };
    QTest::newRow("answer then 30 replays") << "awaited"
                                            << "127.0.0.1" << one;
    QTest::newRow("before the query is sent") << "linked"
                                              << "127.0.0.1" << none;
    QTest::newRow("while a login is awaited") << "login"
                                              << "127.0.0.1" << QStringList { QStringLiteral("timeout 2") };
    QTest::newRow("after the time-out") << "timed out"
                                        << "127.0.0.1" << timedOut;
    QTest::newRow("from another address") << "awaited"
                                          << "127.0.0.2" << timedOut;
    QTest::newRow("from another port") << "awaited"
                                       << "127.0.0.1:other" << timedOut;
    QTest::newRow("with another A") << "other A"
                                    << "127.0.0.1" << timedOut;
}

void TestLinkClient::trafficAnswerCountedOnce()
{
    QFETCH(QString, when);
    QFETCH(QString, from);
    QFETCH(QStringList, events);
    QUdpSocket sender;
    if (from != QLatin1String("127.0.0.1")) {
        // A forger on another address or port: the bound address is the datagram's source.
        QVERIFY(sender.bind(QHostAddress(from.section(u':', 0, 0)), 0));
    }
    QUdpSocket &socket = from == QLatin1String("127.0.0.1") ? *m_companion : sender;

    if (when == QLatin1String("login")) {
        linkWith([this] { m_client->link4Login(); });
        m_client->sendLoginRequest();
        QVERIFY(nextRequest().isValid());
    } else {
        linkWith([this] { m_client->link4GetOcts(); });
        if (when != QLatin1String("linked")) {
            m_client->sendGetOcts();
            QVERIFY(nextRequest().isValid());
        }
    }
    m_events->events.clear();
    if (when == QLatin1String("timed out"))
        QTRY_COMPARE(m_events->events, QStringList { QStringLiteral("timeout 4") });

    const quint16 random
        = when == QLatin1String("other A") ? quint16(m_client->randomClient() ^ 0x0101) : m_client->randomClient();
    const QByteArray answer
        = LinkDatagram::build(random, LinkDatagram::AckOcts, QStringLiteral("SS_OCTETS_UP=10&SS_OCTETS_DOWN=20"));
    for (int i = 0; i < 31; ++i)
        socket.writeDatagram(answer, QHostAddress::LocalHost, m_client->localPort());
    // Every datagram has been read, and an armed time-out has had time to fire.
    QTest::qWait(800);
    QCOMPARE(m_events->events, events);
}

void TestLinkClient::forgedAnswersFromAnotherPortNotCounted()
{
    // A program on the companion's machine sends, under the right A, a large count ahead of each
    // genuine answer of five polls.
    QUdpSocket forger;
    QVERIFY(forger.bind(QHostAddress::LocalHost, 0));
    QStringList expected;
    for (int poll = 0; poll < 5; ++poll) {
        linkWith([this] { m_client->link4GetOcts(); });
        m_client->sendGetOcts();
        QVERIFY(nextRequest().isValid());
        forger.writeDatagram(LinkDatagram::build(m_client->randomClient(), LinkDatagram::AckOcts,
                                 QStringLiteral("SS_OCTETS_UP=1000000&SS_OCTETS_DOWN=0")),
            QHostAddress::LocalHost, m_client->localPort());
        QTest::qWait(20); // the forged one is there first
        answer(m_client->randomClient(), LinkDatagram::AckOcts, QStringLiteral("SS_OCTETS_UP=150&SS_OCTETS_DOWN=0"));
        expected << QStringLiteral("linked4GetOcts") << QStringLiteral("octs 150 0");
        QTRY_COMPARE(m_events->events, expected);
    }
    QTest::qWait(100);
    QCOMPARE(m_events->events, expected);
}

void TestLinkClient::burstKeepsTheAnswer_data()
{
    QTest::addColumn<QString>("stray");
    QTest::newRow("from another port") << "other port";
    QTest::newRow("too short") << "short";
    QTest::newRow("wrong magic") << "magic";
}

void TestLinkClient::burstKeepsTheAnswer()
{
    QFETCH(QString, stray);
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress::LocalHost, 0));
    QUdpSocket &source = stray == QLatin1String("other port") ? other : *m_companion;
    LinkDatagram::Header header;
    header.magic = stray == QLatin1String("magic") ? 0x5A4D5747 : quint32(LinkDatagram::kMagic);
    header.version = LinkDatagram::kVersion;
    header.type = LinkDatagram::AckOcts;
    const QByteArray datagram
        = stray == QLatin1String("short") ? QByteArray("ZMWF\x01\x01") : LinkDatagram::encode(header, {});

    m_client->link4Login();
    QVERIFY(nextRequest().isValid());
    const QByteArray reply
        = LinkDatagram::build(m_client->randomClient(), LinkDatagram::AckLink, QStringLiteral("P=4242"));
    // The strays come from another thread, as from another program, while this one is busy: the
    // client reads them in passes that each find more than its queue holds.
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(m_client->localPort());
    const int fd = int(source.socketDescriptor());
    const auto flood = [fd, datagram, to](int count) {
        for (int i = 0; i < count; ++i)
            ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<const sockaddr *>(&to),
                sizeof to);
    };
    flood(100);
    m_companion->writeDatagram(reply, QHostAddress::LocalHost, m_client->localPort());
    std::thread burst([&] { flood(3000); });
    QTest::qWait(50);
    burst.join();
    QTRY_COMPARE(m_events->events, QStringList { QStringLiteral("linked4Login") });
    QVERIFY(m_client->connected());
}

void TestLinkClient::loginAnswerTakenOnce_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("answer then 30 replays") << "awaited" << QStringList { QStringLiteral("login 1") };
    QTest::newRow("before the login is sent") << "linked" << QStringList();
    // A login answer is no answer to a traffic query, so the poll's own time-out, code 4, still
    // has to come.
    QTest::newRow("while a poll is awaited") << "poll" << QStringList { QStringLiteral("timeout 4") };
    QTest::newRow("after the time-out") << "timed out" << QStringList { QStringLiteral("timeout 2") };
}

void TestLinkClient::loginAnswerTakenOnce()
{
    QFETCH(QString, when);
    QFETCH(QStringList, events);
    if (when == QLatin1String("poll")) {
        linkWith([this] { m_client->link4GetOcts(); });
        m_client->sendGetOcts();
    } else {
        linkWith([this] { m_client->link4Login(); });
        if (when != QLatin1String("linked"))
            m_client->sendLoginRequest();
    }
    if (when != QLatin1String("linked"))
        QVERIFY(nextRequest().isValid());
    m_events->events.clear();
    if (when == QLatin1String("timed out"))
        QTRY_COMPARE(m_events->events, QStringList { QStringLiteral("timeout 2") });

    const QByteArray answer
        = LinkDatagram::build(m_client->randomClient(), LinkDatagram::AckAuth, QStringLiteral("RES=1"));
    for (int i = 0; i < 31; ++i)
        m_companion->writeDatagram(answer, QHostAddress::LocalHost, m_client->localPort());
    // Every datagram has been read, and an armed time-out has had time to fire.
    QTest::qWait(800);
    QCOMPARE(m_events->events, events);
}

// Sockets and timers need an event loop but no window system, so the test can run without a
// display.
QTEST_GUILESS_MAIN(TestLinkClient)
#include "tst_link_client.moc"
