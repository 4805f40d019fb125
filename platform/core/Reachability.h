#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class KernelNetwork;
class QTimer;

// Whether a host can be reached, and over which interface: the route the kernel would take to it
// leaves through the Wi-Fi interface (NetInterfaces::wifiInterfaceName()) or through another one
// (counted as cellular). Finding the route sends nothing to the host; a name look-up at most.
//
// An instance watches one host and keeps its status up to date on the thread it lives on (the main
// thread) as the routing state changes. Code that needs the status asks ReachabilityService.
class Reachability final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Reachability)

public:
    enum class Status { Unknown, NotReachable, ReachableViaWWAN, ReachableViaWiFi };
    Q_ENUM(Status)

    explicit Reachability(const QString &host, QObject *parent = nullptr);
    ~Reachability() override;

    QString host() const { return m_host; }
    // Unknown until the first determination has finished.
    Status status() const { return m_status; }

    // Asks once without blocking: a name is looked up by QHostInfo (in Qt's resolver threads), the
    // route asked of the kernel on context's thread. done runs there, after this returns, and not at
    // all if context goes first. Never answers Unknown; a name that does not resolve is not reachable.
    static void statusForHost(const QString &host, QObject *context, std::function<void(Status)> done);
    // The status by the routes to these addresses, asked now.
    static Status statusForAddresses(const QList<QHostAddress> &addresses);
    // The interface the kernel's route to the address (a literal) leaves through; empty without a route.
    static QString outgoingInterface(const QString &address);

Q_SIGNALS:
    void statusChanged(Reachability::Status status);

private:
    void runCheck();
    void applyResult(quint64 generation, Status status);

    QString m_host;
    Status m_status = Status::Unknown;
    KernelNetwork *m_routes = nullptr;
    QTimer *m_debounce = nullptr;
    quint64 m_generation = 0;
    bool m_checkRunning = false;
    bool m_checkAgain = false;
};
