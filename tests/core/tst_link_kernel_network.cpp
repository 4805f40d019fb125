// The readers of the kernel's route answers fed crafted bytes (well-formed, odd and hostile), and the
// route questions against this machine's own kernel.

#include "platform/core/KernelNetwork.h"

#include <QTest>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <cstring>

namespace {

// Written by message() into each header by default and passed to the dump readers, so the crafted
// bytes count as the answer to this question. A row that wants a foreign message overrides the
// sequence with 99.
constexpr quint32 kSequence = 7;
constexpr quint32 kPort = 4242;
// Stands for the interface the readers are asked about. Rows use kWifi + 1 for one that must be
// ignored.
constexpr int kWifi = 3;

// Copies the raw memory of the value, so T must be a plain kernel structure or integer. The
// callers value-initialise their headers with {} so that fields they do not set are zero.
template <typename T> QByteArray bytesOf(const T &value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
}

// Netlink starts every attribute and message on a 4-byte boundary. Seven bytes grow to eight,
// while eight stay as they are. Without this, pieces joined with + would be read from the wrong
// offset.
QByteArray padded(QByteArray bytes, int alignment = 4)
{
    while (bytes.size() % alignment)
        bytes.append('\0');
    return bytes;
}

// The length field counts the 4-byte header and the payload but not the padding. A 2-byte payload
// therefore gives rta_len 6 in a block of 8 bytes.
QByteArray attribute(quint16 type, const QByteArray &payload)
{
    rtattr header {};
    header.rta_type = type;
    header.rta_len = quint16(RTA_LENGTH(payload.size()));
    return padded(bytesOf(header) + payload);
}

// The bytes are in network order, as the kernel sends addresses, which is why routeDump() applies
// ntohl before comparing.
QByteArray ipv4(const char *text)
{
    in_addr address {};
    ::inet_pton(AF_INET, text, &address);
    return bytesOf(address);
}

// Wraps a body in a netlink header whose length is 16 plus the unpadded body size. The padded
// result can be joined with others to form a dump of several messages.
QByteArray message(quint16 type, const QByteArray &body, quint32 sequence = kSequence, quint32 port = kPort)
{
    nlmsghdr header {};
    header.nlmsg_len = quint32(NLMSG_LENGTH(body.size()));
    header.nlmsg_type = type;
    header.nlmsg_seq = sequence;
    header.nlmsg_pid = port;
    return padded(bytesOf(header) + body);
}

// The defaults describe what the reader should accept: an IPv4 unicast route with destination
// length 0, which is a default route. Rows change one argument at a time to make it unacceptable.
// The rtmsg takes 12 bytes, already a multiple of 4, so the attributes can follow directly.
QByteArray route(const QByteArray &attributes, unsigned char family = AF_INET, unsigned char dstLength = 0,
    unsigned char type = RTN_UNICAST, unsigned flags = 0, quint32 sequence = kSequence)
{
    rtmsg header {};
    header.rtm_family = family;
    header.rtm_dst_len = dstLength;
    header.rtm_type = type;
    header.rtm_flags = flags;
    return message(RTM_NEWROUTE, bytesOf(header) + attributes, sequence);
}

// Gives 16 bytes, 8 for the gateway and 8 for the interface index. A route() built from it has
// nlmsg_len 16 + 12 + 16 = 44.
QByteArray via(const char *gateway, int interfaceIndex)
{
    return attribute(RTA_GATEWAY, ipv4(gateway)) + attribute(RTA_OIF, bytesOf(interfaceIndex));
}

// One entry of an RTA_MULTIPATH list: an 8-byte rtnexthop and an 8-byte gateway attribute, so the
// true length is 16. lengthChange falsifies the length field alone and leaves the bytes as they
// are, so 64 claims 80 bytes and -16 claims 0.
QByteArray hop(const char *gateway, int interfaceIndex, int lengthChange = 0)
{
    const QByteArray attributes = attribute(RTA_GATEWAY, ipv4(gateway));
    rtnexthop header {};
    header.rtnh_len = quint16(int(RTNH_ALIGN(sizeof header) + attributes.size()) + lengthChange);
    header.rtnh_ifindex = interfaceIndex;
    return bytesOf(header) + attributes;
}

// The interface index sits in the fixed header here, not in an attribute as it does for routes.
QByteArray address(
    const QByteArray &attributes, int interfaceIndex = kWifi, unsigned char prefix = 24, unsigned char family = AF_INET)
{
    ifaddrmsg header {};
    header.ifa_family = family;
    header.ifa_prefixlen = prefix;
    header.ifa_index = unsigned(interfaceIndex);
    return message(RTM_NEWADDR, bytesOf(header) + attributes);
}

// The end marker of a dump. A part without it must be reported as More, since further parts may
// follow.
QByteArray done()
{
    return message(NLMSG_DONE, bytesOf(int(0)));
}

// The kernel reports failures as negative errno values, hence the minus sign.
QByteArray error()
{
    nlmsgerr body {};
    body.error = -EPERM;
    return message(NLMSG_ERROR, bytesOf(body));
}

} // namespace

// The dump and answer tests work on bytes alone and give the same result on any machine.
// ownKernel() asks the running kernel and relies on the loopback interface being up.
class TestLinkKernelNetwork : public QObject
{
    Q_OBJECT

private slots:
    void routeDump_data();
    void routeDump();
    void addressDump_data();
    void addressDump();
    void routeAnswer_data();
    void routeAnswer();
    void ownKernel();
};

// Each row pairs the bytes with the expected state and the gateway noted so far. The two are
// independent: a rejected route still yields More, because skipping a message does not end the
// dump.
void TestLinkKernelNetwork::routeDump_data()
{
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<int>("result"); // KernelNetwork::DumpPart
    QTest::addColumn<QString>("gateway"); // empty: none noted
    const int more = int(KernelNetwork::DumpPart::More);
    const int finished = int(KernelNetwork::DumpPart::Done);
    const int failed = int(KernelNetwork::DumpPart::Failed);

    QTest::newRow("default route through the interface")
        << route(via("10.0.0.1", kWifi)) + done() << finished << "10.0.0.1";
    QTest::newRow("the last one wins") << route(via("10.0.0.1", kWifi)) + route(via("10.0.0.9", kWifi)) << more
                                       << "10.0.0.9";
    QTest::newRow("explicit 0.0.0.0 destination")
        << route(attribute(RTA_DST, ipv4("0.0.0.0")) + via("10.0.0.2", kWifi)) << more << "10.0.0.2";
    QTest::newRow("through another interface") << route(via("198.51.100.1", kWifi + 1)) << more << "";
    QTest::newRow("not the default route") << route(via("192.0.2.254", kWifi), AF_INET, 24) << more << "";
    // The destination length is 0 here, yet the attribute names a real network. Checking the
    // length alone would take this route for a default one.
    QTest::newRow("destination attribute not 0.0.0.0")
        << route(attribute(RTA_DST, ipv4("203.0.113.0")) + via("10.0.0.3", kWifi)) << more << "";
    QTest::newRow("IPv6") << route(via("10.0.0.4", kWifi), AF_INET6) << more << "";
    QTest::newRow("unreachable type") << route(via("10.0.0.5", kWifi), AF_INET, 0, RTN_UNREACHABLE) << more << "";
    QTest::newRow("cloned") << route(via("10.0.0.6", kWifi), AF_INET, 0, RTN_UNICAST, RTM_F_CLONED) << more << "";
    QTest::newRow("no gateway") << route(attribute(RTA_OIF, bytesOf(kWifi))) << more << "";
    // Sixteen bytes where an IPv4 gateway has four. The reader must check the payload size before
    // copying from it.
    QTest::newRow("gateway of the wrong size")
        << route(attribute(RTA_GATEWAY, QByteArray(16, '\1')) + attribute(RTA_OIF, bytesOf(kWifi))) << more << "";
    QTest::newRow("another question's answer")
        << route(via("10.0.0.7", kWifi), AF_INET, 0, RTN_UNICAST, 0, 99) << more << "";
    // Gateway and index are nested inside the hop instead of standing at the top level. The second
    // hop belongs to interface 4 and must not replace the gateway of the first.
    QTest::newRow("multipath hop through the interface")
        << route(attribute(RTA_MULTIPATH, hop("192.0.2.7", kWifi) + hop("198.51.100.1", kWifi + 1))) << more
        << "192.0.2.7";
    // The hop claims 16 + 64 = 80 bytes while the list holds 16.
    QTest::newRow("multipath hop longer than its route")
        << route(attribute(RTA_MULTIPATH, hop("192.0.2.8", kWifi, 64))) << more << "";
    // A length of 16 - 16 = 0 would keep a walk that advances by it on the same hop for ever, so
    // the reader has to stop there.
    QTest::newRow("multipath hop of length 0")
        << route(attribute(RTA_MULTIPATH, hop("192.0.2.9", kWifi, -16))) << more << "";
    // The gateway noted before the error stays in the output, so a caller must look at the
    // returned state before using it.
    QTest::newRow("error") << route(via("10.0.0.1", kWifi)) + error() << failed << "10.0.0.1";
    QTest::newRow("empty") << QByteArray() << more << "";
    QTest::newRow("shorter than a header") << QByteArray(7, '\xff') << more << "";
    {
        QByteArray overlong = route(via("10.0.0.1", kWifi));
        // On a little-endian machine this turns the length 44 into 255.
        overlong[0] = char(0xff); // nlmsg_len far beyond the bytes
        QTest::newRow("message longer than the bytes") << overlong << more << "";
    }
    {
        QByteArray zero = route(via("10.0.0.1", kWifi)) + done();
        // Clears nlmsg_len of the first message. The done message behind it must not be reached,
        // as there is no valid length to step by, so the result is More and not Done.
        std::memset(zero.data(), 0, 4);
        QTest::newRow("message length 0") << zero << more << "";
    }
    {
        QByteArray attributeOverlong = route(via("10.0.0.1", kWifi));
        // 16 bytes of netlink header and 12 of rtmsg put the first attribute at offset 28.
        const int at = int(NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(rtmsg)));
        attributeOverlong[at] = char(0xf0); // the first attribute's rta_len runs past the message
        QTest::newRow("attribute longer than its message") << attributeOverlong << more << "";
    }
    {
        // Bytes that are not aligned at all, as a fuzzer hands them.
        QByteArray shifted = QByteArray(1, 'x') + route(via("10.0.0.1", kWifi)) + done();
        QTest::newRow("unaligned start") << shifted.mid(1) << finished << "10.0.0.1";
    }
}

// Parses one part into an empty optional, so a missing gateway shows as an empty string. ntohl is
// needed because QHostAddress takes its number in host order.
void TestLinkKernelNetwork::routeDump()
{
    QFETCH(QByteArray, part);
    QFETCH(int, result);
    QFETCH(QString, gateway);
    std::optional<quint32> found;
    QCOMPARE(int(KernelNetwork::readRouteDump(part, kSequence, kPort, kWifi, &found)), result);
    QCOMPARE(found ? QHostAddress(ntohl(*found)).toString() : QString(), gateway);
}

void TestLinkKernelNetwork::addressDump_data()
{
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("addresses"); // "address/netmask/broadcast"
    const int more = int(KernelNetwork::DumpPart::More);
    // On an ordinary interface both attributes hold the same address. They differ on
    // point-to-point links, which a later row covers.
    const QByteArray own = attribute(IFA_ADDRESS, ipv4("192.0.2.10")) + attribute(IFA_LOCAL, ipv4("192.0.2.10"));
    QTest::newRow("with broadcast") << address(own + attribute(IFA_BROADCAST, ipv4("192.0.2.255"))) + done()
                                    << int(KernelNetwork::DumpPart::Done)
                                    << QStringList { "192.0.2.10/255.255.255.0/192.0.2.255" };
    // The text ends in a slash because an unset broadcast address prints as an empty string.
    QTest::newRow("without broadcast") << address(own) << more << QStringList { "192.0.2.10/255.255.255.0/" };
    QTest::newRow("point-to-point: the local one")
        << address(attribute(IFA_ADDRESS, ipv4("10.1.1.2")) + attribute(IFA_LOCAL, ipv4("10.1.1.1")), kWifi, 32) << more
        << QStringList { "10.1.1.1/255.255.255.255/" };
    // Without IFA_LOCAL the reader falls back to IFA_ADDRESS. Prefix 8 becomes the mask 255.0.0.0.
    QTest::newRow("address only") << address(attribute(IFA_ADDRESS, ipv4("10.0.7.20")), kWifi, 8) << more
                                  << QStringList { "10.0.7.20/255.0.0.0/" };
    QTest::newRow("in listed order") << address(own) + address(attribute(IFA_LOCAL, ipv4("10.0.7.20")), kWifi, 0)
                                     << more << QStringList { "192.0.2.10/255.255.255.0/", "10.0.7.20/0.0.0.0/" };
    QTest::newRow("another interface") << address(own, kWifi + 1) << more << QStringList {};
    QTest::newRow("IPv6") << address(attribute(IFA_ADDRESS, QByteArray(16, '\1')), kWifi, 64, AF_INET6) << more
                          << QStringList {};
    // An IPv4 mask has 32 bits, so the whole entry is dropped instead of being cut to fit.
    QTest::newRow("prefix beyond 32") << address(own, kWifi, 33) << more << QStringList {};
    QTest::newRow("no address") << address(attribute(IFA_BROADCAST, ipv4("192.0.2.255"))) << more << QStringList {};
    QTest::newRow("address of the wrong size")
        << address(attribute(IFA_LOCAL, QByteArray(3, '\1'))) << more << QStringList {};
    // Three bytes of body are fewer than the 8 of an ifaddrmsg, so its fields must not be read.
    QTest::newRow("header only") << message(RTM_NEWADDR, QByteArray(3, '\2')) << more << QStringList {};
    QTest::newRow("error") << error() << int(KernelNetwork::DumpPart::Failed) << QStringList {};
}

// Joins each address, its mask and its broadcast into one text, so a single list comparison checks
// content, number and order.
void TestLinkKernelNetwork::addressDump()
{
    QFETCH(QByteArray, part);
    QFETCH(int, result);
    QFETCH(QStringList, addresses);
    QList<KernelNetwork::Ipv4Address> found;
    QCOMPARE(int(KernelNetwork::readAddressDump(part, kSequence, kPort, kWifi, &found)), result);
    QStringList texts;
    for (const KernelNetwork::Ipv4Address &a : found)
        texts << a.address.toString() + u'/' + a.netmask().toString() + u'/' + a.broadcast.toString();
    QCOMPARE(texts, addresses);
}

// Destination length 32 stands for the answer about one host. Index 0 means that no interface was
// found, as the kernel numbers interfaces from 1.
void TestLinkKernelNetwork::routeAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("index");
    QTest::newRow("route") << route(attribute(RTA_OIF, bytesOf(5)), AF_INET, 32) << 5;
    // The refusing route types carry interface 5 too, so the reader must test the type before it
    // trusts the index.
    QTest::newRow("unreachable") << route(attribute(RTA_OIF, bytesOf(5)), AF_INET, 32, RTN_UNREACHABLE) << 0;
    QTest::newRow("prohibited") << route(attribute(RTA_OIF, bytesOf(5)), AF_INET, 32, RTN_PROHIBIT) << 0;
    QTest::newRow("blackhole") << route(attribute(RTA_OIF, bytesOf(5)), AF_INET, 32, RTN_BLACKHOLE) << 0;
    QTest::newRow("no route") << error() << 0;
    QTest::newRow("no interface") << route(attribute(RTA_GATEWAY, ipv4("10.0.0.1")), AF_INET, 32) << 0;
    QTest::newRow("negative index") << route(attribute(RTA_OIF, bytesOf(-2)), AF_INET, 32) << 0;
    // Two bytes cannot hold the 4-byte index.
    QTest::newRow("index too short") << route(attribute(RTA_OIF, QByteArray(2, '\5')), AF_INET, 32) << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("header only") << message(RTM_NEWROUTE, QByteArray()) << 0;
    {
        QByteArray overlong = route(attribute(RTA_OIF, bytesOf(5)), AF_INET, 32);
        // Sets the second byte of nlmsg_len. On a little-endian machine 36 becomes 0x7f24, which
        // is 32548, far more than the bytes present.
        overlong[1] = char(0x7f);
        QTest::newRow("message longer than the bytes") << overlong << 0;
    }
}

void TestLinkKernelNetwork::routeAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, index);
    QCOMPARE(KernelNetwork::outgoingIndexIn(answer), index);
}

void TestLinkKernelNetwork::ownKernel()
{
    QCOMPARE(KernelNetwork::outgoingInterface(QHostAddress::LocalHost), QStringLiteral("lo"));
    QCOMPARE(KernelNetwork::outgoingInterface(QHostAddress(QStringLiteral("127.1.2.3"))), QStringLiteral("lo"));
    QCOMPARE(KernelNetwork::outgoingInterface(QHostAddress()), QString());
    // Loopback has no default route; an interface that does not exist has none either.
    QVERIFY(!KernelNetwork::defaultGateway(QStringLiteral("lo")));
    QVERIFY(!KernelNetwork::defaultGateway(QStringLiteral("kvtest-none0")));
    QVERIFY(!KernelNetwork::defaultGateway(QString()));
    const QList<KernelNetwork::Ipv4Address> loopback = KernelNetwork::ipv4Addresses(QStringLiteral("lo"));
    QVERIFY(!loopback.isEmpty());
    QCOMPARE(loopback.first().address, QHostAddress(QHostAddress::LocalHost));
    QVERIFY(KernelNetwork::ipv4Addresses(QStringLiteral("kvtest-none0")).isEmpty());
}

QTEST_GUILESS_MAIN(TestLinkKernelNetwork)
#include "tst_link_kernel_network.moc"
