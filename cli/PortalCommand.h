#pragma once

#include "cli/Command.h"
#include "portal/PortalSession.h"

// A command that asks the carrier's portal or the update service: a failed exchange ends it with
// the status of its cause. The command line keeps the session values of its last portal login,
// so that a later logout or status (another process) reaches the same session.
class PortalCommand : public Command
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PortalCommand)

public:
    using Command::Command;
    ~PortalCommand() override;

protected:
    void finishFailure(const OvResult &outcome);

    static void saveSessionValues();
    static void restoreSessionValues();
    static void forgetSessionValues();
};
