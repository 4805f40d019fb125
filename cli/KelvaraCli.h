#pragma once

#include "cli/CliExit.h"
#include "cli/CliOutput.h"
#include "portal/PortalSession.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

class CliPromptPresenter;
class CompanionSession;

// kelvara-cli: the companion and portal operations, the update check and the statistics from a
// terminal or a script, over the same core as the app (same settings, sandbox, statistics file
// and keychain).
class KelvaraCli final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KelvaraCli)

public:
    KelvaraCli();
    ~KelvaraCli() override;

    // Parses the arguments (without the program name), points the settings at --settings and
    // starts the command. Answers an exit status when the command is over already (help, usage,
    // settings), otherwise nothing: the command ends the event loop with its status.
    std::optional<int> start(const QStringList &arguments);

    // The help text of a command ("" for the program's overview).
    static QString helpText(const QString &command);

    // For a running companion session (Ctrl-C, SIGTERM): log out, write the total, end.
    void interrupt();

private:
    struct Invocation {
        QString command; // "portal login", "stats", ...
        QStringList positional;
        QHash<QString, QString> values; // --account N
        QSet<QString> flags; // --stay
        bool json = false;
        bool help = false;
        std::optional<QString> settings;
    };

    bool parse(const QStringList &arguments, Invocation *out, QString *error) const;
    void finish(CliExit::Code code, const QString &message, const QJsonObject &fields = {});
    void finish(CliExit::Code code, const QString &message, const QString &text, const QJsonObject &fields);
    void finishUsage(const QString &error);
    void finishFailure(const OvResult &outcome);

    // The session pointed at the companion (its statistics file made first when asked); none when
    // there is no Wi-Fi or no gateway, the command then ended with status 5.
    CompanionSession *startCompanion(bool prepareStore);
    void runCompanionLogin();
    void runCompanionLogout();
    void runPortalStatus();
    void runPortalLogin();
    void runPortalLogout();
    void runPortalCheck();
    void runPortalAutoRelogin();
    void runUpdate();
    void runStats();

    std::optional<QString> readPassword(const QString &account, QString *error);
    // The token of --token-stdin or --qr FILE; none with the exit status and message in *code, *error.
    std::optional<QString> readToken(CliExit::Code *code, QString *error);
    // After a lost link the process waits for the logout sent; true when that wait is now over.
    bool endAfterLossLogout();

    Invocation m_invocation;
    CliOutput m_out;
    CliPromptPresenter *m_presenter = nullptr;
    CompanionSession *m_companion = nullptr;
    bool m_finished = false;
    std::optional<int> m_exitAfterLogout;
};
