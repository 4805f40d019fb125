#pragma once

#include "cli/CliOutput.h"

#include <QObject>
#include <QStringList>

#include <optional>

class CliPromptPresenter;
class Command;

// kelvara-cli: the companion and portal operations, the update check and the statistics from a
// terminal or a script, over the same core as the app (same settings, sandbox, statistics file
// and keychain). It picks the command from the first words; the command parses the rest.
class KelvaraCli final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KelvaraCli)

public:
    KelvaraCli();
    ~KelvaraCli() override;

    // Picks the command from the arguments (without the program name), points the settings at
    // --settings and starts it. Answers an exit status when the command is over already (help,
    // usage, settings), otherwise nothing: the command ends the event loop with its status.
    std::optional<int> start(const QStringList &arguments);

    // Ctrl-C, SIGTERM: handed to the running command.
    void interrupt();

private:
    Command *find(const QString &name) const;
    // The program's overview ("") or a command group's help ("companion", "portal").
    QString groupHelp(const QString &group) const;
    int usageError(const QString &error);

    QList<Command *> m_commands;
    Command *m_running = nullptr;
    CliOutput m_out;
    CliPromptPresenter *m_presenter = nullptr;
};
