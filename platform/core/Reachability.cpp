#include "platform/core/Reachability.h"

#include "platform/core/NetInterfaces.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

std::mutex s_overrideMutex;
std::optional<Reachability::Status> s_override;

// A route change seldom comes alone; wait for the burst to settle before asking again.
constexpr int kDebounceMs = 200;

// Asks the kernel (RTM_GETROUTE for one destination) which interface a packet to the address would
// leave through. Nothing is sent to the address itself.
QString routeInterface(const QHostAddress &address)
{
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return {};

    struct Request {
        nlmsghdr header;
        rtmsg route;
        char attributes[64];
    } request {};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = v6 ? AF_INET6 : AF_INET;
    request.route.rtm_dst_len = v6 ? 128 : 32;

    auto *attribute
        = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = RTA_DST;
    if (v6) {
        const Q_IPV6ADDR a = address.toIPv6Address();
        attribute->rta_len = RTA_LENGTH(16);
        std::memcpy(RTA_DATA(attribute), a.c, 16);
    } else {
        const quint32 a = htonl(address.toIPv4Address());
        attribute->rta_len = RTA_LENGTH(4);
        std::memcpy(RTA_DATA(attribute), &a, 4);
    }
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);

    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    timeval timeout { 2, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0) {
        ::close(fd);
        return {};
    }

    alignas(nlmsghdr) char buffer[8192];
    const ssize_t length = ::recv(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    if (length <= 0)
        return {};

    const auto total = static_cast<std::size_t>(length);
    for (std::size_t offset = 0; offset + sizeof(nlmsghdr) <= total;) {
        auto *message = reinterpret_cast<nlmsghdr *>(buffer + offset);
        if (message->nlmsg_len < sizeof(nlmsghdr) || offset + message->nlmsg_len > total)
            break;
        offset += NLMSG_ALIGN(message->nlmsg_len);
        if (message->nlmsg_type != RTM_NEWROUTE)
            continue; // NLMSG_ERROR: no route
        auto *route = static_cast<rtmsg *>(NLMSG_DATA(message));
        if (route->rtm_type == RTN_UNREACHABLE || route->rtm_type == RTN_PROHIBIT || route->rtm_type == RTN_BLACKHOLE)
            return {};
        int attributesLength = static_cast<int>(RTM_PAYLOAD(message));
        for (rtattr *a = RTM_RTA(route); RTA_OK(a, attributesLength); a = RTA_NEXT(a, attributesLength)) {
            if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int)) {
                int index = 0;
                std::memcpy(&index, RTA_DATA(a), sizeof index);
                char name[IF_NAMESIZE] = {};
                if (::if_indextoname(static_cast<unsigned>(index), name))
                    return QString::fromLatin1(name);
            }
        }
    }
    return {};
}

Reachability::Status statusForAddresses(const QList<QHostAddress> &addresses)
{
    const QString wifi = NetInterfaces::wifiInterfaceName();
    bool cellular = false;
    for (const QHostAddress &address : addresses) {
        const QString interface = routeInterface(address);
        if (interface.isEmpty())
            continue;
        if (interface == wifi)
            return Reachability::Status::ReachableViaWiFi;
        cellular = true;
    }
    return cellular ? Reachability::Status::ReachableViaWWAN : Reachability::Status::NotReachable;
}

} // namespace

Reachability::Reachability(const QString &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_debounce(new QTimer(this))
{
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMs);
    connect(m_debounce, &QTimer::timeout, this, &Reachability::runCheck);

    // The kernel's own link, address and route events are the trigger to look again. (The
    // system's network-information backends would add nothing to them but a D-Bus connection and
    // the GLib plugins, loaded at start.)
    openRouteMonitor();
    runCheck();
}

Reachability::~Reachability()
{
    delete m_notifier;
    if (m_netlinkFd >= 0)
        ::close(m_netlinkFd);
}

Reachability::Status Reachability::status() const
{
    if (const auto forced = overrideForTests())
        return *forced;
    return m_status;
}

Reachability::Status Reachability::statusForHost(const QString &host)
{
    if (const auto forced = overrideForTests())
        return *forced;
    QHostAddress literal;
    if (literal.setAddress(host))
        return statusForAddresses({ literal });
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError)
        return Status::NotReachable;
    return statusForAddresses(info.addresses());
}

QString Reachability::outgoingInterface(const QString &address)
{
    QHostAddress a;
    if (!a.setAddress(address))
        return {};
    return routeInterface(a);
}

void Reachability::setOverrideForTests(std::optional<Status> status)
{
    std::lock_guard lock(s_overrideMutex);
    s_override = status;
}

std::optional<Reachability::Status> Reachability::overrideForTests()
{
    std::lock_guard lock(s_overrideMutex);
    return s_override;
}

void Reachability::scheduleCheck()
{
    m_debounce->start();
}

void Reachability::runCheck()
{
    if (m_checkRunning) {
        m_checkAgain = true;
        return;
    }
    m_checkRunning = true;
    const quint64 generation = ++m_generation;
    QPointer<Reachability> self(this);
    const QString host = m_host;
    // The name look-up may block; keep it off this thread.
    QThreadPool::globalInstance()->start([self, host, generation] {
        const Status status = statusForHost(host);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, status] {
                if (self)
                    self->applyResult(generation, status);
            },
            Qt::QueuedConnection);
    });
}

void Reachability::applyResult(quint64 generation, Status status)
{
    m_checkRunning = false;
    if (generation == m_generation && status != m_status) {
        m_status = status;
        Q_EMIT statusChanged(status);
    }
    if (m_checkAgain) {
        m_checkAgain = false;
        runCheck();
    }
}

void Reachability::openRouteMonitor()
{
    m_netlinkFd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_netlinkFd < 0)
        return;
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(m_netlinkFd, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0) {
        ::close(m_netlinkFd);
        m_netlinkFd = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_netlinkFd, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &Reachability::drainRouteMonitor);
}

void Reachability::drainRouteMonitor()
{
    char buffer[8192];
    while (::recv(m_netlinkFd, buffer, sizeof buffer, 0) > 0) { }
    scheduleCheck();
}
