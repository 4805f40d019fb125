/*
 * Drives a UDP socket wrapper over loopback, with plain QUdpSocket objects at the other end.
 * Binding and receiving are separate steps: datagrams that arrive in between are held and come out
 * as signals once receiving begins. Sends are reported by a later signal that carries the caller's
 * tag. The tests therefore depend on the event loop and wait on signal spies instead of return
 * values. Port 0 lets the system choose a free port, so the tests do not collide with each other
 * or with other programs.
 */
#include "platform/core/UdpSocket.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

class TestLinkUdpSocket : public QObject
{
    Q_OBJECT

private slots:
    void burstIsReadCompletely();
    void fullQueueKeepsTheOldest_data();
    void fullQueueKeepsTheOldest();
    void sendOutcomes_data();
    void sendOutcomes();
    void bindAndReceiveErrors();
    void normalizedAddress_data();
    void normalizedAddress();
};

// Checks that one wake-up does not stop after the first datagram: 40 are sent before receiving
// starts, and they must all arrive in the order sent.
void TestLinkUdpSocket::burstIsReadCompletely()
{
    UdpSocket socket;
    QCOMPARE(socket.tag(), 0L);
    socket.setTag(1003);
    QCOMPARE(socket.tag(), 1003L);
    QString error;
    QVERIFY2(socket.bindToPort(0, &error), qPrintable(error));
    QVERIFY(socket.localPort() != 0);
    QSignalSpy received(&socket, &UdpSocket::didReceiveData);

    // All of these wait in the kernel before receiving starts, so several are pending at once.
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    constexpr int count = 40;
    for (int i = 0; i < count; ++i)
        QCOMPARE(peer.writeDatagram(QByteArray::number(i), QHostAddress::LocalHost, socket.localPort()),
            qint64(QByteArray::number(i).size()));
    QVERIFY(socket.beginReceiving(&error));
    QTRY_COMPARE(received.size(), count);
    for (int i = 0; i < count; ++i) {
        // The signal arguments are data, sender address and sender port, in that order.
        QCOMPARE(received.at(i).at(0).toByteArray(), QByteArray::number(i));
        QCOMPARE(received.at(i).at(1).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(received.at(i).at(2).value<quint16>(), peer.localPort());
    }
    QCOMPARE(socket.tag(), 1003L);
}

void TestLinkUdpSocket::fullQueueKeepsTheOldest_data()
{
    QTest::addColumn<bool>("filtered");
    QTest::newRow("no filter") << false;
    QTest::newRow("strays filtered") << true;
}

// One answer, 600 strays and a second answer meet a queue that holds 256. Dropping the newest
// keeps the first answer, and a filter keeps strays from using up places at all.
void TestLinkUdpSocket::fullQueueKeepsTheOldest()
{
    QFETCH(bool, filtered);
    UdpSocket socket;
    QVERIFY(socket.bindToPort(0));
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress::LocalHost, 0));
    const quint16 peerPort = peer.localPort();
    if (filtered) {
        // Captures the port by value, so the filter does not depend on the lifetime of the peer
        // socket.
        socket.setReceiveFilter([peerPort](const QByteArray &, const QString &from, quint16 port) {
            return from == QLatin1String("127.0.0.1") && port == peerPort;
        });
    }
    QSignalSpy received(&socket, &UdpSocket::didReceiveData);

    // The answer, then 600 strays, all read into the queue (in several passes) before receiving
    // begins.
    QCOMPARE(peer.writeDatagram("answer", QHostAddress::LocalHost, socket.localPort()), qint64(6));
    for (int chunk = 0; chunk < 6; ++chunk) {
        for (int i = 0; i < 100; ++i)
            stranger.writeDatagram("stray", QHostAddress::LocalHost, socket.localPort());
        // Runs the event loop between chunks so the socket can move datagrams into its own queue.
        // Sending everything at once could overflow the kernel's receive buffer instead.
        QTest::qWait(20);
    }
    peer.writeDatagram("second answer", QHostAddress::LocalHost, socket.localPort());
    QTest::qWait(20);
    QVERIFY(socket.beginReceiving());
    QTRY_VERIFY(!received.isEmpty());
    // Leaves time for surplus deliveries, so the sizes checked below are final counts.
    QTest::qWait(50);
    QCOMPARE(received.first().at(0).toByteArray(), QByteArray("answer"));
    if (filtered) {
        QCOMPARE(received.size(), 2);
        QCOMPARE(received.at(1).at(0).toByteArray(), QByteArray("second answer"));
    } else {
        // The answer and the first 255 strays fill the queue, and the second answer comes too
        // late.
        QCOMPARE(received.size(), 256);
    }
}

void TestLinkUdpSocket::sendOutcomes_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("usePeerPort");
    QTest::addColumn<bool>("sent");
    QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << true << true;
    QTest::newRow("empty host") << QString() << true << false;
    // Names are not looked up: the host has to be a numeric address.
    QTest::newRow("host name") << QStringLiteral("localhost") << true << false;
    QTest::newRow("port 0") << QStringLiteral("127.0.0.1") << false << false;
    QTest::newRow("mapped loopback") << QStringLiteral("::ffff:127.0.0.1") << true << true;
    QTest::newRow("ipv6 from an ipv4 socket") << QStringLiteral("::1") << true << false;
}

// The final argument, 7, is the tag, and it must come back in whichever signal fires. Exactly one
// of the two is expected.
void TestLinkUdpSocket::sendOutcomes()
{
    QFETCH(QString, host);
    QFETCH(bool, usePeerPort);
    QFETCH(bool, sent);
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    UdpSocket socket;
    QVERIFY(socket.bindToPort(0));
    QSignalSpy ok(&socket, &UdpSocket::didSendData);
    QSignalSpy failed(&socket, &UdpSocket::didNotSendData);
    socket.sendData("hello", host, usePeerPort ? peer.localPort() : 0, 5.0, 7);
    // Reported from the event loop, not from inside sendData.
    QCOMPARE(ok.size() + failed.size(), 0);
    QTRY_COMPARE(ok.size() + failed.size(), 1);
    QCOMPARE(ok.size(), sent ? 1 : 0);
    const QList<QVariant> args = sent ? ok.first() : failed.first();
    QCOMPARE(args.at(0).value<long>(), 7L);
    if (sent) {
        QTRY_VERIFY(peer.hasPendingDatagrams());
        QCOMPARE(peer.receiveDatagram().data(), QByteArray("hello"));
    } else {
        // The failure signal carries its error text after the tag.
        QVERIFY(!args.at(1).toString().isEmpty());
    }
}

// Covers receiving before binding, a port that is already taken, and a second bind on the same
// object. A failed bind must leave the socket unbound.
void TestLinkUdpSocket::bindAndReceiveErrors()
{
    UdpSocket unbound;
    QString error;
    QVERIFY(!unbound.beginReceiving(&error));
    QVERIFY(!error.isEmpty());

    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::AnyIPv4, 0));
    UdpSocket clash;
    error.clear();
    QVERIFY(!clash.bindToPort(holder.localPort(), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!clash.isBound());

    UdpSocket twice;
    QVERIFY(twice.bindToPort(0));
    QVERIFY(!twice.bindToPort(0, &error));
}

// An empty result means the text is not a numeric address. Mapped IPv4 loses its prefix, and IPv6
// comes out in short lower-case form, so equal addresses compare equal as strings.
void TestLinkUdpSocket::normalizedAddress_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("ipv4") << QStringLiteral("192.168.137.1") << QStringLiteral("192.168.137.1");
    QTest::newRow("mapped") << QStringLiteral("::ffff:192.168.137.1") << QStringLiteral("192.168.137.1");
    QTest::newRow("ipv6") << QStringLiteral("fe80::1") << QStringLiteral("fe80::1");
    QTest::newRow("ipv6 loopback") << QStringLiteral("::1") << QStringLiteral("::1");
    QTest::newRow("ipv6 long form") << QStringLiteral("FE80:0:0:0:0:0:0:1") << QStringLiteral("fe80::1");
    QTest::newRow("name") << QStringLiteral("localhost") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("bad octet") << QStringLiteral("192.168.137.256") << QString();
}

void TestLinkUdpSocket::normalizedAddress()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(UdpSocket::normalizedAddress(in), out);
}

QTEST_GUILESS_MAIN(TestLinkUdpSocket)
#include "tst_link_udpsocket.moc"
