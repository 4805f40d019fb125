#include "platform/core/Reachability.h"

#include "platform/core/KernelNetwork.h"
#include "platform/core/NetInterfaces.h"

#include <QHostInfo>
#include <QTimer>

namespace {

// A route change seldom comes alone; wait for the burst to settle before asking again.
constexpr int kDebounceMs = 200;

} // namespace

Reachability::Reachability(const QString &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_routes(new KernelNetwork(this))
    , m_debounce(new QTimer(this))
{
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMs);
    connect(m_debounce, &QTimer::timeout, this, &Reachability::runCheck);
    // The kernel's own link, address and route events are the trigger to look again. (The
    // system's network-information backends would add nothing to them but a D-Bus connection and
    // the GLib plugins, loaded at start.)
    connect(m_routes, &KernelNetwork::changed, m_debounce, qOverload<>(&QTimer::start));
    runCheck();
}

Reachability::~Reachability() = default;

void Reachability::statusForHost(const QString &host, QObject *context, std::function<void(Status)> done)
{
    QHostAddress literal;
    if (host.isEmpty() || literal.setAddress(host)) {
        // A literal needs no look-up (QHostInfo would look up its name instead).
        const Status status = host.isEmpty() ? Status::NotReachable : statusForAddresses({ literal });
        QMetaObject::invokeMethod(
            context, [done = std::move(done), status] { done(status); }, Qt::QueuedConnection);
        return;
    }
    QHostInfo::lookupHost(host, context, [done = std::move(done)](const QHostInfo &info) {
        done(info.error() == QHostInfo::NoError ? statusForAddresses(info.addresses()) : Status::NotReachable);
    });
}

Reachability::Status Reachability::statusForAddresses(const QList<QHostAddress> &addresses)
{
    const QString wifi = NetInterfaces::wifiInterfaceName();
    bool cellular = false;
    for (const QHostAddress &address : addresses) {
        const QString interface = KernelNetwork::outgoingInterface(address);
        if (interface.isEmpty())
            continue;
        if (interface == wifi)
            return Status::ReachableViaWiFi;
        cellular = true;
    }
    return cellular ? Status::ReachableViaWWAN : Status::NotReachable;
}

QString Reachability::outgoingInterface(const QString &address)
{
    QHostAddress literal;
    return literal.setAddress(address) ? KernelNetwork::outgoingInterface(literal) : QString();
}

void Reachability::runCheck()
{
    if (m_checkRunning) {
        m_checkAgain = true;
        return;
    }
    m_checkRunning = true;
    const quint64 generation = ++m_generation;
    statusForHost(m_host, this, [this, generation](Status status) { applyResult(generation, status); });
}

void Reachability::applyResult(quint64 generation, Status status)
{
    m_checkRunning = false;
    if (generation == m_generation && status != m_status) {
        m_status = status;
        Q_EMIT statusChanged(status);
    }
    if (m_checkAgain) {
        m_checkAgain = false;
        runCheck();
    }
}
