/*
 * Answers device queries by passing them to the platform layer and shaping what comes back, with
 * all address lookups ending in one lookup by interface name and log entries flattened into text
 * lines.
 */
#include "support/SystemUtilities.h"

#include <QDateTime>

#include "platform/core/AppLog.h"
#include "platform/core/NetInterfaces.h"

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
    return NetInterfaces::ipv4Address(name);
}

QStringList SystemUtilities::getAppLog(const QString &sender, bool verbose)
{
    QStringList result;
    // A null sender leaves the condition unset; an empty but non-null one is still passed on as a
    // condition.
    std::optional<QString> condition;
    if (!sender.isNull()) {
        qInfo("query log for the app %s", qUtf8Printable(sender));
        condition = sender;
    }
    QString error;
    const QList<AppLog::Entry> entries = AppLog::query(condition, &error);
    // Taken once after the query, so the lines of one result share the time of the call.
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
        // Entries that came back along with an error are still returned.
        qWarning("log error %s", qUtf8Printable(error));
        return result;
    }
    if (result.isEmpty())
        qInfo("-->no log file found!");
    return result;
}
