#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QUdpSocket;

// One IPv4 datagram socket whose events arrive on the thread that owns it (the main event loop).
// The owner may keep an integer in `tag` (0 when the socket is made); the socket never reads it.
// Sends complete asynchronously: exactly one of didSendData / didNotSendData follows each sendData;
// a send that finds the buffer full is tried again until its time-out runs out.
class UdpSocket final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UdpSocket)

public:
    explicit UdpSocket(QObject *parent = nullptr);
    ~UdpSocket() override;

    long tag() const { return m_tag; }
    void setTag(long tag) { m_tag = tag; }

    // Binds to the IPv4 any-address; port 0 picks an ephemeral port.
    bool bindToPort(quint16 port, QString *error = nullptr);
    // Starts delivering didReceiveData for every datagram, those already waiting included.
    bool beginReceiving(QString *error = nullptr);
    // host is a literal IPv4 address (or an IPv4-mapped IPv6 one); names are not resolved and IPv6
    // targets are refused.
    void sendData(const QByteArray &data, const QString &host, quint16 port, double timeoutSeconds, long tag);
    void close();

    // Decides, as each datagram is read, whether it may take a place in the queue; datagrams it
    // refuses are dropped at once (fromAddress is in normalizedAddress() form). None: all are kept.
    using ReceiveFilter = std::function<bool(const QByteArray &data, const QString &fromAddress, quint16 fromPort)>;
    void setReceiveFilter(ReceiveFilter filter) { m_filter = std::move(filter); }

    bool isBound() const;
    quint16 localPort() const;

    // The canonical text of a literal IPv4 or IPv6 address, an IPv4-mapped IPv6 address
    // (::ffff:a.b.c.d) as its plain IPv4 form; empty when the text is not an address.
    static QString normalizedAddress(const QString &address);

signals:
    // fromAddress is in normalizedAddress() form.
    void didReceiveData(const QByteArray &data, const QString &fromAddress, quint16 fromPort);
    void didSendData(long tag);
    void didNotSendData(long tag, const QString &error);

private:
    bool bindAny(quint16 port, QString *error);
    void readPending();
    void trySend(const QByteArray &data, const QHostAddress &to, quint16 port, QDeadlineTimer deadline, long tag);
    void report(long tag, const QString &error);
    void deliverHeld();
    static constexpr int kRetryMs = 10;

    struct Held {
        QByteArray data;
        QString from;
        quint16 port = 0;
    };
    // Datagrams read before receiving began (or not yet delivered), oldest first. When it is full,
    // the newest is dropped: a burst arriving after an answer must not push the answer out.
    static constexpr int kMaxHeld = 256;
    QList<Held> m_held;
    ReceiveFilter m_filter;

    QUdpSocket *m_socket = nullptr;
    long m_tag = 0;
    bool m_receiving = false;
};
