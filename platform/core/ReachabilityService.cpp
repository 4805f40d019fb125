/*
 * Hands out the installed service or, when there is none, one built on Reachability and made on
 * first need. That one keeps a watcher for a single host.
 */
#include "platform/core/ReachabilityService.h"

#include <atomic>
#include <memory>

namespace {

class SystemReachability final : public ReachabilityService
{
public:
    Reachability::Status watchedStatus(const QString &host) override
    {
        // Asking about another host replaces the watcher, so the status starts at Unknown again;
        // alternating between two hosts would restart the watch each time.
        if (!m_watcher || m_watcher->host() != host)
            m_watcher = std::make_unique<Reachability>(host);
        return m_watcher->status();
    }

    void checkHost(const QString &host, QObject *context, std::function<void(Reachability::Status)> done) override
    {
        Reachability::statusForHost(host, context, std::move(done));
    }

private:
    std::unique_ptr<Reachability> m_watcher;
};

std::atomic<ReachabilityService *> s_current { nullptr };

} // namespace

ReachabilityService &ReachabilityService::current()
{
    if (ReachabilityService *installed = s_current.load())
        return *installed;
    // Never destroyed: its watcher's notifier must not outlive the event dispatcher at exit.
    static SystemReachability *const system = new SystemReachability;
    return *system;
}

void ReachabilityService::setCurrent(ReachabilityService *service)
{
    s_current.store(service);
}
