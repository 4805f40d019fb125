#include "cli/CliOutput.h"

#include <QJsonDocument>

namespace CliExit {

const char *name(Code code)
{
    switch (code) {
    case Success:
        return "ok";
    case Failed:
        return "failed";
    case Usage:
        return "usage";
    case Refused:
        return "refused";
    case TimedOut:
        return "timeout";
    case NoNetwork:
        return "no-network";
    case InvalidSettings:
        return "invalid-settings";
    case WriteFailed:
        return "write-failed";
    case Interrupted:
        return "interrupted";
    }
    return "failed";
}

} // namespace CliExit

void CliOutput::writeLine(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void CliOutput::writeJson(QJsonObject object)
{
    // A command field already in the object is kept; with no command known, as when no words were
    // given, the field is left out.
    if (!m_command.isEmpty() && !object.contains(QStringLiteral("command")))
        object.insert(QStringLiteral("command"), m_command);
    writeLine(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// The line end is written once per run of ticks: m_tickShown is cleared here, so a second call
// adds no blank line.
void CliOutput::endTickLine()
{
    if (m_tickShown && m_terminal && !m_json) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    m_tickShown = false;
}

void CliOutput::result(CliExit::Code code, const QString &message, const QJsonObject &fields)
{
    result(code, message, message, fields);
}

void CliOutput::result(CliExit::Code code, const QString &message, const QString &textLines, const QJsonObject &fields)
{
    endTickLine();
    if (m_json) {
        // The three keys go in after the copy, so they replace entries of the same name in the
        // caller's fields.
        QJsonObject o = fields;
        o.insert(QStringLiteral("result"), QString::fromLatin1(CliExit::name(code)));
        o.insert(QStringLiteral("exit"), int(code));
        o.insert(QStringLiteral("message"), message);
        writeJson(o);
        return;
    }
    if (textLines.isEmpty())
        return;
    writeLine(code == CliExit::Success ? stdout : stderr, textLines);
}

void CliOutput::tick(const QString &line, const QJsonObject &fields)
{
    if (m_json) {
        QJsonObject o = fields;
        o.insert(QStringLiteral("event"), QStringLiteral("tick"));
        writeJson(o);
        return;
    }
    if (m_terminal) {
        // Back to the start of the line and clear it, then the new text without a line end.
        const QByteArray bytes = QStringLiteral("\r\x1b[K").toUtf8() + line.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
        m_tickShown = true;
        return;
    }
    writeLine(stdout, line);
}

void CliOutput::message(const QString &text)
{
    if (m_json) {
        writeJson({ { QStringLiteral("event"), QStringLiteral("message") }, { QStringLiteral("message"), text } });
        return;
    }
    endTickLine();
    writeLine(stderr, text);
}
