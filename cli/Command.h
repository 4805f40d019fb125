#pragma once

#include "cli/CliExit.h"

#include <QCommandLineParser>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

class CliOutput;

// One command of kelvara-cli: its words, its options on a parser of its own, its help and the exit
// status it ends with. The common options (--json, --settings FILE, --help) belong to every one.
// A command runs from the event loop and ends the loop with its status.
//
// The help is written out whole rather than laid out by the parser, whose layout would change its
// wrapped paragraphs and aligned option lists.
class Command : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Command)

public:
    // name: "portal login"; synopsis and summary: its line in the program's overview; help: the
    // usage and what the command does, ahead of the common options.
    Command(const QString &name, const QString &synopsis, const QString &summary, const QString &help,
        QObject *parent = nullptr);
    ~Command() override;

    QString name() const { return m_name; }
    // The command's line in the program's overview.
    QString descriptionLine() const;
    QString helpText() const;
    // The common options and the exit statuses, the end of every help text.
    static QString commonHelp();
    // An error of the command line itself as text mode shows it: after the program's name.
    static QString programLine(const QString &message);

    // The arguments without the command's words; false with *error for a wrong use.
    bool parse(const QStringList &arguments, QString *error);
    bool helpRequested() const;
    std::optional<QString> settingsFile() const;

    // Runs the command; its result goes to out.
    void start(CliOutput *out);
    // Ctrl-C or SIGTERM: ends with 130, unless the command has something to finish first.
    virtual void interrupt();

protected:
    virtual void execute() = 0;

    void addOption(const QCommandLineOption &option);
    // An option answered with a message of its own instead of as unknown.
    void refuseOption(const QString &name, const QString &message);
    void setMaxPositional(int count) { m_maxPositional = count; }
    const QCommandLineParser &parser() const { return m_parser; }

    CliOutput &out() { return *m_out; }
    bool finished() const { return m_finished; }
    // Told already; the process may still have something to wait for.
    void markFinished() { m_finished = true; }
    void finish(CliExit::Code code, const QString &message, const QJsonObject &fields = {});
    void finish(CliExit::Code code, const QString &message, const QString &text, const QJsonObject &fields);
    void finishUsage(const QString &error);

    // The first line of standard input; none when there is no input at all.
    static std::optional<QString> readStdinLine();

private:
    QString unknownOptionError(const QStringList &arguments, const QString &unknown) const;

    QString m_name;
    QString m_synopsis;
    QString m_summary;
    QString m_help;
    QCommandLineParser m_parser;
    QSet<QString> m_valueOptions;
    QSet<QString> m_flagOptions;
    QHash<QString, QString> m_refused;
    int m_maxPositional = 0;
    CliOutput *m_out = nullptr;
    bool m_finished = false;
};
