#pragma once

#include <QString>

#include <optional>

// Which network interface is the Wi-Fi one. Everything that needs the Wi-Fi interface asks here,
// so the rule lives in one place.
namespace NetInterfaces {

// The configured interface (device/wifiInterface) when set; otherwise "en0" where it exists; otherwise
// the first interface the system reports as wireless; otherwise "en0".
QString wifiInterfaceName();

// Whether the Wi-Fi interface is up and running and has an IPv4 address. Synchronous.
bool isWifiReachable();

// The interface's first (primary) IPv4 address in dotted form; none without such an interface or
// address.
std::optional<QString> ipv4Address(const QString &interfaceName);

} // namespace NetInterfaces
