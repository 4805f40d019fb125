#include "platform/core/NetInterfaces.h"

#include <QFileInfo>

#include "platform/core/AppConfig.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kDefaultName = QStringLiteral("en0");

bool isWireless(const char *name)
{
    const QString base = QStringLiteral("/sys/class/net/") + QString::fromLocal8Bit(name);
    return QFileInfo::exists(base + QStringLiteral("/wireless"))
        || QFileInfo::exists(base + QStringLiteral("/phy80211"));
}

// Asks the kernel one question (an SIOCGIF* request) about one interface; false with errno set
// when it cannot be asked or has no answer.
bool askInterface(const QByteArray &name, unsigned long question, struct ifreq *answer)
{
    if (name.isEmpty() || name.size() >= IFNAMSIZ || name.contains('\0')) {
        errno = ENODEV;
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    *answer = {};
    std::memcpy(answer->ifr_name, name.constData(), size_t(name.size()));
    answer->ifr_addr.sa_family = AF_INET;
    const bool answered = ::ioctl(fd, question, answer) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return answered;
}

} // namespace

namespace NetInterfaces {

QString wifiInterfaceName()
{
    const QString configured = AppConfig::instance().wifiInterface();
    if (!configured.isEmpty())
        return configured;
    if (::if_nametoindex("en0") != 0)
        return kDefaultName;
    QString found;
    if (struct if_nameindex *list = ::if_nameindex()) {
        for (struct if_nameindex *entry = list; entry->if_index != 0 && entry->if_name; ++entry) {
            if (isWireless(entry->if_name)) {
                found = QString::fromLocal8Bit(entry->if_name);
                break;
            }
        }
        ::if_freenameindex(list);
    }
    return found.isEmpty() ? kDefaultName : found;
}

bool isWifiReachable()
{
    // Asks the kernel about the one interface (its flags, then an IPv4 address under its name)
    // instead of listing every interface and address of the system.
    const QByteArray name = wifiInterfaceName().toLocal8Bit();
    struct ifreq request;
    if (!askInterface(name, SIOCGIFFLAGS, &request) || !(request.ifr_flags & IFF_UP)
        || !(request.ifr_flags & IFF_RUNNING))
        return false;
    return askInterface(name, SIOCGIFADDR, &request) && request.ifr_addr.sa_family == AF_INET;
}

std::optional<QString> ipv4Address(const QString &interfaceName)
{
    const QByteArray name = interfaceName.toLocal8Bit();
    struct ifreq request;
    if (!askInterface(name, SIOCGIFADDR, &request)) {
        // No such interface, or one without an IPv4 address: no address, nothing to report.
        const int error = errno;
        if (error != ENODEV && error != EADDRNOTAVAIL && error != ENXIO)
            qWarning("Failed to read the address of %s: %s", name.constData(), std::strerror(error));
        return std::nullopt;
    }
    if (request.ifr_addr.sa_family != AF_INET)
        return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    const auto *address = reinterpret_cast<const struct sockaddr_in *>(&request.ifr_addr);
    if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
        return std::nullopt;
    return QString::fromLatin1(text);
}

} // namespace NetInterfaces
