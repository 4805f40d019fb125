/*
 * Picks the Wi-Fi interface by name and answers questions about its state. isWifiReachable() takes
 * the chosen name to QNetworkInterface for the link flags and then to ipv4Address(), which asks
 * KernelNetwork. Nothing is cached here, so a later call may give another answer.
 */
#include "platform/core/NetInterfaces.h"

#include <QFileInfo>

#include "platform/core/AppConfig.h"
#include "platform/core/KernelNetwork.h"

#include <QNetworkInterface>

#include <net/if.h>

namespace {

const QString kDefaultName = QStringLiteral("en0");

bool isWireless(const char *name)
{
    // Sysfs shows one of these entries below the folder of a Wi-Fi device.
    const QString base = QStringLiteral("/sys/class/net/") + QString::fromLocal8Bit(name);
    return QFileInfo::exists(base + QStringLiteral("/wireless"))
        || QFileInfo::exists(base + QStringLiteral("/phy80211"));
}

} // namespace

namespace NetInterfaces {

QString wifiInterfaceName()
{
    // A configured name wins even if no such interface exists at the moment.
    const QString configured = AppConfig::instance().wifiInterface();
    if (!configured.isEmpty())
        return configured;
    if (::if_nametoindex("en0") != 0)
        return kDefaultName;
    QString found;
    if (struct if_nameindex *list = ::if_nameindex()) {
        // The array ends with an entry of index 0 and null name. The loop is left by break, not
        // return, so that the list is still freed.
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
    // An unknown name gives an invalid interface without flags, hence false.
    const QNetworkInterface interface = QNetworkInterface::interfaceFromName(wifiInterfaceName());
    const auto flags = interface.flags();
    return flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
        && ipv4Address(interface.name()).has_value();
}

std::optional<QString> ipv4Address(const QString &interfaceName)
{
    // The kernel lists the interface's primary address first.
    const QList<KernelNetwork::Ipv4Address> entries = KernelNetwork::ipv4Addresses(interfaceName);
    if (entries.isEmpty())
        return std::nullopt;
    return entries.first().address.toString();
}

} // namespace NetInterfaces
