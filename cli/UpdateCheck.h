#pragma once

#include "cli/PortalCommand.h"

// update: asks the update service whether a newer version exists.
class UpdateCheck final : public PortalCommand
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateCheck)

public:
    explicit UpdateCheck(QObject *parent = nullptr);
    ~UpdateCheck() override;

protected:
    void execute() override;
};
