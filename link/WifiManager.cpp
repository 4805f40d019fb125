/*
 * Gathers Wi-Fi addresses by asking the system for the interface's IPv4 entries and default route.
 * getWifiInformation calls defaultGateWay, which calls routerIp, so one call refreshes everything.
 * Instances keep their own address fields but share the last gateway found, guarded by a mutex.
 */
#include "link/WifiManager.h"

#include "platform/core/KernelNetwork.h"
#include "platform/core/NetInterfaces.h"

#include <QMutex>
#include <QNetworkInterface>

namespace {

// The gateway of the last successful lookup in this process; kept when a later lookup finds none.
QMutex g_gatewayMutex;
QString g_gateway = QStringLiteral("");

} // namespace

WifiManager::WifiManager(QObject *parent)
    : QObject(parent)
{ }

WifiManager::~WifiManager() = default;

QHash<QString, QString> WifiManager::getWifiInformation()
{
    // Must come before the loop: this call also fills the four interface fields through routerIp.
    m_wifiGateWay = defaultGateWay();
    for (QString *field : { &m_wifiGateWay, &m_wifiBroadcastAddress, &m_wifiIP, &m_wifiInterface, &m_wifiNetMast }) {
        if (field->isNull())
            *field = QStringLiteral("");
    }
    return {
        { QStringLiteral("gateway"), m_wifiGateWay },
        { QStringLiteral("ip"), m_wifiIP },
        { QStringLiteral("broadcast"), m_wifiBroadcastAddress },
        { QStringLiteral("netmast"), m_wifiNetMast },
        { QStringLiteral("interface"), m_wifiInterface },
    };
}

QString WifiManager::defaultGateWay()
{
    // Called for its effect on the fields; an "error" result does not stop the gateway lookup.
    routerIp();
    const std::optional<QHostAddress> gateway = KernelNetwork::defaultGateway(NetInterfaces::wifiInterfaceName());
    // Locked only after the system query, so other threads do not wait for it.
    QMutexLocker lock(&g_gatewayMutex);
    if (gateway)
        g_gateway = gateway->toString();
    return g_gateway;
}

QString WifiManager::routerIp()
{
    const QString name = NetInterfaces::wifiInterfaceName();
    const QList<KernelNetwork::Ipv4Address> entries = KernelNetwork::ipv4Addresses(name);
    // Returns before any field is written, so the values of an earlier lookup stay together.
    if (entries.isEmpty())
        return QStringLiteral("error");
    // An interface that cannot broadcast has no broadcast address, whatever its entries carry.
    const bool canBroadcast
        = QNetworkInterface::interfaceFromName(name).flags().testFlag(QNetworkInterface::CanBroadcast);
    // The last entry listed wins.
    const KernelNetwork::Ipv4Address &entry = entries.constLast();
    m_wifiBroadcastAddress
        = canBroadcast && !entry.broadcast.isNull() ? entry.broadcast.toString() : QStringLiteral("");
    m_wifiIP = entry.address.toString();
    m_wifiNetMast = entry.netmask().toString();
    m_wifiInterface = name;
    return m_wifiIP;
}
