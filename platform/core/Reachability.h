#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <optional>

class QSocketNotifier;
class QTimer;

// Whether a host can be reached, and over which interface: the route the kernel would take to it
// leaves through the Wi-Fi interface (NetInterfaces::wifiInterfaceName()) or through another one
// (counted as cellular). Finding the route sends nothing to the host; a name look-up at most.
//
// An instance watches one host and keeps its status up to date on the thread it lives on (the main
// thread) as the routing state changes. statusForHost() asks once, synchronously, from any thread.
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
    Status status() const;

    // The current status for a host; blocks for the name look-up. Never answers Unknown.
    static Status statusForHost(const QString &host);
    // The interface the kernel's route to the address leaves through; empty without a route.
    static QString outgoingInterface(const QString &address);

    // Tests force a status for every host (watchers and statusForHost alike); no value = real state.
    static void setOverrideForTests(std::optional<Status> status);
    static std::optional<Status> overrideForTests();

Q_SIGNALS:
    void statusChanged(Reachability::Status status);

private:
    void scheduleCheck();
    void runCheck();
    void applyResult(quint64 generation, Status status);
    void openRouteMonitor();
    void drainRouteMonitor();

    QString m_host;
    Status m_status = Status::Unknown;
    QTimer *m_debounce = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    int m_netlinkFd = -1;
    quint64 m_generation = 0;
    bool m_checkRunning = false;
    bool m_checkAgain = false;
};
