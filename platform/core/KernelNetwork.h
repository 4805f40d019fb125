#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QSocketNotifier;

// The kernel's network state, asked over rtnetlink in this one place: where the route to an address
// leaves (a route get), the IPv4 default gateway through an interface (a dump of the routing table),
// the IPv4 addresses of an interface (a dump of the address table) and, as an instance, a monitor that
// tells when links, addresses or routes change.
class KernelNetwork final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KernelNetwork)

public:
    // Listens for link, address and route changes (IPv4 and IPv6) on the thread it lives on; when
    // the kernel refuses the listener, changed() is never emitted.
    explicit KernelNetwork(QObject *parent = nullptr);
    ~KernelNetwork() override;

    // The interface the kernel's route to the address leaves through; empty without a usable route
    // (none, unreachable, prohibited, blackhole). Nothing is sent to the address.
    static QString outgoingInterface(const QHostAddress &address);
    // The gateway of the IPv4 default route through the interface; with several, the last one the
    // table lists (next hops of a multipath route included). None when there is no such route or
    // the table cannot be read.
    static std::optional<QHostAddress> defaultGateway(const QString &interfaceName);

    struct Ipv4Address {
        QHostAddress address;
        int prefixLength = 0;
        QHostAddress broadcast; // null when the kernel holds none for the address
        QHostAddress netmask() const;
    };
    // The IPv4 addresses of the interface as the kernel lists them, its primary address first; empty
    // when it has none or the list cannot be read. The broadcast is the kernel's own: the system's
    // interface list puts the own or the peer's address in that slot when there is none, and
    // QNetworkInterface makes one up from the netmask.
    static QList<Ipv4Address> ipv4Addresses(const QString &interfaceName);

    // The readers of the kernel's answers, apart so that any bytes can be fed to them.
    // A route get answer: the index of the outgoing interface, 0 for none.
    static int outgoingIndexIn(QByteArrayView answer);
    enum class DumpPart { More, Done, Failed };
    // One datagram of a route dump asked with this sequence number by this port: notes in *gateway
    // (network byte order) each IPv4 default route through the interface index.
    static DumpPart readRouteDump(
        QByteArrayView part, quint32 sequence, quint32 portId, int interfaceIndex, std::optional<quint32> *gateway);
    // Likewise for an address dump: appends the interface's IPv4 addresses.
    static DumpPart readAddressDump(
        QByteArrayView part, quint32 sequence, quint32 portId, int interfaceIndex, QList<Ipv4Address> *addresses);

Q_SIGNALS:
    // Something changed, or notices were lost; once per batch read.
    void changed();

private:
    void drain();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};
