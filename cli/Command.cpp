#include "cli/Command.h"

#include "cli/CliOutput.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const char kProgram[] = "kelvara-cli";

const QString kJson = QStringLiteral("json");
const QString kSettings = QStringLiteral("settings");
const QString kHelp = QStringLiteral("help");

} // namespace

Command::Command(
    const QString &name, const QString &synopsis, const QString &summary, const QString &help, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_synopsis(synopsis)
    , m_summary(summary)
    , m_help(help)
{
    addOption(QCommandLineOption(kJson));
    addOption(QCommandLineOption(kSettings, QString(), QStringLiteral("FILE")));
    addOption(QCommandLineOption(QStringList { QStringLiteral("h"), kHelp }));
    // Every local user reads the command line of a running process.
    refuseOption(QStringLiteral("password"),
        QStringLiteral("%1: a password is never taken from the command line; use --password-stdin or the prompt")
            .arg(name));
}

Command::~Command() = default;

QString Command::descriptionLine() const
{
    return QStringLiteral("  %1 %2\n").arg(m_synopsis.leftJustified(38), m_summary);
}

QString Command::helpText() const
{
    return m_help + commonHelp();
}

QString Command::commonHelp()
{
    return QStringLiteral("\nCommon options:\n"
                          "  --json             one JSON object per result (and per tick) on standard output\n"
                          "  --settings FILE    read the settings from FILE (as KELVARA_SETTINGS does)\n"
                          "  --help             this help\n"
                          "\nExit status: 0 success, 1 unusable answer, 2 usage error, 3 refused by the peer,\n"
                          "4 time-out, 5 no network, 6 invalid settings, 7 the statistics file could not be\n"
                          "written, 130 interrupted before a connection was made (see kelvara-cli(1)).\n");
}

QString Command::programLine(const QString &message)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(kProgram), message);
}

void Command::addOption(const QCommandLineOption &option)
{
    m_parser.addOption(option);
    for (const QString &n : option.names())
        (option.valueName().isEmpty() ? m_flagOptions : m_valueOptions).insert(n);
}

void Command::refuseOption(const QString &name, const QString &message)
{
    m_refused.insert(name, message);
}

bool Command::parse(const QStringList &arguments, QString *error)
{
    // The parser would take the option after a value option for its value.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (!a.startsWith(QLatin1String("--")) || a.contains(QLatin1Char('=')) || !m_valueOptions.contains(a.mid(2)))
            continue;
        if (a != QLatin1String("--settings")
            && (i + 1 >= arguments.size() || arguments.at(i + 1).startsWith(QLatin1String("--")))) {
            *error = QStringLiteral("%1 needs a value").arg(a);
            return false;
        }
        ++i;
    }
    const bool parsed = m_parser.parse(QStringList { QString::fromLatin1(kProgram) } + arguments);
    // Help is given whatever else the line holds.
    if (helpRequested())
        return true;
    const QStringList unknown = m_parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        *error = m_refused.value(unknown.first(), unknownOptionError(arguments, unknown.first()));
        return false;
    }
    if (!parsed) {
        // A flag given a value ("--stay=1") is none of this command's options.
        for (const QString &a : arguments) {
            if (a.startsWith(QLatin1String("--")) && a.contains(QLatin1Char('='))
                && m_flagOptions.contains(a.mid(2).section(QLatin1Char('='), 0, 0))) {
                *error = QStringLiteral("%1: unknown option \"%2\" (see kelvara-cli %1 --help)").arg(m_name, a);
                return false;
            }
        }
        *error = QStringLiteral("%1: %2").arg(m_name, m_parser.errorText());
        return false;
    }
    const QStringList positional = m_parser.positionalArguments();
    if (positional.size() > m_maxPositional) {
        *error = QStringLiteral("%1: unexpected argument \"%2\"").arg(m_name, positional.at(m_maxPositional));
        return false;
    }
    return true;
}

// The option as it was written: the parser answers its name only.
QString Command::unknownOptionError(const QStringList &arguments, const QString &unknown) const
{
    QString written = (unknown.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + unknown;
    for (const QString &a : arguments) {
        const bool isLong = a.startsWith(QLatin1String("--"));
        if ((isLong && a.mid(2).section(QLatin1Char('='), 0, 0) == unknown)
            || (!isLong && unknown.size() == 1 && a.startsWith(QLatin1Char('-')) && a.contains(unknown))) {
            written = a;
            break;
        }
    }
    return QStringLiteral("%1: unknown option \"%2\" (see kelvara-cli %1 --help)").arg(m_name, written);
}

bool Command::helpRequested() const
{
    return m_parser.isSet(kHelp);
}

std::optional<QString> Command::settingsFile() const
{
    if (!m_parser.isSet(kSettings))
        return std::nullopt;
    return m_parser.value(kSettings);
}

void Command::start(CliOutput *out)
{
    m_out = out;
    execute();
}

void Command::interrupt()
{
    if (m_finished)
        return;
    // Not connected yet: nothing counted, nothing to log out of.
    m_finished = true;
    QCoreApplication::exit(CliExit::Interrupted);
}

void Command::finish(CliExit::Code code, const QString &message, const QJsonObject &fields)
{
    finish(code, message, message, fields);
}

void Command::finish(CliExit::Code code, const QString &message, const QString &text, const QJsonObject &fields)
{
    if (m_finished)
        return;
    m_finished = true;
    m_out->result(code, message, text, fields);
    QCoreApplication::exit(code);
}

void Command::finishUsage(const QString &error)
{
    finish(CliExit::Usage, error, programLine(error), {});
}

std::optional<QString> Command::readStdinLine()
{
    QByteArray line;
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.append(char(c));
    }
    if (!any)
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}
