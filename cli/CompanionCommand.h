#pragma once

#include "cli/Command.h"

class CompanionSession;

// A command over a companion session: the session pointed at the companion at the Wi-Fi gateway
// (or the configured companion host).
class CompanionCommand : public Command
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompanionCommand)

public:
    using Command::Command;
    ~CompanionCommand() override;

protected:
    // The session, its statistics file made first when asked; none when there is no Wi-Fi or no
    // gateway, the command then ended with status 5.
    CompanionSession *startCompanion(bool prepareStore);
    CompanionSession *companion() const { return m_companion; }

    static const char kDisconnected[];

private:
    CompanionSession *m_companion = nullptr;
};
