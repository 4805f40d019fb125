#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Facts about the device and the system. No state; callable from any thread.
class SystemUtilities final
{
public:
    // First IPv4 address of the Wi-Fi interface (NetInterfaces::wifiInterfaceName()), dotted decimal.
    static std::optional<QString> getIPAddressForWifi();
    static std::optional<QString> ipAddressForWifi();
    // First IPv4 address of the named interface; none for a null or empty name.
    static std::optional<QString> ipAddressForInterface(const QString &name);
    // The app's log entries whose Sender is sender (all for a null sender), one line each:
    // "<now, UTC, yyyy-MM-dd HH:mm:ss +0000> Key: value Key: value ".
    static QStringList getAppLog(const QString &sender, bool verbose);

    SystemUtilities() = delete;
};
