#include "cli/KelvaraCli.h"

#include "cli/CliPromptPresenter.h"
#include "cli/CompanionLogin.h"
#include "cli/CompanionLogout.h"
#include "cli/PortalAutoRelogin.h"
#include "cli/PortalCheck.h"
#include "cli/PortalLogin.h"
#include "cli/PortalLogout.h"
#include "cli/PortalStatus.h"
#include "cli/Stats.h"
#include "cli/UpdateCheck.h"
#include "platform/core/AppConfig.h"

#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

bool isGroup(const QString &word)
{
    return word == QLatin1String("companion") || word == QLatin1String("portal");
}

} // namespace

KelvaraCli::KelvaraCli()
{
    m_commands = { new CompanionLogin(this), new CompanionLogout(this), new PortalStatus(this), new PortalLogin(this),
        new PortalLogout(this), new PortalCheck(this), new PortalAutoRelogin(this), new UpdateCheck(this),
        new Stats(this) };
    m_presenter = new CliPromptPresenter([this](const QString &text) { m_out.message(text); });
    PromptPresenter::setCurrent(m_presenter);
}

KelvaraCli::~KelvaraCli()
{
    // Only this object's own presenter is taken out; one that was installed later by somebody else
    // stays current.
    if (PromptPresenter::current() == m_presenter)
        PromptPresenter::setCurrent(nullptr);
    delete m_presenter;
}

Command *KelvaraCli::find(const QString &name) const
{
    for (Command *c : m_commands) {
        if (c->name() == name)
            return c;
    }
    return nullptr;
}

QString KelvaraCli::groupHelp(const QString &group) const
{
    QString text;
    if (group == QLatin1String("companion")) {
        text = QStringLiteral("Usage: kelvara-cli companion login [--token-stdin | --qr FILE] [--stay]\n"
                              "       kelvara-cli companion logout\n");
    } else if (group == QLatin1String("portal")) {
        text = QStringLiteral("Usage: kelvara-cli portal status|login|logout|check|auto-relogin\n");
    } else {
        text = QStringLiteral("Usage: kelvara-cli COMMAND [OPTIONS]\n\nCommands:\n");
        for (const Command *c : m_commands)
            text += c->descriptionLine();
        text += QStringLiteral("\n'kelvara-cli COMMAND --help' tells more about a command.\n");
    }
    return text + Command::commonHelp();
}

int KelvaraCli::usageError(const QString &error)
{
    m_out.result(CliExit::Usage, error, Command::programLine(error), {});
    return CliExit::Usage;
}

std::optional<int> KelvaraCli::start(const QStringList &arguments)
{
    // Known before anything else, so that even an error in the words comes as JSON.
    m_out.setJson(arguments.contains(QStringLiteral("--json")));
    m_out.setTerminal(::isatty(STDOUT_FILENO) == 1);

    // The command's words are the first that are no option and no settings file; a command's own
    // options and their values follow its words.
    QList<qsizetype> wordAt;
    bool help = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--settings") || a.startsWith(QLatin1String("--settings="))) {
            QString file;
            if (a.contains(QLatin1Char('=')))
                file = a.section(QLatin1Char('='), 1);
            else if (i + 1 < arguments.size())
                file = arguments.at(++i);
            if (file.isEmpty())
                return usageError(QStringLiteral("--settings needs a file"));
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            help = true;
        } else if (!a.startsWith(QLatin1Char('-')) || a.size() == 1) {
            wordAt << i;
        }
    }
    const QString first = wordAt.isEmpty() ? QString() : arguments.at(wordAt.at(0));
    Command *command = wordAt.size() >= 2 ? find(first + QLatin1Char(' ') + arguments.at(wordAt.at(1))) : nullptr;
    qsizetype used = 2;
    if (!command && (command = find(first)))
        used = 1;
    if (!command) {
        if (wordAt.isEmpty()) {
            if (!help)
                return usageError(QStringLiteral("no command given (see kelvara-cli --help)"));
        } else if (isGroup(first)) {
            m_out.setCommand(first);
            if (wordAt.size() > 1)
                return usageError(QStringLiteral("unknown command \"%1 %2\" (see kelvara-cli --help)")
                                      .arg(first, arguments.at(wordAt.at(1))));
            if (!help)
                return usageError(QStringLiteral("%1 needs a subcommand (see kelvara-cli %1 --help)").arg(first));
        } else {
            return usageError(QStringLiteral("unknown command \"%1\" (see kelvara-cli --help)").arg(first));
        }
        std::fputs(groupHelp(first).toUtf8().constData(), stdout);
        return CliExit::Success;
    }

    QStringList rest = arguments;
    for (qsizetype w = used - 1; w >= 0; --w)
        rest.removeAt(wordAt.at(w));
    m_out.setCommand(command->name());
    QString error;
    if (!command->parse(rest, &error))
        return usageError(error);
    if (command->helpRequested()) {
        std::fputs(command->helpText().toUtf8().constData(), stdout);
        return CliExit::Success;
    }
    if (const std::optional<QString> settings = command->settingsFile())
        qputenv(AppConfig::kSettingsEnv, QFileInfo(*settings).absoluteFilePath().toLocal8Bit());
    if (!AppConfig::instance().isValid()) {
        const QString message = AppConfig::instance().errorString();
        m_out.result(CliExit::InvalidSettings, message, Command::programLine(message), {});
        return CliExit::InvalidSettings;
    }
    m_running = command;
    QTimer::singleShot(0, command, [this, command] { command->start(&m_out); });
    return std::nullopt;
}

void KelvaraCli::interrupt()
{
    if (m_running)
        m_running->interrupt();
}
