#include "platform/core/UdpSocket.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The largest UDP payload: every datagram is read whole.
constexpr int kMaxDatagram = 65535;

} // namespace

UdpSocket::UdpSocket(QObject *parent)
    : QObject(parent)
{
}

UdpSocket::~UdpSocket()
{
    close();
}

bool UdpSocket::openAndBind(quint16 port, QString *error)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = systemError(errno);
        return false;
    }
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    socklen_t length = sizeof local;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) < 0) {
        const int code = errno;
        ::close(fd);
        if (error)
            *error = systemError(code);
        return false;
    }
    m_fd = fd;
    m_localPort = ntohs(local.sin_port);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UdpSocket::readPending);
    return true;
}

bool UdpSocket::bindToPort(quint16 port, QString *error)
{
    if (isBound()) {
        if (error)
            *error = QStringLiteral("the socket is already bound");
        return false;
    }
    return openAndBind(port, error);
}

bool UdpSocket::beginReceiving(QString *error)
{
    if (!isBound()) {
        if (error)
            *error = QStringLiteral("the socket is not bound");
        return false;
    }
    m_receiving = true;
    // Datagrams that came in before receiving began were kept: deliver them first.
    if (!m_held.isEmpty())
        QMetaObject::invokeMethod(this, &UdpSocket::deliverHeld, Qt::QueuedConnection);
    return true;
}

void UdpSocket::sendData(const QByteArray &data, const QString &host, quint16 port, double timeoutSeconds, long tag)
{
    QString error;
    const QString address = normalizedAddress(host);
    in_addr target {};
    if (address.isEmpty())
        error = QStringLiteral("not an address: \"%1\"").arg(host);
    else if (::inet_pton(AF_INET, address.toLatin1().constData(), &target) != 1)
        error = QStringLiteral("not an IPv4 address: \"%1\"").arg(host);
    else if (port == 0)
        error = QStringLiteral("no port");
    else if (!isBound())
        openAndBind(0, &error);
    if (!error.isEmpty()) {
        report(tag, error);
        return;
    }
    const qint64 ms = std::isfinite(timeoutSeconds) && timeoutSeconds > 0 ? qint64(timeoutSeconds * 1000.0) : 0;
    trySend(data, target.s_addr, port, QDeadlineTimer(ms), tag);
}

void UdpSocket::trySend(const QByteArray &data, quint32 address, quint16 port, QDeadlineTimer deadline, long tag)
{
    if (!isBound()) {
        report(tag, QStringLiteral("the socket is closed"));
        return;
    }
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address; // network order already
    to.sin_port = htons(port);
    ssize_t n;
    do
        n = ::sendto(m_fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&to),
            sizeof to);
    while (n < 0 && errno == EINTR);
    if (n == data.size()) {
        report(tag, QString());
        return;
    }
    const int code = n < 0 ? errno : EMSGSIZE;
    // A full send buffer clears by itself: try again until the send time-out runs out.
    if ((code == EAGAIN || code == EWOULDBLOCK || code == ENOBUFS) && !deadline.hasExpired()) {
        QTimer::singleShot(kRetryMs, this,
            [this, data, address, port, deadline, tag] { trySend(data, address, port, deadline, tag); });
        return;
    }
    report(tag, systemError(code));
}

void UdpSocket::report(long tag, const QString &error)
{
    // The outcome is reported from the event loop, never from inside the caller's call.
    QMetaObject::invokeMethod(
        this,
        [this, tag, error] {
            if (error.isEmpty())
                emit didSendData(tag);
            else
                emit didNotSendData(tag, error);
        },
        Qt::QueuedConnection);
}

void UdpSocket::close()
{
    m_receiving = false;
    m_held.clear();
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_localPort = 0;
}

bool UdpSocket::isBound() const
{
    return m_fd >= 0;
}

quint16 UdpSocket::localPort() const
{
    return m_localPort;
}

QString UdpSocket::normalizedAddress(const QString &address)
{
    const QByteArray text = address.trimmed().toLatin1();
    if (text.isEmpty() || text.size() > INET6_ADDRSTRLEN)
        return {};
    char out[INET6_ADDRSTRLEN] = {};
    in_addr v4 {};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return QString::fromLatin1(::inet_ntop(AF_INET, &v4, out, sizeof out));
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return {};
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        return QString::fromLatin1(::inet_ntop(AF_INET, &v4, out, sizeof out));
    }
    return QString::fromLatin1(::inet_ntop(AF_INET6, &v6, out, sizeof out));
}

void UdpSocket::readPending()
{
    // Every notification is answered with reads until the socket is empty.
    QByteArray buffer(kMaxDatagram, Qt::Uninitialized);
    while (m_fd >= 0) {
        sockaddr_in from {};
        socklen_t fromLength = sizeof from;
        const ssize_t n
            = ::recvfrom(m_fd, buffer.data(), size_t(buffer.size()), 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break; // empty (EAGAIN), or an error the kernel has now cleared: wait for the next notification
        }
        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        if (m_held.size() >= kMaxHeld)
            m_held.removeFirst();
        m_held.append({ buffer.left(n), QString::fromLatin1(address), ntohs(from.sin_port) });
    }
    if (m_receiving)
        deliverHeld();
}

void UdpSocket::deliverHeld()
{
    QPointer<UdpSocket> self(this);
    while (self && m_receiving && !m_held.isEmpty()) {
        const Held h = m_held.takeFirst();
        emit didReceiveData(h.data, h.from, h.port);
    }
}
