// kelvara-companion gating a hotspot for real: phones, a PC and an "internet" as network
// namespaces (tests/common/HotspotLab), the service and kelvara-cli as users run them, and fetches
// with curl from the phones.

#include <QtTest>

#include "common/HotspotLab.h"
#include "common/TestSupport.h"
#include "companiond/NftGate.h"

#include <csignal>
#include <sys/stat.h>

namespace {

const QString kCompanion = QStringLiteral(KELVARA_BINARY_DIR "/companiond/kelvara-companion");
const QString kCli = QStringLiteral(KELVARA_BINARY_DIR "/cli/kelvara-cli");
constexpr qint64 kMiB = qint64(1) << 20;
constexpr qint64 kQuarter = qint64(1) << 18;
constexpr int kIdleSeconds = 5;

// The service in the PC namespace, its output collected line by line.
class Service final
{
public:
    bool start(const QString &ns, const QString &stateDir, const QStringList &extra = {})
    {
        testsupport::tieToTest(m_process);
        m_process.start(QStringLiteral("ip"),
            QStringList { QStringLiteral("netns"), QStringLiteral("exec"), ns, kCompanion,
                QStringLiteral("--hotspot-if"), QString::fromLatin1(HotspotLab::kHotspot), QStringLiteral("--uplink"),
                QString::fromLatin1(HotspotLab::kUplink), QStringLiteral("--state-dir"), stateDir,
                QStringLiteral("--idle-timeout"), QString::number(kIdleSeconds) }
                + extra);
        return m_process.waitForStarted(30000) && QTest::qWaitFor([this] { return !token().isEmpty(); }, 20000);
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(20000))
            m_process.kill();
        m_process.waitForFinished();
    }
    ~Service() { stop(); }
    QStringList lines()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output.split(u'\n', Qt::SkipEmptyParts);
    }
    QString token()
    {
        for (const QString &line : lines()) {
            if (line.startsWith(QLatin1String("token ")))
                return line.mid(6);
        }
        return {};
    }
    bool said(const QString &fragment)
    {
        for (const QString &line : lines()) {
            if (line.contains(fragment))
                return true;
        }
        return false;
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};

// kelvara-cli on one phone, with a sandbox (and so a device ID) of its own.
class Phone final
{
public:
    Phone(HotspotLab *lab, int index)
        : m_lab(lab)
        , m_index(index)
    {
        QFile ini(m_dir.filePath(QStringLiteral("cli.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(QStringLiteral("[device]\nwifiInterface=eth0\nname=Phone %1\n").arg(index + 1).toUtf8());
        // Phones on one machine would share its identity, and so their device ID.
        QFile id(m_dir.filePath(QStringLiteral("machine-id")));
        if (id.open(QIODevice::WriteOnly))
            id.write(QByteArray(31, 'a') + QByteArray::number(index) + '\n');
    }
    QStringList command(const QStringList &arguments) const
    {
        // "ip netns exec" runs it in a mount namespace of its own, where the phone's machine
        // identity is bound over the PC's. No session bus: keychain items go to the sandbox.
        return QStringList { QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("mount --bind \"$0\" /etc/machine-id && exec \"$@\""),
            m_dir.filePath(QStringLiteral("machine-id")), QStringLiteral("env"), QStringLiteral("-u"),
            QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("-u"), QStringLiteral("KELVARA_SETTINGS"),
            QStringLiteral("KELVARA_SANDBOX=") + m_dir.filePath(QStringLiteral("sandbox")), kCli,
            QStringLiteral("--settings"), m_dir.filePath(QStringLiteral("cli.ini")) }
        + arguments;
    }
    // The exit status of kelvara-cli companion login/logout; a token goes in on standard input.
    int run(const QStringList &arguments, const QString &token = {}) const
    {
        QProcess p;
        p.start(QStringLiteral("ip"),
            QStringList { QStringLiteral("netns"), QStringLiteral("exec"), m_lab->phone(m_index) }
                + command(arguments));
        p.write(token.toUtf8() + '\n');
        p.closeWriteChannel();
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    int login(const QString &token = {}) const
    {
        QStringList a { QStringLiteral("companion"), QStringLiteral("login") };
        if (!token.isEmpty())
            a << QStringLiteral("--token-stdin");
        return run(a, token);
    }
    int logout() const { return run({ QStringLiteral("companion"), QStringLiteral("logout") }); }

    // "companion login --stay --json": polls every second; savedOcts of its latest tick.
    bool stay(const QString &token)
    {
        testsupport::tieToTest(m_stay);
        m_stay.start(QStringLiteral("ip"),
            QStringList { QStringLiteral("netns"), QStringLiteral("exec"), m_lab->phone(m_index) }
                + command({ QStringLiteral("--json"), QStringLiteral("companion"), QStringLiteral("login"),
                    QStringLiteral("--stay"), QStringLiteral("--token-stdin") }));
        if (!m_stay.waitForStarted(30000))
            return false;
        m_stay.write(token.toUtf8() + '\n');
        m_stay.closeWriteChannel();
        return QTest::qWaitFor([this] { return ticks() >= 1; }, 20000);
    }
    int ticks()
    {
        readStay();
        return m_ticks;
    }
    qint64 saved()
    {
        readStay();
        return m_saved;
    }
    void endStay()
    {
        if (m_stay.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_stay.processId()), SIGTERM);
        if (!m_stay.waitForFinished(20000))
            m_stay.kill();
    }
    ~Phone() { endStay(); }

private:
    void readStay()
    {
        m_buffer += m_stay.readAllStandardOutput();
        qsizetype nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(m_buffer.left(nl)).object();
            m_buffer.remove(0, nl + 1);
            if (o.value(QStringLiteral("event")).toString() == QLatin1String("tick")) {
                ++m_ticks;
                m_saved = qint64(o.value(QStringLiteral("savedOcts")).toDouble());
            }
        }
    }

    HotspotLab *m_lab;
    int m_index;
    QTemporaryDir m_dir;
    QProcess m_stay;
    QByteArray m_buffer;
    int m_ticks = 0;
    qint64 m_saved = 0;
};

// Waits until a phone's saved traffic has not moved for two ticks.
qint64 settled(Phone &phone)
{
    qint64 last = -1;
    int same = 0;
    int seen = phone.ticks();
    const bool stable = QTest::qWaitFor(
        [&] {
            if (phone.ticks() == seen)
                return false;
            seen = phone.ticks();
            const qint64 now = phone.saved();
            same = now == last ? same + 1 : 0;
            last = now;
            return same >= 2;
        },
        20000);
    return stable ? last : -1;
}

} // namespace

class TestCompaniondNetns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void gateFollowsLoginLogoutAndIdle();
    void removedDeviceFlowsStop();
    void countsMatchTheInterfaces();
    void anotherDeviceOnAnAdmittedAddressStaysOut();
    void stopLeavesNothingBehind();
    void elementsNearTheirTimeOutAreRenewedWithTheirCounts();
    void withoutNetAdminItSaysSo();

private:
    std::unique_ptr<HotspotLab> m_lab;
    std::unique_ptr<QTemporaryDir> m_state;
};

void TestCompaniondNetns::initTestCase()
{
    const QString reason = HotspotLab::skipReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void TestCompaniondNetns::init()
{
    m_lab = std::make_unique<HotspotLab>();
    m_state = std::make_unique<QTemporaryDir>();
    QString error;
    QVERIFY2(m_lab->build(&error), qPrintable(error));
}

void TestCompaniondNetns::cleanup()
{
    m_lab.reset();
    m_state.reset();
}

void TestCompaniondNetns::gateFollowsLoginLogoutAndIdle()
{
    Service service;
    QVERIFY(service.start(m_lab->pc(), m_state->path()));
    Phone phone(m_lab.get(), 0);
    QCOMPARE(m_lab->fetch(0, kQuarter), -1);

    // Unknown to the service: refused with RES=2, and still out.
    QCOMPARE(phone.login(), 3);
    QCOMPARE(phone.login(QStringLiteral("WRONG")), 3);
    QTRY_VERIFY(service.said(QStringLiteral("RES=2 (wrong token)")));
    QCOMPARE(m_lab->fetch(0, kQuarter), -1);

    QCOMPARE(phone.login(service.token()), 0);
    QTRY_VERIFY(service.said(QStringLiteral("RES=1 (token ") + HotspotLab::phoneMac(0)));
    QCOMPARE(m_lab->fetch(0, kMiB), kMiB);

    QCOMPARE(phone.logout(), 0);
    QTRY_VERIFY(service.said(QStringLiteral("logged out")));
    QCOMPARE(m_lab->fetch(0, kQuarter), -1);

    // Remembered since the token login: a plain login now gets in, in a private state file.
    QCOMPARE(phone.login(), 0);
    QCOMPARE(m_lab->fetch(0, kQuarter), kQuarter);
    const QString statePath = m_state->filePath(QStringLiteral("state.json"));
    QFile state(statePath);
    QVERIFY(state.open(QIODevice::ReadOnly));
    const QJsonArray remembered
        = QJsonDocument::fromJson(state.readAll()).object().value(QStringLiteral("remembered")).toArray();
    QCOMPARE(remembered.size(), 1);
    // The state and the token's code are for the service's user alone.
    for (const QString &path : { statePath, m_state->filePath(QStringLiteral("token.png")) }) {
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }
    QFile code(m_state->filePath(QStringLiteral("token.png")));
    QVERIFY(code.open(QIODevice::ReadOnly));
    QCOMPARE(code.read(8), QByteArray("\x89PNG\r\n\x1a\n"));

    // No polls: put out by the service after the idle time.
    QTRY_VERIFY_WITH_TIMEOUT(service.said(QStringLiteral("no poll for")), (kIdleSeconds + 5) * 1000);
    QCOMPARE(m_lab->fetch(0, kQuarter), -1);

    // A barred ID gets RES=3 even with the token.
    QProcess bar;
    bar.start(kCompanion,
        { QStringLiteral("--state-dir"), m_state->path(), QStringLiteral("--bar"), remembered.at(0).toString() });
    QVERIFY(bar.waitForFinished(20000));
    QCOMPARE(bar.exitCode(), 0);
    QCOMPARE(phone.login(service.token()), 3);
    QTRY_VERIFY(service.said(QStringLiteral("RES=3")));
    QCOMPARE(m_lab->fetch(0, kQuarter), -1);
}

void TestCompaniondNetns::removedDeviceFlowsStop()
{
    Service service;
    QVERIFY(service.start(m_lab->pc(), m_state->path()));
    Phone phone(m_lab.get(), 0);
    QVERIFY(phone.stay(service.token()));
    // A slow download (80 s at this rate), cut by the logout: once its packets are dropped it
    // stalls, and curl gives up after 3 s without a byte.
    constexpr qint64 kLarge = qint64(1) << 24;
    QElapsedTimer since;
    since.start();
    QProcess slow;
    slow.start(QStringLiteral("ip"),
        { QStringLiteral("netns"), QStringLiteral("exec"), m_lab->phone(0), QStringLiteral("curl"),
            QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
            QStringLiteral("%{size_download}"), QStringLiteral("--limit-rate"), QStringLiteral("200k"),
            QStringLiteral("--max-time"), QStringLiteral("120"), QStringLiteral("--speed-time"), QStringLiteral("3"),
            QStringLiteral("--speed-limit"), QStringLiteral("1"),
            QStringLiteral("http://%1:%2/%3")
                .arg(QString::fromLatin1(HotspotLab::kServer))
                .arg(HotspotLab::kHttpPort)
                .arg(kLarge) });
    QVERIFY(slow.waitForStarted());
    QTest::qWait(1500);
    QCOMPARE(slow.state(), QProcess::Running);
    phone.endStay(); // logs out
    QTRY_VERIFY(service.said(QStringLiteral("logged out")));
    // It may have ended while the service's line was awaited.
    QVERIFY(slow.state() == QProcess::NotRunning || slow.waitForFinished(60000));
    QCOMPARE(slow.exitCode(), 28); // curl's "operation too slow"
    QVERIFY2(since.elapsed() < 60000, "the download ran on after the logout");
    QVERIFY(slow.readAllStandardOutput().trimmed().toLongLong() < kLarge / 2);
}

void TestCompaniondNetns::countsMatchTheInterfaces()
{
    Service service;
    QVERIFY(service.start(m_lab->pc(), m_state->path()));
    Phone one(m_lab.get(), 0);
    Phone two(m_lab.get(), 1);
    QVERIFY(one.stay(service.token()));
    QVERIFY(two.stay(service.token()));
    const qint64 before1 = settled(one);
    const qint64 before2 = settled(two);
    const HotspotLab::Counters up0 = HotspotLab::counters(m_lab->pc(), QString::fromLatin1(HotspotLab::kUplink));

    QCOMPARE(m_lab->fetch(0, kMiB), kMiB);
    QCOMPARE(m_lab->fetch(1, kQuarter), kQuarter);
    const qint64 saved1 = settled(one) - before1;
    const qint64 saved2 = settled(two) - before2;
    const HotspotLab::Counters up1 = HotspotLab::counters(m_lab->pc(), QString::fromLatin1(HotspotLab::kUplink));

    // Counted apart: each phone its own fetch and its own headers.
    QVERIFY2(saved1 >= kMiB && saved1 < kMiB + kMiB / 20, qPrintable(QString::number(saved1)));
    QVERIFY2(saved2 >= kQuarter && saved2 < kQuarter + kQuarter / 20, qPrintable(QString::number(saved2)));
    // What the uplink carried, less its Ethernet headers, is the IP traffic the two were told of.
    const qint64 packets = (up1.rxPackets - up0.rxPackets) + (up1.txPackets - up0.txPackets);
    const qint64 ipBytes = (up1.rxBytes - up0.rxBytes) + (up1.txBytes - up0.txBytes) - 14 * packets;
    QVERIFY2(qAbs(ipBytes - (saved1 + saved2)) <= 256,
        qPrintable(QStringLiteral("uplink %1, told %2 + %3").arg(ipBytes).arg(saved1).arg(saved2)));
}

void TestCompaniondNetns::anotherDeviceOnAnAdmittedAddressStaysOut()
{
    Service service;
    QVERIFY(service.start(m_lab->pc(), m_state->path()));
    Phone one(m_lab.get(), 0);
    QVERIFY(one.stay(service.token()));
    QCOMPARE(m_lab->fetch(0, kQuarter), kQuarter);
    // The second phone takes the first one's address, with its own hardware address.
    QString error;
    QVERIFY2(
        HotspotLab::ip(m_lab->phone(1),
            { QStringLiteral("addr"), QStringLiteral("flush"), QStringLiteral("dev"), QStringLiteral("eth0") }, &error),
        qPrintable(error));
    QVERIFY2(HotspotLab::ip(m_lab->phone(1),
                 { QStringLiteral("addr"), QStringLiteral("add"), HotspotLab::phoneAddress(0) + QStringLiteral("/24"),
                     QStringLiteral("dev"), QStringLiteral("eth0") },
                 &error),
        qPrintable(error));
    QVERIFY2(HotspotLab::ip(m_lab->phone(1),
                 { QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("via"),
                     QStringLiteral("10.77.0.1") },
                 &error),
        qPrintable(error));
    QCOMPARE(m_lab->fetch(1, kQuarter), -1);
}

void TestCompaniondNetns::stopLeavesNothingBehind()
{
    const QStringList tablesBefore = HotspotLab::tables(m_lab->pc());
    QVERIFY(tablesBefore.contains(QStringLiteral("ip kvlabnat")));
    Service service;
    QVERIFY(service.start(m_lab->pc(), m_state->path()));
    Phone phone(m_lab.get(), 0);
    QCOMPARE(phone.login(service.token()), 0);
    QVERIFY(HotspotLab::tables(m_lab->pc()).contains(QStringLiteral("inet kelvara")));
    service.stop();
    QCOMPARE(service.process().exitCode(), 0);
    QCOMPARE(HotspotLab::tables(m_lab->pc()), tablesBefore);

    // A table left by a killed service is replaced at the next start, not added to.
    Service again;
    QVERIFY(again.start(m_lab->pc(), m_state->path()));
    ::kill(pid_t(again.process().processId()), SIGKILL);
    again.process().waitForFinished();
    Service third;
    QVERIFY(third.start(m_lab->pc(), m_state->path()));
    QString listing;
    QVERIFY(HotspotLab::inNamespace(m_lab->pc(),
        { QStringLiteral("nft"), QStringLiteral("list"), QStringLiteral("table"), QStringLiteral("inet"),
            QStringLiteral("kelvara") },
        &listing));
    QCOMPARE(listing.count(QStringLiteral("chain forward")), 1);
    QVERIFY2(!listing.contains(HotspotLab::phoneMac(0)), qPrintable(listing));
}

void TestCompaniondNetns::elementsNearTheirTimeOutAreRenewedWithTheirCounts()
{
    // The gate in this process, its nft runs in the PC namespace.
    const HotspotLab::ThreadIn pc(m_lab->pc());
    QVERIFY(pc.entered());
    NftGate::Options o;
    o.hotspotInterface = QString::fromLatin1(HotspotLab::kHotspot);
    o.uplinkInterface = QString::fromLatin1(HotspotLab::kUplink);
    o.safetyTimeoutSeconds = 4; // renewed once fewer than 2 s are left
    NftGate gate(o);
    QString error;
    QVERIFY2(gate.open(&error), qPrintable(error));
    QVERIFY2(gate.admit(HotspotLab::phoneMac(0), HotspotLab::phoneAddress(0), &error), qPrintable(error));
    QCOMPARE(m_lab->fetch(0, kQuarter), kQuarter);
    auto counts = gate.read(&error);
    QVERIFY2(counts, qPrintable(error));
    const CompanionGate::Octets first = counts->value(HotspotLab::phoneAddress(0));
    QVERIFY(first.down >= kQuarter);

    // Past the kernel's time-out: the phone is still in, and its counts went on from where they were.
    for (int i = 0; i < 6; ++i) {
        QTest::qWait(1000);
        QVERIFY(gate.read(&error));
    }
    QCOMPARE(m_lab->fetch(0, kQuarter), kQuarter);
    counts = gate.read(&error);
    QVERIFY2(counts, qPrintable(error));
    const CompanionGate::Octets second = counts->value(HotspotLab::phoneAddress(0));
    QVERIFY2(second.down >= first.down + kQuarter,
        qPrintable(QStringLiteral("%1 then %2").arg(first.down).arg(second.down)));
    QVERIFY(second.up > first.up);
    QVERIFY(gate.close(&error));
}

void TestCompaniondNetns::withoutNetAdminItSaysSo()
{
    // A folder the unprivileged user can make its state folder in.
    QTemporaryDir open;
    QVERIFY(QFile::setPermissions(open.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
            | QFileDevice::WriteOther | QFileDevice::ExeOther));
    const QStringList asNobody { QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
        QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"), kCompanion, QStringLiteral("--hotspot-if"),
        QString::fromLatin1(HotspotLab::kHotspot), QStringLiteral("--uplink"), QString::fromLatin1(HotspotLab::kUplink),
        QStringLiteral("--state-dir"), open.filePath(QStringLiteral("state")) };
    QString output;
    QVERIFY(!HotspotLab::inNamespace(m_lab->pc(), asNobody, &output));
    QVERIFY2(output.contains(QStringLiteral("needs CAP_NET_ADMIN")), qPrintable(output));
    QVERIFY(!HotspotLab::tables(m_lab->pc()).contains(QStringLiteral("inet kelvara")));

    // --no-gate: the protocol alone, without privileges and without a table.
    QProcess trial;
    trial.setProcessChannelMode(QProcess::MergedChannels);
    testsupport::tieToTest(trial);
    trial.start(QStringLiteral("ip"),
        QStringList { QStringLiteral("netns"), QStringLiteral("exec"), m_lab->pc() } + asNobody
            + QStringList { QStringLiteral("--no-gate") });
    QByteArray said;
    QTRY_VERIFY2((said += trial.readAll()).contains("listening 10.77.0.1:3000"), said.constData());
    QVERIFY(!HotspotLab::tables(m_lab->pc()).contains(QStringLiteral("inet kelvara")));
    // The state folder it made is its user's alone.
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(open.filePath(QStringLiteral("state"))).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QCOMPARE(st.st_uid, uid_t(65534));
    trial.kill();
    trial.waitForFinished();
}

QTEST_GUILESS_MAIN(TestCompaniondNetns)
#include "tst_companiond_netns.moc"
