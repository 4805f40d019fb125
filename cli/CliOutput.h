#pragma once

#include "cli/CliExit.h"

#include <QJsonObject>
#include <QString>

#include <cstdio>

// What kelvara-cli prints: the system's messages as lines of text, or with --json one JSON object
// per line for each result and each tick. Results go to standard output; errors in text mode to
// standard error. A tick line is rewritten in place when standard output is a terminal.
class CliOutput final
{
public:
    CliOutput() = default;

    void setJson(bool json) { m_json = json; }
    bool json() const { return m_json; }
    void setCommand(const QString &command) { m_command = command; }
    QString command() const { return m_command; }
    // Tests and pipes see one line per tick; a terminal sees one line rewritten.
    void setTerminal(bool terminal) { m_terminal = terminal; }

    // A result: in text mode the lines as they are (to stderr when the code is not Success),
    // in JSON one object with command, result, exit, message and the extra fields.
    void result(CliExit::Code code, const QString &message, const QJsonObject &fields = {});
    void result(CliExit::Code code, const QString &message, const QString &textLines, const QJsonObject &fields);
    // A tick: the text line, or the object with "event": "tick".
    void tick(const QString &line, const QJsonObject &fields);
    // A message shown while the command runs (a soft tip): a line on stderr, or an object with
    // "event": "message".
    void message(const QString &text);

private:
    void endTickLine();
    static void writeLine(std::FILE *stream, const QString &line);
    void writeJson(QJsonObject object);

    QString m_command;
    bool m_json = false;
    bool m_terminal = false;
    bool m_tickShown = false;
};
