#pragma once

#include "cli/PortalCommand.h"

// portal logout: ends the portal session of the last login.
class PortalLogout final : public PortalCommand
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PortalLogout)

public:
    explicit PortalLogout(QObject *parent = nullptr);
    ~PortalLogout() override;

protected:
    void execute() override;
};
