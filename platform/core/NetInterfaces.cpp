#include "platform/core/NetInterfaces.h"

#include <QFileInfo>

#include "platform/core/AppConfig.h"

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
    if (name.isEmpty() || name.size() >= IFNAMSIZ || name.contains('\0'))
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct ifreq request = {};
    std::memcpy(request.ifr_name, name.constData(), size_t(name.size()));
    bool reachable
        = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) && (request.ifr_flags & IFF_RUNNING);
    if (reachable) {
        struct ifreq address = {};
        std::memcpy(address.ifr_name, name.constData(), size_t(name.size()));
        reachable = ::ioctl(fd, SIOCGIFADDR, &address) == 0 && address.ifr_addr.sa_family == AF_INET;
    }
    ::close(fd);
    return reachable;
}

} // namespace NetInterfaces
