#pragma once

#include "platform/core/ReachabilityService.h"

#include <QMetaObject>
#include <QObject>

// Answers one status for every host, watched or asked, while it lives (it installs itself).
class FixedReachability final : public ReachabilityService
{
public:
    explicit FixedReachability(Reachability::Status answer = Reachability::Status::ReachableViaWiFi)
        : status(answer)
    {
        setCurrent(this);
    }
    ~FixedReachability() override
    {
        if (&current() == this)
            setCurrent(nullptr);
    }
    FixedReachability(const FixedReachability &) = delete;
    FixedReachability &operator=(const FixedReachability &) = delete;

    Reachability::Status watchedStatus(const QString &) override { return status; }
    void checkHost(const QString &, QObject *context, std::function<void(Reachability::Status)> done) override
    {
        // Queued, so done runs later from the context's event loop, with the status as it was at
        // the call; it does not run if the context is destroyed first.
        QMetaObject::invokeMethod(
            context, [done = std::move(done), answer = status] { done(answer); }, Qt::QueuedConnection);
    }

    Reachability::Status status;
};
