#include "platform/core/Reachability.h"

#include "platform/core/NetInterfaces.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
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

// One IPv4 or IPv6 address in network byte order.
struct Address {
    bool v6 = false;
    unsigned char bytes[16] = {};
};

// The addresses a host stands for: a literal as it is, a name through the system's resolver
// (blocking) unless numericOnly.
QList<Address> addressesFor(const QString &host, bool numericOnly)
{
    QList<Address> out;
    const QByteArray name = host.toUtf8();
    if (name.isEmpty() || name.contains('\0'))
        return out;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM; // one entry per address, not one per socket type
    hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
    addrinfo *list = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &list) != 0)
        return out;
    for (const addrinfo *entry = list; entry; entry = entry->ai_next) {
        Address a;
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            std::memcpy(a.bytes, &reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr, 4);
        } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
            a.v6 = true;
            std::memcpy(a.bytes, &reinterpret_cast<const sockaddr_in6 *>(entry->ai_addr)->sin6_addr, 16);
        } else {
            continue;
        }
        out.append(a);
    }
    ::freeaddrinfo(list);
    return out;
}

// Asks the kernel (RTM_GETROUTE for one destination) which interface a packet to the address would
// leave through. Nothing is sent to the address itself.
QString routeInterface(const Address &address)
{
    const bool v6 = address.v6;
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
    attribute->rta_len = RTA_LENGTH(v6 ? 16 : 4);
    std::memcpy(RTA_DATA(attribute), address.bytes, v6 ? 16 : 4);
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

Reachability::Status statusForAddresses(const QList<Address> &addresses)
{
    const QString wifi = NetInterfaces::wifiInterfaceName();
    bool cellular = false;
    for (const Address &address : addresses) {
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
    const QList<Address> literal = addressesFor(host, true);
    if (!literal.isEmpty())
        return statusForAddresses(literal);
    // A name that does not resolve has no route: not reachable.
    return statusForAddresses(addressesFor(host, false));
}

QString Reachability::outgoingInterface(const QString &address)
{
    const QList<Address> literal = addressesFor(address, true);
    return literal.isEmpty() ? QString() : routeInterface(literal.first());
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
