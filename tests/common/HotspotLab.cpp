#include "common/HotspotLab.h"

#include "common/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

bool runProcess(const QString &program, const QStringList &arguments, QString *output, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        if (output)
            *output = QStringLiteral("%1 did not finish").arg(program);
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

HotspotLab::HotspotLab(QObject *parent)
    : QObject(parent)
{ }

HotspotLab::~HotspotLab()
{
    tearDown();
}

QString HotspotLab::skipReason()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to make network namespaces and nftables tables");
    if (!QFile::exists(QStringLiteral("/usr/sbin/nft")) && !QFile::exists(QStringLiteral("/sbin/nft")))
        return QStringLiteral("needs the nft program (nftables)");
    return {};
}

bool HotspotLab::inNamespace(const QString &ns, const QStringList &command, QString *output, int timeoutMs)
{
    return runProcess(QStringLiteral("ip"),
        QStringList { QStringLiteral("netns"), QStringLiteral("exec"), ns } + command, output, timeoutMs);
}

bool HotspotLab::ip(const QString &ns, const QStringList &arguments, QString *output)
{
    QString out;
    const bool ok = runProcess(QStringLiteral("ip"), QStringList { QStringLiteral("-n"), ns } + arguments, &out, 30000);
    if (output)
        *output = QStringLiteral("ip -n %1 %2: %3").arg(ns, arguments.join(u' '), out.trimmed());
    return ok;
}

bool HotspotLab::build(QString *error)
{
    static int serial = 0;
    const QString stem = QStringLiteral("kvlab-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial);
    m_names = { stem + QStringLiteral("-pc"), stem + QStringLiteral("-p1"), stem + QStringLiteral("-p2"),
        stem + QStringLiteral("-net") };
    for (const QString &ns : std::as_const(m_names)) {
        if (!runProcess(QStringLiteral("ip"), { QStringLiteral("netns"), QStringLiteral("add"), ns }, error, 30000))
            return false;
        if (!ip(ns, { QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up") },
                error))
            return false;
    }
    const QString hs = QString::fromLatin1(kHotspot);
    const QString up = QString::fromLatin1(kUplink);
    const auto S = [](const char *s) { return QString::fromLatin1(s); };
    const QList<std::pair<QString, QStringList>> steps = {
        { pc(), { S("link"), S("add"), hs, S("type"), S("bridge") } },
        { pc(), { S("addr"), S("add"), S("10.77.0.1/24"), S("dev"), hs } },
        { pc(), { S("link"), S("set"), hs, S("up") } },
        { pc(),
            { S("link"), S("add"), up, S("type"), S("veth"), S("peer"), S("name"), S("eth0"), S("netns"),
                internet() } },
        { pc(), { S("addr"), S("add"), S("198.18.0.1/24"), S("dev"), up } },
        { pc(), { S("link"), S("set"), up, S("up") } },
        { internet(), { S("addr"), S("add"), S("198.18.0.2/24"), S("dev"), S("eth0") } },
        { internet(), { S("link"), S("set"), S("eth0"), S("up") } },
    };
    for (const auto &[ns, arguments] : steps) {
        if (!ip(ns, arguments, error))
            return false;
    }
    for (int i = 0; i < 2; ++i) {
        const QString port = QStringLiteral("kvport%1").arg(i);
        const QList<std::pair<QString, QStringList>> phoneSteps = {
            { pc(),
                { S("link"), S("add"), port, S("type"), S("veth"), S("peer"), S("name"), S("eth0"), S("netns"),
                    phone(i) } },
            { pc(), { S("link"), S("set"), port, S("master"), hs, S("up") } },
            { phone(i), { S("link"), S("set"), S("eth0"), S("address"), phoneMac(i) } },
            { phone(i), { S("addr"), S("add"), phoneAddress(i) + S("/24"), S("dev"), S("eth0") } },
            { phone(i), { S("link"), S("set"), S("eth0"), S("up") } },
            { phone(i), { S("route"), S("add"), S("default"), S("via"), S("10.77.0.1") } },
        };
        for (const auto &[ns, arguments] : phoneSteps) {
            if (!ip(ns, arguments, error))
                return false;
        }
        // A phone-sized receive buffer, so a slow download is still on its way when a test cuts it.
        if (!inNamespace(phone(i), { S("sysctl"), S("-qw"), S("net.ipv4.tcp_rmem=4096 65536 131072") }, error))
            return false;
    }
    if (!inNamespace(pc(), { S("sysctl"), S("-qw"), S("net.ipv4.ip_forward=1") }, error))
        return false;
    const QString nat
        = QStringLiteral("table ip kvlabnat {\n"
                         "  chain post { type nat hook postrouting priority srcnat; oifname \"%1\" masquerade; }\n"
                         "}\n")
              .arg(up);
    QFile script(m_files.filePath(QStringLiteral("nat.nft")));
    if (!script.open(QIODevice::WriteOnly) || script.write(nat.toUtf8()) < 0)
        return false;
    script.close();
    if (!inNamespace(pc(), { S("nft"), S("-f"), script.fileName() }, error))
        return false;

    for (const qint64 size : { qint64(1) << 24, qint64(1) << 20, qint64(1) << 18 }) {
        QFile file(m_files.filePath(QString::number(size)));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'k')) != size)
            return false;
    }
    m_http = std::make_unique<QProcess>();
    testsupport::tieToTest(*m_http);
    m_http->start(QStringLiteral("ip"),
        { S("netns"), S("exec"), internet(), S("/usr/bin/python3"), S("-m"), S("http.server"), S("--bind"), S(kServer),
            S("--directory"), m_files.path(), QString::number(kHttpPort) });
    if (!m_http->waitForStarted(30000)) {
        *error = QStringLiteral("cannot start the HTTP server");
        return false;
    }
    // Ready once it answers from the PC.
    const bool ready = QTest::qWaitFor(
        [this] {
            return inNamespace(pc(),
                { QStringLiteral("curl"), QStringLiteral("-sf"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                    QStringLiteral("http://%1:%2/262144").arg(QString::fromLatin1(kServer)).arg(kHttpPort) });
        },
        20000);
    if (!ready)
        *error = QStringLiteral("the HTTP server did not answer");
    return ready;
}

void HotspotLab::tearDown()
{
    if (m_http) {
        m_http->kill();
        m_http->waitForFinished();
        m_http.reset();
    }
    for (const QString &ns : std::as_const(m_names))
        runProcess(QStringLiteral("ip"), { QStringLiteral("netns"), QStringLiteral("del"), ns }, nullptr, 30000);
    m_names.clear();
}

qint64 HotspotLab::fetch(int phoneIndex, qint64 size, int timeoutSeconds) const
{
    QString out;
    const bool ok = inNamespace(phone(phoneIndex),
        { QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
            QStringLiteral("-w"), QStringLiteral("%{size_download}"), QStringLiteral("--max-time"),
            QString::number(timeoutSeconds),
            QStringLiteral("http://%1:%2/%3").arg(QString::fromLatin1(kServer)).arg(kHttpPort).arg(size) },
        &out);
    return ok ? out.trimmed().toLongLong() : -1;
}

HotspotLab::Counters HotspotLab::counters(const QString &ns, const QString &interface)
{
    Counters c;
    QString out;
    const QString base = QStringLiteral("/sys/class/net/%1/statistics/").arg(interface);
    // sysfs shows the namespace of whoever mounted it: read it from inside.
    if (inNamespace(ns,
            { QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("cat %1rx_bytes %1tx_bytes %1rx_packets %1tx_packets").arg(base) },
            &out)) {
        const QStringList v = out.split(u'\n', Qt::SkipEmptyParts);
        if (v.size() == 4)
            c = { v[0].toLongLong(), v[1].toLongLong(), v[2].toLongLong(), v[3].toLongLong() };
    }
    return c;
}

QStringList HotspotLab::tables(const QString &ns)
{
    QString out;
    inNamespace(ns, { QStringLiteral("nft"), QStringLiteral("list"), QStringLiteral("tables") }, &out);
    QStringList names;
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("table ")))
            names << line.mid(6).trimmed();
    }
    return names;
}

HotspotLab::ThreadIn::ThreadIn(const QString &ns)
{
    m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + ns).constData(), O_RDONLY | O_CLOEXEC);
    m_entered = m_home >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0)
        ::close(target);
}

HotspotLab::ThreadIn::~ThreadIn()
{
    if (m_entered)
        ::setns(m_home, CLONE_NEWNET);
    if (m_home >= 0)
        ::close(m_home);
}
