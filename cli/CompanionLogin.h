#pragma once

#include "cli/CompanionCommand.h"

#include <optional>

// companion login [--token-stdin | --qr FILE] [--stay]: links and logs in; with --stay it polls,
// prints each tick and logs out on Ctrl-C or SIGTERM, or ends when the link is lost.
class CompanionLogin final : public CompanionCommand
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompanionLogin)

public:
    explicit CompanionLogin(QObject *parent = nullptr);
    ~CompanionLogin() override;

    // Logs out of a running connection first.
    void interrupt() override;

protected:
    void execute() override;

private:
    // The token of --token-stdin or --qr FILE; none with the exit status and message in *code, *error.
    std::optional<QString> readToken(CliExit::Code *code, QString *error);
    // After a lost link the process waits for the logout sent; true when that wait is now over.
    bool endAfterLossLogout();

    std::optional<int> m_exitAfterLogout;
};
