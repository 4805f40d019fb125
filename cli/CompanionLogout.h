#pragma once

#include "cli/CompanionCommand.h"

// companion logout: logs the device out of the companion.
class CompanionLogout final : public CompanionCommand
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompanionLogout)

public:
    explicit CompanionLogout(QObject *parent = nullptr);
    ~CompanionLogout() override;

protected:
    void execute() override;
};
