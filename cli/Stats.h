#pragma once

#include "cli/Command.h"

// stats: the start count, the tip count and the total saved, from the statistics file.
class Stats final : public Command
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Stats)

public:
    explicit Stats(QObject *parent = nullptr);
    ~Stats() override;

protected:
    void execute() override;
};
