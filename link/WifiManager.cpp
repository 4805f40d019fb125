#include "link/WifiManager.h"

#include <QMutex>

#include "platform/core/AppConfig.h"
#include "platform/core/NetInterfaces.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The gateway of the last successful lookup in this process; kept when a later lookup finds none.
QMutex g_gatewayMutex;
char g_gatewayBuffer[20] = {};

QString dottedText(const struct sockaddr *address)
{
    if (!address || address->sa_family != AF_INET)
        return QString();
    char text[INET_ADDRSTRLEN] = {};
    const auto *in = reinterpret_cast<const struct sockaddr_in *>(address);
    if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
        return QString();
    return QString::fromLatin1(text);
}

// NLMSG_OK without its signed/unsigned comparison.
bool messageFits(const struct nlmsghdr *header, int length)
{
    return length >= int(sizeof(struct nlmsghdr)) && header->nlmsg_len >= sizeof(struct nlmsghdr)
        && qint64(header->nlmsg_len) <= length;
}

class NetlinkSocket
{
public:
    NetlinkSocket()
        : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
    {
        if (m_fd < 0)
            return;
        // Never hang on a kernel that does not answer.
        struct timeval timeout = { 1, 0 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        struct sockaddr_nl local = {};
        local.nl_family = AF_NETLINK;
        if (::bind(m_fd, reinterpret_cast<struct sockaddr *>(&local), sizeof local) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~NetlinkSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NetlinkSocket(const NetlinkSocket &) = delete;
    NetlinkSocket &operator=(const NetlinkSocket &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

struct RouteCandidate {
    bool hasGateway = false;
    in_addr gateway = {};
    int outIndex = 0;
};

void noteGateway(const RouteCandidate &route, unsigned wifiIndex, bool *found, in_addr *gateway)
{
    if (route.hasGateway && route.outIndex > 0 && unsigned(route.outIndex) == wifiIndex) {
        *found = true;
        *gateway = route.gateway;
    }
}

// One RTM_NEWROUTE message: IPv4 default routes with a gateway through the Wi-Fi interface.
void inspectRoute(const struct nlmsghdr *header, unsigned wifiIndex, bool *found, in_addr *gateway)
{
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(struct rtmsg)))
        return;
    const auto *route = static_cast<const struct rtmsg *>(NLMSG_DATA(header));
    if (route->rtm_family != AF_INET || route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST)
        return;
    if (route->rtm_flags & RTM_F_CLONED)
        return;

    RouteCandidate single;
    bool destinationIsDefault = true;
    const struct rtattr *multipath = nullptr;
    int length = int(RTM_PAYLOAD(header));
    for (const struct rtattr *attribute = RTM_RTA(route); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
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
                std::memcpy(&single.gateway, RTA_DATA(attribute), sizeof(in_addr));
                single.hasGateway = true;
            }
            break;
        case RTA_OIF:
            if (payload == sizeof(int))
                std::memcpy(&single.outIndex, RTA_DATA(attribute), sizeof(int));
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
    noteGateway(single, wifiIndex, found, gateway);
    if (!multipath)
        return;

    // A multipath default route: every next hop names its own interface and gateway.
    const auto *base = static_cast<const unsigned char *>(RTA_DATA(multipath));
    size_t left = RTA_PAYLOAD(multipath);
    size_t offset = 0;
    while (left - offset >= sizeof(struct rtnexthop)) {
        struct rtnexthop hop;
        std::memcpy(&hop, base + offset, sizeof hop);
        if (hop.rtnh_len < sizeof(struct rtnexthop) || hop.rtnh_len > left - offset)
            break;
        RouteCandidate next;
        next.outIndex = hop.rtnh_ifindex;
        int hopLength = int(hop.rtnh_len - RTNH_ALIGN(sizeof(struct rtnexthop)));
        const auto *first
            = reinterpret_cast<const struct rtattr *>(base + offset + RTNH_ALIGN(sizeof(struct rtnexthop)));
        for (const struct rtattr *attribute = first; hopLength > 0 && RTA_OK(attribute, hopLength);
             attribute = RTA_NEXT(attribute, hopLength)) {
            if (attribute->rta_type == RTA_GATEWAY && RTA_PAYLOAD(attribute) == sizeof(in_addr)) {
                std::memcpy(&next.gateway, RTA_DATA(attribute), sizeof(in_addr));
                next.hasGateway = true;
            }
        }
        noteGateway(next, wifiIndex, found, gateway);
        offset += RTNH_ALIGN(hop.rtnh_len);
        if (offset > left)
            break;
    }
}

// Dumps the IPv4 routing table from the kernel and looks for the default route through the Wi-Fi
// interface; the last one listed wins. Answers false when there is none or the dump fails.
// Called with g_gatewayMutex held.
bool lookUpDefaultGateway(const QString &interfaceName, in_addr *gateway)
{
    const unsigned wifiIndex = ::if_nametoindex(interfaceName.toLocal8Bit().constData());
    if (wifiIndex == 0)
        return false;
    NetlinkSocket socket;
    if (socket.fd() < 0)
        return false;

    struct {
        struct nlmsghdr header;
        struct rtmsg route;
    } request = {};
    const quint32 sequence = quint32(::getpid()) ^ 0x4b4c5652u;
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(struct rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.route.rtm_family = AF_INET;
    struct sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.fd(), &request, request.header.nlmsg_len, 0, reinterpret_cast<struct sockaddr *>(&kernel),
            sizeof kernel)
        < 0)
        return false;

    struct sockaddr_nl local = {};
    socklen_t localLength = sizeof local;
    if (::getsockname(socket.fd(), reinterpret_cast<struct sockaddr *>(&local), &localLength) != 0)
        return false;

    // Only used under g_gatewayMutex.
    alignas(struct nlmsghdr) static char buffer[65536];
    bool found = false;
    for (int round = 0; round < 4096; ++round) {
        struct sockaddr_nl from = {};
        struct iovec vector = { buffer, sizeof buffer };
        struct msghdr message = {};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        const ssize_t received = ::recvmsg(socket.fd(), &message, 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (received == 0 || (message.msg_flags & MSG_TRUNC))
            return false;
        // Only the kernel speaks here.
        if (message.msg_namelen != sizeof from || from.nl_pid != 0)
            continue;
        int length = int(received);
        for (const auto *header = reinterpret_cast<const struct nlmsghdr *>(buffer); messageFits(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_seq != sequence || header->nlmsg_pid != local.nl_pid)
                continue;
            if (header->nlmsg_type == NLMSG_DONE)
                return found;
            if (header->nlmsg_type == NLMSG_ERROR)
                return false;
            if (header->nlmsg_type == RTM_NEWROUTE)
                inspectRoute(header, wifiIndex, &found, gateway);
        }
    }
    return false;
}

} // namespace

WifiManager::WifiManager(QObject *parent)
    : QObject(parent)
{ }

WifiManager::~WifiManager()
{
    if (m_changeMonitor >= 0)
        ::close(m_changeMonitor);
}

void WifiManager::openChangeMonitor()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return;
    // Only "something changed" matters: a small buffer that overflows reports ENOBUFS, which counts
    // as a change too.
    const int size = 16384;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    struct sockaddr_nl local = {};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(fd, reinterpret_cast<struct sockaddr *>(&local), sizeof local) != 0) {
        ::close(fd);
        return;
    }
    m_changeMonitor = fd;
}

// Drains the listener; true when the kernel reported nothing since the last drain. The kernel
// queues its notice before the change's own call returns, so reading here, at the moment of
// asking, sees every change made before it.
bool WifiManager::networkUnchanged()
{
    if (m_changeMonitor < 0)
        return false;
    bool unchanged = true;
    alignas(struct nlmsghdr) char buffer[8192];
    for (int round = 0; round < 4096; ++round) {
        const ssize_t received = ::recv(m_changeMonitor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (received > 0) {
            unchanged = false;
            continue;
        }
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return unchanged;
        if (received < 0 && (errno == EINTR || errno == ENOBUFS)) {
            unchanged = false; // ENOBUFS: notices were lost
            continue;
        }
        break;
    }
    // A listener that fails (or never runs dry) can no longer vouch for anything.
    ::close(m_changeMonitor);
    m_changeMonitor = -1;
    return false;
}

QHash<QString, QString> WifiManager::getWifiInformation()
{
    const QString configuredName = AppConfig::instance().wifiInterface();
    const bool current = m_lookupCurrent && configuredName == m_lookupConfiguredName && networkUnchanged();
    if (!current) {
        m_lookupCurrent = false;
        if (m_changeMonitor < 0)
            openChangeMonitor();
        // Drained before the lookup: a change during it is reported at the next call.
        networkUnchanged();
        lookUp();
        m_lookupConfiguredName = configuredName;
        m_lookupCurrent = m_changeMonitor >= 0;
    }
    return {
        { QStringLiteral("gateway"), m_wifiGateWay },
        { QStringLiteral("ip"), m_wifiIP },
        { QStringLiteral("broadcast"), m_wifiBroadcastAddress },
        { QStringLiteral("netmast"), m_wifiNetMast },
        { QStringLiteral("interface"), m_wifiInterface },
    };
}

void WifiManager::lookUp()
{
    m_wifiGateWay = defaultGateWay();
    for (QString *field : { &m_wifiGateWay, &m_wifiBroadcastAddress, &m_wifiIP, &m_wifiInterface, &m_wifiNetMast }) {
        if (field->isNull())
            *field = QStringLiteral("");
    }
}

QString WifiManager::defaultGateWay()
{
    routerIp();
    in_addr gateway = {};
    QMutexLocker lock(&g_gatewayMutex);
    if (lookUpDefaultGateway(NetInterfaces::wifiInterfaceName(), &gateway)) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(&gateway.s_addr);
        std::snprintf(g_gatewayBuffer, sizeof g_gatewayBuffer, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    }
    return QString::fromLatin1(g_gatewayBuffer);
}

QString WifiManager::routerIp()
{
    struct ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return QStringLiteral("error");
    const QByteArray name = NetInterfaces::wifiInterfaceName().toLocal8Bit();
    QString address;
    for (struct ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        if (name != entry->ifa_name)
            continue;
        // Broadcast and destination share the same slot; the flags say which one it holds.
        const QString broadcast = dottedText(entry->ifa_ifu.ifu_broadaddr);
        m_wifiBroadcastAddress = broadcast.isNull() ? QStringLiteral("") : broadcast;
        m_wifiIP = dottedText(entry->ifa_addr);
        const QString netmask = dottedText(entry->ifa_netmask);
        m_wifiNetMast = netmask.isNull() ? QStringLiteral("") : netmask;
        m_wifiInterface = QString::fromLocal8Bit(entry->ifa_name);
        address = m_wifiIP;
    }
    ::freeifaddrs(list);
    return address.isEmpty() ? QStringLiteral("error") : address;
}
