#pragma once

#include "cli/PortalCommand.h"

// portal status: the portal session's online time, account and address.
class PortalStatus final : public PortalCommand
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PortalStatus)

public:
    explicit PortalStatus(QObject *parent = nullptr);
    ~PortalStatus() override;

protected:
    void execute() override;
};
