#pragma once

#include <QString>

// Which network interface is the Wi-Fi one. Everything that needs the Wi-Fi interface asks here,
// so the rule lives in one place.
namespace NetInterfaces {

// The configured interface (device/wifiInterface) when set; otherwise "en0" where it exists; otherwise
// the first interface the system reports as wireless; otherwise "en0".
QString wifiInterfaceName();

// Whether the Wi-Fi interface is up and running and has an IPv4 address. Synchronous and cheap.
bool isWifiReachable();

} // namespace NetInterfaces
