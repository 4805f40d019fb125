#pragma once

#include "cli/PortalCommand.h"

// portal check: whether the Internet is reached over the Wi-Fi interface.
class PortalCheck final : public PortalCommand
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PortalCheck)

public:
    explicit PortalCheck(QObject *parent = nullptr);
    ~PortalCheck() override;

protected:
    void execute() override;
};
