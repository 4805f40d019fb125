#include "support/SystemUtilities.h"

#include <QDateTime>

#include "platform/core/AppLog.h"
#include "platform/core/NetInterfaces.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>

std::optional<QString> SystemUtilities::getIPAddressForWifi()
{
    return ipAddressForWifi();
}

std::optional<QString> SystemUtilities::ipAddressForWifi()
{
    return ipAddressForInterface(NetInterfaces::wifiInterfaceName());
}

std::optional<QString> SystemUtilities::ipAddressForInterface(const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    struct ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0) {
        const int error = errno;
        qWarning("Failed to enumerate interfaces: %s", std::strerror(error));
        return std::nullopt;
    }
    const QByteArray wanted = name.toLocal8Bit();
    std::optional<QString> result;
    for (struct ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        if (wanted != entry->ifa_name)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *address = reinterpret_cast<const struct sockaddr_in *>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) {
            result = QString::fromLatin1(text);
            break;
        }
    }
    ::freeifaddrs(list);
    return result;
}

QStringList SystemUtilities::getAppLog(const QString &sender, bool verbose)
{
    QStringList result;
    std::optional<QString> condition;
    if (!sender.isNull()) {
        qInfo("query log for the app %s", qUtf8Printable(sender));
        condition = sender;
    }
    QString error;
    const QList<AppLog::Entry> entries = AppLog::query(condition, &error);
    const QString now
        = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
    for (const AppLog::Entry &entry : entries) {
        QString line;
        for (const auto &pair : entry)
            line += pair.first + QStringLiteral(": ") + pair.second + QLatin1Char(' ');
        if (verbose)
            qInfo("log entry %s", qUtf8Printable(line));
        result.append(now + QLatin1Char(' ') + line);
    }
    if (!error.isEmpty()) {
        qWarning("log error %s", qUtf8Printable(error));
        return result;
    }
    if (result.isEmpty())
        qInfo("-->no log file found!");
    return result;
}
