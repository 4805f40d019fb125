#pragma once

#include <QHash>
#include <QObject>
#include <QString>

// Finds, when asked, the Wi-Fi addresses the companion link needs: the default gateway reached
// through the Wi-Fi interface and the device's own IPv4 address there (plus broadcast, netmask and
// interface name). Fields start absent (null QString); a lookup that finds nothing keeps the
// values of an earlier one. Every call asks the system afresh.
class WifiManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WifiManager)

public:
    explicit WifiManager(QObject *parent = nullptr);
    ~WifiManager() override;

    // Refreshes all five fields (absent ones become "") and returns them under the keys "gateway",
    // "ip", "broadcast", "netmast" and "interface".
    QHash<QString, QString> getWifiInformation();
    // Refreshes the interface fields, then answers the gateway of the default route through the
    // Wi-Fi interface (the last one found in this process, "" when none was ever found).
    QString defaultGateWay();
    // Refreshes ip, broadcast, netmask and interface from the interface list; answers the address
    // or "error" when the interface has no IPv4 address. An address without a broadcast address
    // gives an empty broadcast text.
    QString routerIp();

    QString wifiGateWay() const { return m_wifiGateWay; }
    QString wifiIP() const { return m_wifiIP; }
    QString wifiBroadcastAddress() const { return m_wifiBroadcastAddress; }
    QString wifiNetMast() const { return m_wifiNetMast; }
    QString wifiInterface() const { return m_wifiInterface; }

private:
    QString m_wifiGateWay;
    QString m_wifiIP;
    QString m_wifiBroadcastAddress;
    QString m_wifiNetMast;
    QString m_wifiInterface;
};
