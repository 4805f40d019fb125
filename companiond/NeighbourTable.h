#pragma once

#include <QString>

// The PC's IPv4 neighbour table (ARP), where the hardware address of a hotspot device is found.
namespace NeighbourTable {

// The lower-case hardware address of a complete entry for ip on the interface; empty when none.
QString hardwareAddress(
    const QString &interface, const QString &ip, const QString &table = QStringLiteral("/proc/net/arp"));

} // namespace NeighbourTable
