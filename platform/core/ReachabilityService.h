#pragma once

#include "platform/core/Reachability.h"

#include <QString>

#include <functional>

class QObject;

// How the portal code learns whether a host can be reached: the status of a watched host, and a
// one-off question. The system's answers come from the kernel's routing table (Reachability); tests
// install a double, as they do for the PromptPresenter.
class ReachabilityService
{
public:
    virtual ~ReachabilityService() = default;

    // The status of the host, watched from the first question on (call on the main thread):
    // Unknown until first determined, then kept current as the routing state changes.
    virtual Reachability::Status watchedStatus(const QString &host) = 0;
    // Asks once. done runs on context's thread, after this returns; not at all if context goes first.
    virtual void checkHost(const QString &host, QObject *context, std::function<void(Reachability::Status)> done) = 0;

    // The installed service, else the system's own.
    static ReachabilityService &current();
    // Non-owning; nullptr puts the system's own back.
    static void setCurrent(ReachabilityService *service);
};
