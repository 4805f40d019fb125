#include "support/SystemUtilities.h"

#include <QDateTime>

#include "platform/core/AppLog.h"
#include "platform/core/NetInterfaces.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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
    // The kernel is asked about the one interface (a single ioctl), not for the list of every
    // interface and address: the answer is as current, at a fraction of the cost.
    const QByteArray wanted = name.toLocal8Bit();
    if (wanted.isEmpty() || wanted.size() >= IFNAMSIZ || wanted.contains('\0'))
        return std::nullopt;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int error = errno;
        qWarning("Failed to ask for interface addresses: %s", std::strerror(error));
        return std::nullopt;
    }
    struct ifreq request {};
    std::memcpy(request.ifr_name, wanted.constData(), size_t(wanted.size()));
    request.ifr_addr.sa_family = AF_INET;
    const int answered = ::ioctl(fd, SIOCGIFADDR, &request);
    const int error = errno;
    ::close(fd);
    if (answered != 0) {
        // No such interface, or one without an IPv4 address: no address, nothing to report.
        if (error != ENODEV && error != EADDRNOTAVAIL && error != ENXIO)
            qWarning("Failed to read the address of %s: %s", wanted.constData(), std::strerror(error));
        return std::nullopt;
    }
    if (request.ifr_addr.sa_family != AF_INET)
        return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    const auto *address = reinterpret_cast<const struct sockaddr_in *>(&request.ifr_addr);
    if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
        return std::nullopt;
    return QString::fromLatin1(text);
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
