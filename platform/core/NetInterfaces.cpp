#include "platform/core/NetInterfaces.h"

#include <QFileInfo>

#include "platform/core/AppConfig.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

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
    const QByteArray name = wifiInterfaceName().toLocal8Bit();
    struct ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool reachable = false;
    for (struct ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        if (name != entry->ifa_name)
            continue;
        if ((entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING)) {
            reachable = true;
            break;
        }
    }
    ::freeifaddrs(list);
    return reachable;
}

} // namespace NetInterfaces
