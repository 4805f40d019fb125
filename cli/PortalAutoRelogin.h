#pragma once

#include "cli/Command.h"

// portal auto-relogin [on|off]: shows or sets the app's own login after a lost connection.
class PortalAutoRelogin final : public Command
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PortalAutoRelogin)

public:
    explicit PortalAutoRelogin(QObject *parent = nullptr);
    ~PortalAutoRelogin() override;

protected:
    void execute() override;
};
