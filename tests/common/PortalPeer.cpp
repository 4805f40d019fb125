/*
 * Runs the portal peer as a child process and turns its standard output into a list of request
 * lines. start() blocks until the first line names the port; from then on readOutput() takes over,
 * called by the readyRead signal and by requests(). Bytes wait in m_pending until their newline
 * arrives, and finished lines go to m_lines, from which callers pass them to the static parsers.
 */
#include "common/PortalPeer.h"
#include "common/TestSupport.h"

#include "platform/core/AppConfig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMap>

PortalPeer::~PortalPeer()
{
    stop();
}

QString PortalPeer::executable()
{
#ifdef KELVARA_PORTAL_PEER
    return QStringLiteral(KELVARA_PORTAL_PEER);
#else
    return QString();
#endif
}

bool PortalPeer::start(const QStringList &arguments)
{
    stop();
    m_lines.clear();
    m_pending.clear();
    m_port = 0;
    const QString program = executable();
    if (program.isEmpty()) {
        m_error = QStringLiteral("the portal peer was not built");
        return false;
    }
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    testsupport::tieToTest(m_process);
    // The caller's arguments come after the default port 0, so a test that restarts a peer on a
    // known port can add its own --port N.
    m_process.start(program, QStringList { QStringLiteral("--port"), QStringLiteral("0") } + arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (!m_process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
            if (m_process.state() != QProcess::Running)
                break;
            continue;
        }
        m_pending += m_process.readAllStandardOutput();
        const qsizetype end = m_pending.indexOf('\n');
        if (end < 0)
            continue;
        const QByteArray first = m_pending.left(end).trimmed();
        // What follows the first newline stays in m_pending: request lines may have arrived in the
        // same read, and readOutput() below picks them up.
        m_pending.remove(0, end + 1);
        if (!first.startsWith("listening 127.0.0.1:")) {
            m_error = QStringLiteral("unexpected first line: ") + QString::fromUtf8(first);
            stop();
            return false;
        }
        m_port = static_cast<quint16>(first.mid(first.lastIndexOf(':') + 1).toUInt());
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] { readOutput(); });
        readOutput();
        return m_port != 0;
    }
    m_error = QStringLiteral("the portal peer did not start listening");
    stop();
    return false;
}

void PortalPeer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Cuts the readyRead connection before the child ends; start() makes a new one when the
        // peer is started again.
        m_process.disconnect();
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool PortalPeer::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QUrl PortalPeer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path));
}

bool PortalPeer::configureApp() const
{
    AppConfig &config = AppConfig::instance();
    return config.set(QStringLiteral("portal/host"), QStringLiteral("127.0.0.1"))
        && config.set(QStringLiteral("portal/port"), m_port)
        && config.set(QStringLiteral("update/host"), QStringLiteral("127.0.0.1"))
        && config.set(QStringLiteral("update/port"), m_port)
        && config.set(QStringLiteral("check/url"), url(QStringLiteral("generate_204")).toString());
}

void PortalPeer::readOutput()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_pending.left(end)));
        m_pending.remove(0, end + 1);
    }
}

QStringList PortalPeer::requests()
{
    QCoreApplication::processEvents();
    readOutput();
    return m_lines;
}

bool PortalPeer::waitForRequests(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (requests().size() < count) {
        if (deadline.hasExpired())
            return false;
        m_process.waitForReadyRead(20);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void PortalPeer::clearRequests()
{
    // Takes in what has already arrived first, so that older lines do not turn up in the next
    // requests().
    requests();
    m_lines.clear();
}

static QMap<QString, QString> pairs(const QString &text)
{
    QMap<QString, QString> out;
    for (const QString &item : text.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(u'=');
        // Decoding comes after the split, so an encoded space or "=" inside a value survives:
        // "a=b%20c" gives a = "b c". Items with no "=" or no key are skipped.
        if (eq > 0)
            out.insert(QUrl::fromPercentEncoding(item.left(eq).toUtf8()),
                QUrl::fromPercentEncoding(item.mid(eq + 1).toUtf8()));
    }
    return out;
}

QMap<QString, QString> PortalPeer::fields(const QString &line)
{
    // For "POST /login.do form a=1 ;; user-agent=x" the head is "POST /login.do form a=1" and
    // section 3 onwards is "a=1".
    const QString head = line.section(QStringLiteral(" ;;"), 0, 0);
    // Skip "METHOD /path kind".
    return pairs(head.section(u' ', 3));
}

QMap<QString, QString> PortalPeer::headers(const QString &line)
{
    return pairs(line.section(QStringLiteral(" ;;"), 1));
}

QString PortalPeer::target(const QString &line)
{
    return line.section(u' ', 0, 1);
}
