#include "platform/core/UdpSocket.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>

#include <cmath>

UdpSocket::UdpSocket(QObject *parent)
    : QObject(parent)
    , m_socket(new QUdpSocket(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &UdpSocket::readPending);
}

UdpSocket::~UdpSocket() = default;

bool UdpSocket::bindToPort(quint16 port, QString *error)
{
    if (m_socket->state() == QAbstractSocket::BoundState) {
        if (error)
            *error = QStringLiteral("the socket is already bound");
        return false;
    }
    if (!m_socket->bind(QHostAddress::AnyIPv4, port)) {
        if (error)
            *error = m_socket->errorString();
        return false;
    }
    return true;
}

bool UdpSocket::beginReceiving(QString *error)
{
    if (m_socket->state() != QAbstractSocket::BoundState) {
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
    const QHostAddress address(host);
    if (address.isNull())
        error = QStringLiteral("not an address: \"%1\"").arg(host);
    else if (port == 0)
        error = QStringLiteral("no port");
    else if (m_socket->state() != QAbstractSocket::BoundState && !m_socket->bind(QHostAddress::AnyIPv4, 0))
        error = m_socket->errorString();
    if (!error.isEmpty()) {
        report(tag, error);
        return;
    }
    const qint64 ms = std::isfinite(timeoutSeconds) && timeoutSeconds > 0 ? qint64(timeoutSeconds * 1000.0) : 0;
    trySend(data, address, port, QDeadlineTimer(ms), tag);
}

void UdpSocket::trySend(
    const QByteArray &data, const QHostAddress &address, quint16 port, QDeadlineTimer deadline, long tag)
{
    if (m_socket->writeDatagram(data, address, port) == data.size()) {
        report(tag, QString());
        return;
    }
    // A full send buffer clears by itself: try again until the send time-out runs out.
    if (m_socket->error() == QAbstractSocket::TemporaryError && !deadline.hasExpired()) {
        QTimer::singleShot(kRetryMs, this,
            [this, data, address, port, deadline, tag] { trySend(data, address, port, deadline, tag); });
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
    m_socket->close();
}

bool UdpSocket::isBound() const
{
    return m_socket->state() == QAbstractSocket::BoundState;
}

quint16 UdpSocket::localPort() const
{
    return m_socket->localPort();
}

QHostAddress UdpSocket::normalizedAddress(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        bool ok = false;
        const quint32 v4 = address.toIPv4Address(&ok);
        if (ok)
            return QHostAddress(v4);
    }
    return address;
}

void UdpSocket::readPending()
{
    // Every notification is answered with reads until the socket is empty: Qt stops notifying an
    // unbuffered socket after a notification that was not followed by a read.
    while (m_socket->hasPendingDatagrams()) {
        QByteArray data(qMax<qint64>(m_socket->pendingDatagramSize(), 0), Qt::Uninitialized);
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 n = m_socket->readDatagram(data.data(), data.size(), &from, &fromPort);
        if (n < 0)
            break;
        data.truncate(n);
        if (m_held.size() >= kMaxHeld)
            m_held.removeFirst();
        m_held.append({ data, normalizedAddress(from), fromPort });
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
