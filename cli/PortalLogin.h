#pragma once

#include "cli/PortalCommand.h"

#include <optional>

// portal login [--account N] [--password-stdin]: logs in to the carrier's portal.
class PortalLogin final : public PortalCommand
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PortalLogin)

public:
    explicit PortalLogin(QObject *parent = nullptr);
    ~PortalLogin() override;

protected:
    void execute() override;

private:
    std::optional<QString> readPassword(const QString &account, QString *error);
};
