#include "common/CompanionPeer.h"
#include "common/TestSupport.h"

#include "platform/core/AppConfig.h"

#include <QDeadlineTimer>

CompanionPeer::CompanionPeer(QObject *parent)
    : QObject(parent)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    testsupport::tieToTest(m_process);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &CompanionPeer::readOutput);
}

CompanionPeer::~CompanionPeer()
{
    stop();
}

bool CompanionPeer::start(const QStringList &arguments, QString *error)
{
#ifdef KELVARA_COMPANION_PEER
    const QString program = QStringLiteral(KELVARA_COMPANION_PEER);
#else
    const QString program;
#endif
    auto failWith = [&](const QString &message) {
        m_error = message;
        if (error)
            *error = message;
        stop();
        return false;
    };
    if (program.isEmpty())
        return failWith(QStringLiteral("the companion peer was not built"));
    m_error.clear();
    m_lines.clear();
    m_buffer.clear();
    m_port = 0;
    m_process.start(program, QStringList { QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0") } + arguments);
    if (!m_process.waitForStarted(10000))
        return failWith(m_process.errorString());
    const QDeadlineTimer deadline(20000);
    while (m_port == 0) {
        if (m_process.state() != QProcess::Running)
            return failWith(QStringLiteral("the companion peer exited (code %1)").arg(m_process.exitCode()));
        if (deadline.hasExpired())
            return failWith(QStringLiteral("the companion peer printed no listening line"));
        m_process.waitForReadyRead(100);
        readOutput();
    }
    return true;
}

bool CompanionPeer::startAsCompanion(const QStringList &arguments)
{
    if (!start(arguments))
        return false;
    AppConfig &config = AppConfig::instance();
    config.set(QStringLiteral("device/wifiInterface"), QStringLiteral("lo"));
    config.set(QStringLiteral("companion/host"), QStringLiteral("127.0.0.1"));
    config.set(QStringLiteral("companion/port"), int(m_port));
    return true;
}

void CompanionPeer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void CompanionPeer::readOutput()
{
    m_buffer += m_process.readAllStandardOutput();
    qsizetype nl;
    // A last piece without a newline stays in the buffer until the rest of it arrives.
    while ((nl = m_buffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_buffer.left(nl));
        m_buffer.remove(0, nl + 1);
        if (m_port == 0 && line.startsWith(QLatin1String("listening "))) {
            const qsizetype colon = line.lastIndexOf(u':');
            m_port = static_cast<quint16>(line.mid(colon + 1).toUInt());
            continue;
        }
        m_lines << line;
    }
}

bool CompanionPeer::hasLine(const QStringList &fragments) const
{
    for (const QString &line : m_lines) {
        bool all = true;
        for (const QString &f : fragments)
            all = all && line.contains(f);
        if (all)
            return true;
    }
    return false;
}

int CompanionPeer::countLines(const QString &fragment) const
{
    int n = 0;
    for (const QString &line : m_lines)
        n += line.contains(fragment) ? 1 : 0;
    return n;
}
