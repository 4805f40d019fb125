/*
 * Asks the kernel about routes and addresses over rtnetlink, and separately listens for changes to
 * them. Each static query opens its own QuerySocket, sends one request and hands the raw bytes to
 * a parser. outgoingInterface() needs a single datagram, while defaultGateway() and
 * ipv4Addresses() go through runDump(), which keeps reading until the parser reports Done. A dump
 * that ends in any other way gives no result, even if entries were already collected. An instance
 * holds a long-lived multicast socket instead, whose notifier runs drain() to turn a batch of
 * notices into one changed().
 */
#include "platform/core/KernelNetwork.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A netlink socket for one question; closed with its scope.
class QuerySocket
{
public:
    QuerySocket()
        : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
    {
        if (m_fd < 0)
            return;
        // Never hang on a kernel that does not answer.
        const timeval timeout { 2, 0 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // nl_pid stays 0, so the kernel picks the port id at bind. getsockname() reads it back
        // because dump answers carry it and readDump() matches on it.
        sockaddr_nl local {};
        local.nl_family = AF_NETLINK;
        socklen_t length = sizeof local;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
            ::close(m_fd);
            // Back to -1, so that callers see the failure through fd() and the destructor does not
            // close the descriptor a second time.
            m_fd = -1;
            return;
        }
        m_portId = local.nl_pid;
    }
    ~QuerySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    QuerySocket(const QuerySocket &) = delete;
    QuerySocket &operator=(const QuerySocket &) = delete;

    int fd() const { return m_fd; }
    quint32 portId() const { return m_portId; }

    bool send(const void *request, size_t length) const
    {
        // A zero nl_pid addresses the kernel itself.
        sockaddr_nl kernel {};
        kernel.nl_family = AF_NETLINK;
        return ::sendto(m_fd, request, length, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel) >= 0;
    }

    // One datagram from the kernel (anything else is skipped); empty on failure or truncation.
    QByteArray receive() const
    {
        QByteArray buffer(65536, Qt::Uninitialized);
        // An interrupted call or a datagram from another sender uses up a round, so a stream of
        // them ends in an empty answer instead of holding the caller.
        for (int round = 0; round < 64; ++round) {
            sockaddr_nl from {};
            iovec vector { buffer.data(), size_t(buffer.size()) };
            // Built anew each round, because recvmsg() overwrites the name length and the flags.
            msghdr message {};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &vector;
            message.msg_iovlen = 1;
            const ssize_t received = ::recvmsg(m_fd, &message, 0);
            if (received < 0 && errno == EINTR)
                continue;
            // The receive timeout also ends here, as -1 with EAGAIN. A cut datagram is dropped
            // whole, since its last entries would be missing without a sign.
            if (received <= 0 || (message.msg_flags & MSG_TRUNC))
                return {};
            if (message.msg_namelen != sizeof from || from.nl_pid != 0)
                continue; // only the kernel speaks here
            buffer.truncate(received);
            return buffer;
        }
        return {};
    }

private:
    int m_fd;
    quint32 m_portId = 0;
};

// The bytes copied to storage aligned for the netlink headers (the view may point anywhere).
struct AlignedCopy {
    // The size is rounded up to whole 8-byte words: 20 bytes give (20 + 7) / 8 = 3 words. The
    // length is held as an int because the netlink macros count it down, and it may go below zero.
    // With empty input first() must not be dereferenced; messageFits() sees to that by testing the
    // length first.
    explicit AlignedCopy(QByteArrayView bytes)
        : words((size_t(bytes.size()) + sizeof(quint64) - 1) / sizeof(quint64))
        , length(int(qMin<qsizetype>(bytes.size(), INT_MAX / 2)))
    {
        if (length > 0)
            std::memcpy(words.data(), bytes.data(), size_t(length));
    }
    const nlmsghdr *first() const { return reinterpret_cast<const nlmsghdr *>(words.data()); }
    std::vector<quint64> words;
    int length;
};

// NLMSG_OK without its signed/unsigned comparison.
bool messageFits(const nlmsghdr *header, int length)
{
    // The order matters: the header is read only once its bytes are known to be there. NLMSG_NEXT
    // takes off the aligned size, so a last message of 21 bytes with 21 left leaves -3, which the
    // signed comparison rejects. Refusing a message length below the header size also keeps a walk
    // from standing still on a length of 0.
    return length >= int(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr)
        && qint64(header->nlmsg_len) <= length;
}

// Used for plain routes and for single next hops. A later match overwrites an earlier one, so the
// last in table order wins. The address stays in network byte order until defaultGateway()
// converts it.
void noteGateway(bool hasGateway, in_addr gateway, int outIndex, int wanted, std::optional<quint32> *found)
{
    if (hasGateway && outIndex > 0 && outIndex == wanted)
        *found = gateway.s_addr;
}

// One RTM_NEWROUTE message: IPv4 default routes with a gateway through the interface.
void inspectRoute(const nlmsghdr *header, int interfaceIndex, std::optional<quint32> *found)
{
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return;
    const auto *route = static_cast<const rtmsg *>(NLMSG_DATA(header));
    if (route->rtm_family != AF_INET || route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST)
        return;
    // Cloned entries are derived from another route and are not routes of the table in their own
    // right.
    if (route->rtm_flags & RTM_F_CLONED)
        return;

    bool hasGateway = false;
    in_addr gateway {};
    int outIndex = 0;
    // A default route usually carries no RTA_DST at all, so this starts true and only a non-zero
    // or odd-sized destination clears it.
    bool destinationIsDefault = true;
    // Only remembered during the loop and walked afterwards, because a destination that rules the
    // route out may follow it.
    const rtattr *multipath = nullptr;
    int length = int(RTM_PAYLOAD(header));
    for (const rtattr *attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        const size_t payload = RTA_PAYLOAD(attribute);
        switch (attribute->rta_type) {
        case RTA_DST:
            if (payload == sizeof(in_addr)) {
                in_addr destination;
                std::memcpy(&destination, RTA_DATA(attribute), sizeof destination);
                destinationIsDefault = destination.s_addr == 0;
            } else {
                destinationIsDefault = false;
            }
            break;
        case RTA_GATEWAY:
            if (payload == sizeof(in_addr)) {
                std::memcpy(&gateway, RTA_DATA(attribute), sizeof gateway);
                hasGateway = true;
            }
            break;
        case RTA_OIF:
            if (payload == sizeof(int))
                std::memcpy(&outIndex, RTA_DATA(attribute), sizeof outIndex);
            break;
        case RTA_MULTIPATH:
            multipath = attribute;
            break;
        default:
            break;
        }
    }
    if (!destinationIsDefault)
        return;
    // Judged after the loop, since gateway and interface are separate attributes and may come in
    // either order.
    noteGateway(hasGateway, gateway, outIndex, interfaceIndex, found);
    if (!multipath)
        return;

    // A multipath default route: every next hop names its own interface and gateway.
    const auto *base = static_cast<const unsigned char *>(RTA_DATA(multipath));
    const size_t left = RTA_PAYLOAD(multipath);
    size_t offset = 0;
    // Both values are unsigned, so offset must not pass left or the difference would wrap; the
    // check at the end of the body keeps that rule.
    while (left - offset >= sizeof(rtnexthop)) {
        rtnexthop hop;
        std::memcpy(&hop, base + offset, sizeof hop);
        // A hop length of 0 would leave the offset where it is and repeat the same hop; one larger
        // than the rest would lead outside the attribute.
        if (hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > left - offset)
            break;
        bool hopHasGateway = false;
        in_addr hopGateway {};
        // The attributes start at an aligned offset inside a message that is itself aligned.
        int hopLength = int(hop.rtnh_len - RTNH_ALIGN(sizeof(rtnexthop)));
        const auto *attribute = reinterpret_cast<const rtattr *>(base + offset + RTNH_ALIGN(sizeof(rtnexthop)));
        // A hop of 16 bytes leaves 16 - 8 = 8 for attributes, just enough for one IPv4 gateway (4
        // bytes of header, 4 of address). A hop of 8 bytes has none and skips the loop.
        for (; hopLength > 0 && RTA_OK(attribute, hopLength); attribute = RTA_NEXT(attribute, hopLength)) {
            if (attribute->rta_type == RTA_GATEWAY && RTA_PAYLOAD(attribute) == sizeof(in_addr)) {
                std::memcpy(&hopGateway, RTA_DATA(attribute), sizeof hopGateway);
                hopHasGateway = true;
            }
        }
        noteGateway(hopHasGateway, hopGateway, hop.rtnh_ifindex, interfaceIndex, found);
        // Aligning can step past the end: with 18 bytes left, a hop of 18 moves the offset by 20.
        offset += RTNH_ALIGN(hop.rtnh_len);
        if (offset > left)
            break;
    }
}

} // namespace

KernelNetwork::KernelNetwork(QObject *parent)
    : QObject(parent)
{
    // Non-blocking, because it is read on the thread that runs the event loop.
    m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_fd < 0)
        return;
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    // These groups decide which notices the kernel delivers to the socket; a kind of change that
    // is not listed here never leads to changed().
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &KernelNetwork::drain);
}

KernelNetwork::~KernelNetwork()
{
    // Deleted before the descriptor is closed, so that it does not go on watching a number that is
    // closed or already reused.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void KernelNetwork::drain()
{
    // Only "something changed" matters, not what: read the batch and say so once. ENOBUFS (notices
    // lost) is a change too.
    char buffer[8192];
    // The limit returns control to the event loop even if notices arrive as fast as they are read.
    // What is left keeps the socket readable and activates the notifier again.
    for (int round = 0; round < 4096; ++round) {
        // A datagram longer than the buffer is cut, which does no harm because the content is not
        // looked at.
        const ssize_t received = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (received > 0 || (received < 0 && (errno == EINTR || errno == ENOBUFS)))
            continue;
        break;
    }
    Q_EMIT changed();
}

int KernelNetwork::outgoingIndexIn(QByteArrayView answer)
{
    // The message and attribute pointers below point into this copy, so it has to outlive the
    // loop.
    const AlignedCopy copy(answer);
    int length = copy.length;
    for (const nlmsghdr *message = copy.first(); messageFits(message, length); message = NLMSG_NEXT(message, length)) {
        if (message->nlmsg_type != RTM_NEWROUTE || message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
            continue; // NLMSG_ERROR: no route
        const auto *route = static_cast<const rtmsg *>(NLMSG_DATA(message));
        // The kernel may answer with a route whose purpose is to refuse traffic; it counts as no
        // route, even if it names an interface.
        if (route->rtm_type == RTN_UNREACHABLE || route->rtm_type == RTN_PROHIBIT || route->rtm_type == RTN_BLACKHOLE)
            return 0;
        int attributesLength = int(RTM_PAYLOAD(message));
        for (const rtattr *a = RTM_RTA(route); RTA_OK(a, attributesLength); a = RTA_NEXT(a, attributesLength)) {
            if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int)) {
                int index = 0;
                std::memcpy(&index, RTA_DATA(a), sizeof index);
                return index > 0 ? index : 0;
            }
        }
    }
    return 0;
}

QString KernelNetwork::outgoingInterface(const QHostAddress &address)
{
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (!v6 && address.protocol() != QAbstractSocket::IPv4Protocol)
        return {};
    QuerySocket socket;
    if (socket.fd() < 0)
        return {};

    // The attribute area needs to hold one RTA_DST, at most 4 + 16 = 20 bytes for IPv6.
    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[64];
    } request {};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    // Without NLM_F_DUMP the kernel looks up the one destination instead of listing the table, so
    // a single receive() is enough.
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = v6 ? AF_INET6 : AF_INET;
    // The full prefix length asks about exactly this one host.
    request.route.rtm_dst_len = v6 ? 128 : 32;
    auto *attribute
        = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = RTA_DST;
    attribute->rta_len = RTA_LENGTH(v6 ? 16 : 4);
    if (v6) {
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(RTA_DATA(attribute), bytes.c, 16);
    } else {
        // toIPv4Address() returns host byte order, while the attribute takes network order. The
        // IPv6 bytes above are in network order already.
        const quint32 network = htonl(address.toIPv4Address());
        std::memcpy(RTA_DATA(attribute), &network, 4);
    }
    // The attribute starts at offset 28 (16 of header, 12 of rtmsg), so the total is 28 + 8 = 36
    // for IPv4 and 28 + 20 = 48 for IPv6.
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
    if (!socket.send(&request, request.header.nlmsg_len))
        return {};

    // A failed receive() passes an empty array, which parses to index 0 and so ends as an empty
    // name.
    const int index = outgoingIndexIn(socket.receive());
    char name[IF_NAMESIZE] = {};
    // The lookup can fail even for a valid index, when the interface disappeared after the kernel
    // answered.
    if (index <= 0 || !::if_indextoname(unsigned(index), name))
        return {};
    return QString::fromLocal8Bit(name);
}

namespace {

// One datagram of a dump: each message of the type, answering this question, goes to inspect.
template <typename Inspect>
KernelNetwork::DumpPart readDump(QByteArrayView part, quint32 sequence, quint32 portId, quint16 type, Inspect inspect)
{
    const AlignedCopy copy(part);
    int length = copy.length;
    for (const nlmsghdr *header = copy.first(); messageFits(header, length); header = NLMSG_NEXT(header, length)) {
        // Done and error messages are subject to this test too, so only an answer to this very
        // request can end the dump.
        if (header->nlmsg_seq != sequence || header->nlmsg_pid != portId)
            continue;
        if (header->nlmsg_type == NLMSG_DONE)
            return KernelNetwork::DumpPart::Done;
        if (header->nlmsg_type == NLMSG_ERROR)
            return KernelNetwork::DumpPart::Failed;
        if (header->nlmsg_type == type)
            inspect(header);
    }
    // Also the result for a datagram with no matching message; the caller then reads on.
    return KernelNetwork::DumpPart::More;
}

// Asks for a dump of one table (request type, with a body whose family is AF_INET) and feeds every
// datagram of the answer to read; false when it cannot be asked or read to its end.
template <typename Body, typename Read> bool runDump(quint16 requestType, Read read)
{
    QuerySocket socket;
    if (socket.fd() < 0)
        return false;
    struct {
        nlmsghdr header;
        Body body;
    } request {};
    // A constant is enough, because each dump has a socket of its own and asks only once on it.
    const quint32 sequence = 1;
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Body));
    request.header.nlmsg_type = requestType;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    // rtmsg and ifaddrmsg both begin with their family.
    *reinterpret_cast<unsigned char *>(&request.body) = AF_INET;
    if (!socket.send(&request, request.header.nlmsg_len))
        return false;
    for (int round = 0; round < 4096; ++round) {
        const QByteArray part = socket.receive();
        // Silence is a failure, not the end of the table: only NLMSG_DONE proves that the list is
        // complete.
        if (part.isEmpty())
            return false;
        switch (read(QByteArrayView(part), sequence, socket.portId())) {
        case KernelNetwork::DumpPart::More:
            continue;
        case KernelNetwork::DumpPart::Done:
            return true;
        case KernelNetwork::DumpPart::Failed:
            return false;
        }
    }
    // The rounds ran out before the end of the dump, so it counts as unread.
    return false;
}

// The interface's index, or 0 when there is no such interface.
int interfaceIndex(const QString &interfaceName)
{
    const QByteArray name = interfaceName.toLocal8Bit();
    // IF_NAMESIZE includes the terminating null, hence the >=. An embedded null would cut the name
    // short in the C call and find another interface: "eth0", a null and "x" would look up eth0.
    if (name.isEmpty() || name.size() >= IF_NAMESIZE || name.contains('\0'))
        return 0;
    const unsigned index = ::if_nametoindex(name.constData());
    return index > unsigned(INT_MAX) ? 0 : int(index);
}

} // namespace

// A table may span several datagrams, so the caller passes the same *gateway for each; it is left
// untouched when nothing matches.
KernelNetwork::DumpPart KernelNetwork::readRouteDump(
    QByteArrayView part, quint32 sequence, quint32 portId, int interfaceIndex, std::optional<quint32> *gateway)
{
    return readDump(part, sequence, portId, RTM_NEWROUTE,
        [&](const nlmsghdr *header) { inspectRoute(header, interfaceIndex, gateway); });
}

KernelNetwork::DumpPart KernelNetwork::readAddressDump(
    QByteArrayView part, quint32 sequence, quint32 portId, int interfaceIndex, QList<Ipv4Address> *addresses)
{
    return readDump(part, sequence, portId, RTM_NEWADDR, [&](const nlmsghdr *header) {
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
            return;
        const auto *entry = static_cast<const ifaddrmsg *>(NLMSG_DATA(header));
        // The answer is filtered here by interface, as the request names only the family. A prefix
        // over 32 is no IPv4 prefix and drops the entry.
        if (entry->ifa_family != AF_INET || int(entry->ifa_index) != interfaceIndex || entry->ifa_prefixlen > 32)
            return;
        std::optional<quint32> address;
        std::optional<quint32> local;
        std::optional<quint32> broadcast;
        int length = int(IFA_PAYLOAD(header));
        for (const rtattr *a = IFA_RTA(entry); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
            // The size test skips attributes such as the label. One of another type that happens
            // to have 4 bytes is read but matches no branch below.
            if (RTA_PAYLOAD(a) != sizeof(quint32))
                continue;
            quint32 value = 0;
            std::memcpy(&value, RTA_DATA(a), sizeof value);
            if (a->rta_type == IFA_ADDRESS)
                address = value;
            else if (a->rta_type == IFA_LOCAL)
                local = value;
            else if (a->rta_type == IFA_BROADCAST)
                broadcast = value;
        }
        // On a point-to-point address IFA_ADDRESS is the peer's, IFA_LOCAL the own one.
        const std::optional<quint32> own = local ? local : address;
        if (!own)
            return;
        Ipv4Address out;
        // QHostAddress takes host byte order, the attribute holds network order.
        out.address = QHostAddress(ntohl(*own));
        out.prefixLength = entry->ifa_prefixlen;
        if (broadcast)
            out.broadcast = QHostAddress(ntohl(*broadcast));
        addresses->append(out);
    });
}

QHostAddress KernelNetwork::Ipv4Address::netmask() const
{
    const int bits = qBound(0, prefixLength, 32);
    // For /24 the shift is 8, which gives 255.255.255.0. A prefix of 0 is handled apart because
    // shifting a 32-bit value by 32 is undefined. The bound above is needed since prefixLength is
    // a public field that can hold any int.
    return QHostAddress(bits == 0 ? 0u : ~quint32(0) << (32 - bits));
}

QList<KernelNetwork::Ipv4Address> KernelNetwork::ipv4Addresses(const QString &interfaceName)
{
    const int index = interfaceIndex(interfaceName);
    if (index == 0)
        return {};
    QList<Ipv4Address> addresses;
    const bool complete = runDump<ifaddrmsg>(RTM_GETADDR, [&](QByteArrayView part, quint32 sequence, quint32 port) {
        return readAddressDump(part, sequence, port, index, &addresses);
    });
    // An incomplete list is dropped, so a caller does not take part of the addresses for all of
    // them.
    return complete ? addresses : QList<Ipv4Address>();
}

std::optional<QHostAddress> KernelNetwork::defaultGateway(const QString &interfaceName)
{
    const int index = interfaceIndex(interfaceName);
    if (index == 0)
        return std::nullopt;
    std::optional<quint32> gateway;
    const bool complete = runDump<rtmsg>(RTM_GETROUTE, [&](QByteArrayView part, quint32 sequence, quint32 port) {
        return readRouteDump(part, sequence, port, index, &gateway);
    });
    // A gateway found before the dump broke off is dropped as well, because a later route could
    // still have replaced it.
    if (!complete || !gateway)
        return std::nullopt;
    return QHostAddress(ntohl(*gateway));
}
