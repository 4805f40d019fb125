#include "platform/core/UdpSocket.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>

#include <arpa/inet.h>

#include <cmath>
#include <cstring>

UdpSocket::UdpSocket(QObject *parent)
    : QObject(parent)
{ }

UdpSocket::~UdpSocket() = default;

bool UdpSocket::bindAny(quint16 port, QString *error)
{
    auto *socket = new QUdpSocket(this);
    if (!socket->bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress)) {
        if (error)
            *error = socket->errorString();
        delete socket;
        return false;
    }
    m_socket = socket;
    connect(m_socket, &QUdpSocket::readyRead, this, &UdpSocket::readPending);
    return true;
}

bool UdpSocket::bindToPort(quint16 port, QString *error)
{
    if (isBound()) {
        if (error)
            *error = QStringLiteral("the socket is already bound");
        return false;
    }
    return bindAny(port, error);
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
    const QHostAddress target(normalizedAddress(host));
    if (target.isNull())
        error = QStringLiteral("not an address: \"%1\"").arg(host);
    else if (target.protocol() != QAbstractSocket::IPv4Protocol)
        error = QStringLiteral("not an IPv4 address: \"%1\"").arg(host);
    else if (port == 0)
        error = QStringLiteral("no port");
    else if (!isBound())
        bindAny(0, &error);
    if (!error.isEmpty()) {
        report(tag, error);
        return;
    }
    const qint64 ms = std::isfinite(timeoutSeconds) && timeoutSeconds > 0 ? qint64(timeoutSeconds * 1000.0) : 0;
    trySend(data, target, port, QDeadlineTimer(ms), tag);
}

void UdpSocket::trySend(const QByteArray &data, const QHostAddress &to, quint16 port, QDeadlineTimer deadline, long tag)
{
    if (!isBound()) {
        report(tag, QStringLiteral("the socket is closed"));
        return;
    }
    if (m_socket->writeDatagram(data, to, port) == data.size()) {
        report(tag, QString());
        return;
    }
    // A full send buffer clears by itself: try again until the send time-out runs out.
    if (m_socket->error() == QAbstractSocket::TemporaryError && !deadline.hasExpired()) {
        QTimer::singleShot(
            kRetryMs, this, [this, data, to, port, deadline, tag] { trySend(data, to, port, deadline, tag); });
        return;
    }
    report(tag, m_socket->errorString());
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
    // Closed at once, deleted later: close() may be called from a slot of the socket's own readyRead.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->close();
        m_socket->deleteLater();
    }
    m_socket = nullptr;
}

bool UdpSocket::isBound() const
{
    return m_socket != nullptr;
}

quint16 UdpSocket::localPort() const
{
    return m_socket ? m_socket->localPort() : 0;
}

QString UdpSocket::normalizedAddress(const QString &address)
{
    // inet_pton, not QHostAddress: it takes only the strict dotted form ("127.1" and octal parts
    // are not addresses here).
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
    // Every readyRead is answered by reading the socket empty: the socket does not signal again
    // until it has been read. Datagrams are kept until receiving begins.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (!datagram.isValid())
            break;
        Held held { datagram.data(), normalizedAddress(datagram.senderAddress().toString()),
            quint16(datagram.senderPort()) };
        if (m_held.size() >= kMaxHeld || (m_filter && !m_filter(held.data, held.from, held.port)))
            continue;
        m_held.append(std::move(held));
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
