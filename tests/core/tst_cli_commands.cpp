// kelvara-cli as a user runs it: the real executable against the portal and companion peers on
// 127.0.0.1, its exit statuses, its texts and its JSON.

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/mount.h>
#include <unistd.h>

#include "common/CompanionPeer.h"
#include "common/PortalPeer.h"
#include "common/Sandbox.h"
#include "common/StatisticsFile.h"
#include "common/TestSupport.h"
#include "companion/global_Datas.h"
#include "platform/core/AppConfig.h"
#include "platform/core/UserDefaults.h"

namespace {

// What one run of the tool left behind. exit stays -1 when the process could not be started, and
// is -1 too when a signal ended it, so a comparison with an expected status fails in both cases.
struct Run {
    int exit = -1;
    QString out;
    QString err;
    QList<QJsonObject> json; // every stdout line that is a JSON object
};

QString cliProgram()
{
    return QStringLiteral(KELVARA_BINARY_DIR "/cli/kelvara-cli");
}

// The copy carries along the KELVARA_SANDBOX that a test's Sandbox has set, so the tool works on
// the same store as the test: a test can prepare values in-process, run the tool and read the
// results back.
QProcessEnvironment cliEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No session bus: keychain items go to the sandbox's private file.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // A settings file named in the surrounding environment must not reach the tool; the tests name
    // theirs with --settings.
    env.remove(QStringLiteral("KELVARA_SETTINGS"));
    return env;
}

// Reads what is still unread once the process has ended. Output a caller took out of the process
// earlier is missing from both out and json, and the caller has to add it itself, as
// runStayUntilSignal does.
void collect(QProcess &p, Run *run)
{
    run->exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run->out = QString::fromUtf8(p.readAllStandardOutput());
    run->err = QString::fromUtf8(p.readAllStandardError());
    for (const QString &line : run->out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8());
        if (doc.isObject())
            run->json << doc.object();
    }
}

// Runs the tool once from start to end with the given standard input. The call blocks the test's
// event loop, so lines a PortalPeer logs meanwhile are collected later, by requests() or
// waitForRequests().
Run runCli(const QStringList &args, const QByteArray &input = {}, int timeoutMs = 60000)
{
    QProcess p;
    p.setProcessEnvironment(cliEnvironment());
    p.start(cliProgram(), args);
    if (!p.waitForStarted())
        return {};
    if (!input.isEmpty())
        p.write(input);
    // Takes effect after the pending input is written and gives the tool an end of file. A command
    // that reads a password or token with no input given thus finds nothing instead of waiting.
    p.closeWriteChannel();
    // A tool that hangs is killed, which collect() reports as exit -1; the second wait lets the
    // process end before its output is read.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    Run run;
    collect(p, &run);
    return run;
}

// A settings file pointing the CLI at the peers; extra lines "group/key=value".
class Settings
{
public:
    // Builds the groups in memory first, so that extra lines can replace defaults before anything
    // is written. A port of 0 means the test has no such peer, and 9 is written instead; the
    // portal and the update service share one port.
    Settings(quint16 portalPort, quint16 companionPort, const QStringList &extra = {})
        : m_portalPort(portalPort)
    {
        QMap<QString, QMap<QString, QString>> groups;
        groups[QStringLiteral("portal")] = { { QStringLiteral("host"), QStringLiteral("127.0.0.1") },
            { QStringLiteral("port"), QString::number(portalPort ? portalPort : 9) } };
        groups[QStringLiteral("update")] = { { QStringLiteral("host"), QStringLiteral("127.0.0.1") },
            { QStringLiteral("port"), QString::number(portalPort ? portalPort : 9) } };
        groups[QStringLiteral("probe")] = { { QStringLiteral("host"), QStringLiteral("127.0.0.1") } };
        groups[QStringLiteral("companion")] = { { QStringLiteral("host"), QStringLiteral("127.0.0.1") },
            { QStringLiteral("port"), QString::number(companionPort ? companionPort : 9) } };
        groups[QStringLiteral("device")] = { { QStringLiteral("wifiInterface"), QStringLiteral("lo") },
            { QStringLiteral("name"), QStringLiteral("Test Box") } };
        // "device/wifiInterface=kvnone0" replaces the value "lo" in group device, and
        // "companion/host=" leaves an empty host. The value is all that follows the first "="; it
        // is written as it stands, without INI escapes.
        for (const QString &e : extra) {
            const QString key = e.section(QLatin1Char('='), 0, 0);
            groups[key.section(QLatin1Char('/'), 0, 0)][key.section(QLatin1Char('/'), 1)]
                = e.section(QLatin1Char('='), 1);
        }
        // The file lives in m_dir and goes with it, so the Settings object has to outlive the runs
        // that use its path.
        QFile f(m_dir.filePath(QStringLiteral("cli.ini")));
        if (f.open(QIODevice::WriteOnly)) {
            for (auto g = groups.cbegin(); g != groups.cend(); ++g) {
                f.write("[" + g.key().toUtf8() + "]\n");
                for (auto k = g->cbegin(); k != g->cend(); ++k)
                    f.write(k.key().toUtf8() + "=" + k.value().toUtf8() + "\n");
            }
        }
    }
    QString path() const { return m_dir.filePath(QStringLiteral("cli.ini")); }
    // Kept for a test that stops its portal and starts it again on the same port, since PortalPeer
    // forgets the port at the next start().
    quint16 portalPort() const { return m_portalPort; }
    QStringList args() const { return { QStringLiteral("--settings"), path() }; }

private:
    QTemporaryDir m_dir;
    quint16 m_portalPort = 0;
};

// companion login --stay --json until it has printed the given number of ticks, then the signal;
// everything it printed, false when it did not get that far or did not end.
bool runStayUntilSignal(const Settings &settings, int ticks, int signal, Run *run)
{
    // Leaving early by return false is enough to end the tool: the destructor of QProcess kills a
    // child that still runs.
    QProcess p;
    p.setProcessEnvironment(cliEnvironment());
    p.start(cliProgram(),
        settings.args()
            + QStringList { QStringLiteral("--json"), QStringLiteral("companion"), QStringLiteral("login"),
                QStringLiteral("--stay") });
    if (!p.waitForStarted())
        return false;
    QByteArray out;
    QDeadlineTimer deadline(10000);
    // Each pass drains the pipe into out before counting, so ticks split over several reads are
    // found once complete. The deadline covers the login as well as the ticks.
    while ((out += p.readAllStandardOutput()).count("\"tick\"") < ticks) {
        if (deadline.hasExpired() || p.state() != QProcess::Running)
            return false;
        p.waitForReadyRead(100);
    }
    ::kill(pid_t(p.processId()), signal);
    if (!p.waitForFinished(10000))
        return false;
    // run->json gets just the objects printed after the last read of the loop above. The earlier
    // text goes in front of run->out, which makes a line cut between the two reads whole again; a
    // caller that wants all objects parses run->out.
    collect(p, run);
    run->out.prepend(QString::fromUtf8(out));
    return true;
}

// The number the portal peers are told to accept, written out again in their "--account"
// arguments; the two have to agree.
const QString kAccount = QStringLiteral("13300000000");
const QString kPassword = QStringLiteral("secret");

} // namespace

// Qt Test runs the slots in the order declared here and feeds a slot from the function of the same
// name with _data. The tests that touch stored data make a Sandbox first, so no state passes from
// one test or row to the next.
class TestCliCommands : public QObject
{
    Q_OBJECT

private slots:
    void usageErrors_data();
    void usageErrors();
    void invalidSettings_data();
    void invalidSettings();
    void helpPerCommand_data();
    void helpPerCommand();
    void portalCommands_data();
    void portalCommands();
    void portalHostileAnswers_data();
    void portalHostileAnswers();
    void portalSessionAcrossProcesses();
    void portalSessionOnlyAfterAcceptedLogin();
    void portalStatusTimesOut();
    void portalLoginWithSettingsSwapped();
    void stats_data();
    void stats();
    void companionLogin_data();
    void companionLogin();
    void companionStayCountsAndWritesOnSignal_data();
    void companionStayCountsAndWritesOnSignal();
    void companionStayRewritesLineOnTerminal();
    void companionStayNoticesLostLink_data();
    void companionStayNoticesLostLink();
    void companionLoginFromPicture_data();
    void companionLoginFromPicture();
    void companionStayOnFullDisk();
};

// Each row is a command line the tool has to refuse and a part of the message it must give. The
// rows are run twice, in text and with --json.
void TestCliCommands::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    QTest::newRow("no command") << QStringList {} << QStringLiteral("no command");
    QTest::newRow("unknown command") << QStringList { QStringLiteral("connect") }
                                     << QStringLiteral("unknown command \"connect\"");
    QTest::newRow("unknown subcommand") << QStringList { QStringLiteral("portal"), QStringLiteral("open") }
                                        << QStringLiteral("unknown command \"portal open\"");
    QTest::newRow("bare group") << QStringList { QStringLiteral("companion") } << QStringLiteral("needs a subcommand");
    QTest::newRow("unknown option") << QStringList { QStringLiteral("stats"), QStringLiteral("--all") }
                                    << QStringLiteral("unknown option \"--all\"");
    // A flag takes no value, so the whole word "--stay=1" is reported as the unknown option, not
    // "--stay".
    QTest::newRow("flag given a value") << QStringList { QStringLiteral("companion"), QStringLiteral("login"),
        QStringLiteral("--stay=1") } << QStringLiteral("unknown option \"--stay=1\"");
    QTest::newRow("short option") << QStringList { QStringLiteral("stats"), QStringLiteral("-x") }
                                  << QStringLiteral("unknown option \"-x\"");
    QTest::newRow("option of another command") << QStringList { QStringLiteral("portal"), QStringLiteral("status"),
        QStringLiteral("--stay") } << QStringLiteral("unknown option \"--stay\"");
    // Arguments show up in the system's process list, so a secret given there is refused in both
    // spellings, "--password x" and "--password=x"; the token rows below ask the same of --token.
    QTest::newRow("password on the command line") << QStringList { QStringLiteral("portal"), QStringLiteral("login"),
        QStringLiteral("--password"), QStringLiteral("x") }
                                                  << QStringLiteral("never taken from the command line");
    QTest::newRow("password= on the command line") << QStringList { QStringLiteral("portal"), QStringLiteral("login"),
        QStringLiteral("--password=x") } << QStringLiteral("never taken from the command line");
    QTest::newRow("token on the command line") << QStringList { QStringLiteral("companion"), QStringLiteral("login"),
        QStringLiteral("--token"), QStringLiteral("T0K") }
                                               << QStringLiteral("a token is never taken from the command line");
    QTest::newRow("token= on the command line") << QStringList { QStringLiteral("companion"), QStringLiteral("login"),
        QStringLiteral("--stay"), QStringLiteral("--token=T0K") }
                                                << QStringLiteral("a token is never taken from the command line");
    QTest::newRow("token from stdin and picture") << QStringList { QStringLiteral("companion"), QStringLiteral("login"),
        QStringLiteral("--token-stdin"), QStringLiteral("--qr"), QStringLiteral("code.png") }
                                                  << QStringLiteral("not both");
    // usageErrors passes no input, so runCli closes standard input at once and the option reads an
    // end of file.
    QTest::newRow("token-stdin without input") << QStringList { QStringLiteral("companion"), QStringLiteral("login"),
        QStringLiteral("--token-stdin") } << QStringLiteral("--token-stdin found nothing");
    QTest::newRow("qr without a file") << QStringList { QStringLiteral("companion"), QStringLiteral("login"),
        QStringLiteral("--qr") } << QStringLiteral("--qr needs a value");
    QTest::newRow("value missing") << QStringList { QStringLiteral("portal"), QStringLiteral("login"),
        QStringLiteral("--account") }
                                   << QStringLiteral("--account needs a value");
    QTest::newRow("extra word") << QStringList { QStringLiteral("stats"), QStringLiteral("now") }
                                << QStringLiteral("unexpected argument \"now\"");
    QTest::newRow("missing account") << QStringList { QStringLiteral("portal"), QStringLiteral("login") }
                                     << QStringLiteral("no account");
    // The tool's standard input is a pipe here, so it cannot ask at a terminal and has to give up
    // instead of waiting.
    QTest::newRow("no password and no terminal") << QStringList { QStringLiteral("portal"), QStringLiteral("login"),
        QStringLiteral("--account"), kAccount } << QStringLiteral("no password");
    QTest::newRow("auto-relogin maybe") << QStringList { QStringLiteral("portal"), QStringLiteral("auto-relogin"),
        QStringLiteral("maybe") } << QStringLiteral("say on or off");
}

// Refused command lines end with status 2, leave standard output empty and put one line on
// standard error; with --json the same words come in one object. The ports are 0 because none of
// the rows needs a peer.
void TestCliCommands::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    Sandbox sandbox;
    Settings settings(0, 0);
    const Run text = runCli(settings.args() + args);
    QCOMPARE(text.exit, 2);
    QVERIFY(text.out.isEmpty());
    const QStringList lines = text.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(
        lines.first().startsWith(QLatin1String("kelvara-cli: ")) && lines.first().contains(says), qPrintable(text.err));

    // --json comes last here, right behind an option that lacks its value in rows such as "--qr"
    // and "--account". The message must still be "needs a value", so the next option may not be
    // swallowed as that value.
    const Run json = runCli(settings.args() + args + QStringList { QStringLiteral("--json") });
    QCOMPARE(json.exit, 2);
    QCOMPARE(json.json.size(), 1);
    QCOMPARE(json.json.first().value(QStringLiteral("result")).toString(), QStringLiteral("usage"));
    QCOMPARE(json.json.first().value(QStringLiteral("exit")).toInt(), 2);
    QVERIFY(json.json.first().value(QStringLiteral("message")).toString().contains(says));
}

// The content is written to the file byte for byte. Empty content means that no file is made at
// all, which is how the row "missing file" gets its error.
void TestCliCommands::invalidSettings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("says");
    QTest::newRow("port out of range") << QByteArray("[portal]\nport=70000\n") << QStringLiteral("portal/port");
    QTest::newRow("unknown key") << QByteArray("[portal]\ncolour=red\n")
                                 << QStringLiteral("unknown setting portal/colour");
    QTest::newRow("short key") << QByteArray("[login]\nkey=short\n") << QStringLiteral("login/key");
    QTest::newRow("missing file") << QByteArray() << QStringLiteral("does not exist");
    // Decoded, this value recursed until the stack ran out: the process died without a word.
    QTest::newRow("list nested 35,000 deep") << "[device]\nname=" + testsupport::nestedVariantValue(35000) + "\n"
                                             << QStringLiteral("device/name must be a plain value");
    // A port stored in typed form is refused for its form, with a message other than the one for a
    // port out of range.
    QTest::newRow("typed port") << QByteArray("[portal]\nport=@Variant(\\0\\0\\0\\x2\\0\\0\\x1\\xbb)\n")
                                << QStringLiteral("portal/port must be a plain value");
}

void TestCliCommands::invalidSettings()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, says);
    Sandbox sandbox;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.ini"));
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The same bad file has to stop commands of three kinds, the long-running --stay included,
    // with status 6 and one line that holds the expected words.
    for (const QStringList &command :
        { QStringList { QStringLiteral("stats") }, QStringList { QStringLiteral("portal"), QStringLiteral("status") },
            QStringList { QStringLiteral("companion"), QStringLiteral("login"), QStringLiteral("--stay") } }) {
        const Run run = runCli(QStringList { QStringLiteral("--settings"), path } + command);
        QCOMPARE(run.exit, 6);
        const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(says), qPrintable(run.err));
    }
    // Here --json stands in front of --settings and the command; the error about the file has to
    // come out as JSON all the same.
    const Run json
        = runCli(QStringList { QStringLiteral("--json"), QStringLiteral("--settings"), path, QStringLiteral("stats") });
    QCOMPARE(json.exit, 6);
    QCOMPARE(json.json.size(), 1);
    QCOMPARE(json.json.first().value(QStringLiteral("result")).toString(), QStringLiteral("invalid-settings"));
}

void TestCliCommands::helpPerCommand_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("usage");
    QTest::newRow("program") << QStringList {} << QStringLiteral("Usage: kelvara-cli COMMAND");
    QTest::newRow("companion login") << QStringList { QStringLiteral("companion"), QStringLiteral("login") }
                                     << QStringLiteral("companion login [--token-stdin | --qr FILE] [--stay]");
    QTest::newRow("companion logout") << QStringList { QStringLiteral("companion"), QStringLiteral("logout") }
                                      << QStringLiteral("companion logout");
    QTest::newRow("portal status") << QStringList { QStringLiteral("portal"), QStringLiteral("status") }
                                   << QStringLiteral("portal status");
    QTest::newRow("portal login") << QStringList { QStringLiteral("portal"), QStringLiteral("login") }
                                  << QStringLiteral("portal login [--account N] [--password-stdin]");
    QTest::newRow("portal logout") << QStringList { QStringLiteral("portal"), QStringLiteral("logout") }
                                   << QStringLiteral("portal logout");
    QTest::newRow("portal check") << QStringList { QStringLiteral("portal"), QStringLiteral("check") }
                                  << QStringLiteral("portal check");
    QTest::newRow("update") << QStringList { QStringLiteral("update") } << QStringLiteral("kelvara-cli update");
    QTest::newRow("stats") << QStringList { QStringLiteral("stats") } << QStringLiteral("kelvara-cli stats");
}

// Checks the help texts and holds them against the manual page of the source tree, so a status
// added to one of the two without the other makes this test fail.
void TestCliCommands::helpPerCommand()
{
    QFETCH(QStringList, command);
    QFETCH(QString, usage);
    // Help needs no valid settings.
    const Run run = runCli(command
        + QStringList { QStringLiteral("--help"), QStringLiteral("--settings"), QStringLiteral("/nonexistent.ini") });
    QCOMPARE(run.exit, 0);
    QVERIFY2(run.out.contains(usage), qPrintable(run.out));
    QVERIFY(run.out.contains(QLatin1String("Exit status")));
    QVERIFY(run.err.isEmpty());

    // Every status of the manual page's table is in the help, and nothing beyond them.
    QFile page(QStringLiteral(KELVARA_SOURCE_DIR "/cli/kelvara-cli.1"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString man = QString::fromUtf8(page.readAll());
    const qsizetype table = man.indexOf(QLatin1String(".SH EXIT STATUS"));
    QVERIFY(table >= 0);
    QStringList manStatuses;
    const QStringList rows = man.mid(table, man.indexOf(QLatin1String(".TE"), table) - table).split(QLatin1Char('\n'));
    // A row counts when the text before its first tab is a number. The test for the tab is needed
    // because section() returns the whole line when there is none.
    for (const QString &row : rows) {
        const QString first = row.section(QLatin1Char('\t'), 0, 0);
        bool number = false;
        first.toInt(&number);
        if (number && row.contains(QLatin1Char('\t')))
            manStatuses << first;
    }
    // simplified() joins wrapped lines with single spaces, so a status that starts a new line
    // after a comma is found too. "Exit status: 0 done, 2 usage" gives 0 and 2: a number counts
    // after ": " or ", " and before a space.
    const QString help = run.out.mid(run.out.indexOf(QLatin1String("Exit status"))).simplified();
    QStringList helpStatuses;
    static const QRegularExpression status(QStringLiteral("(?:^|[:,] )(\\d+) "));
    for (auto m = status.globalMatch(help); m.hasNext();)
        helpStatuses << m.next().captured(1);
    QCOMPARE(helpStatuses, manStatuses);
}

// Rows give the portal's state, the command and its input, and the outcome expected in both output
// forms. exit, result and code are kept apart because one exit status covers several portal codes:
// 401 and 409 both end in 3 with "refused".
void TestCliCommands::portalCommands_data()
{
    QTest::addColumn<QStringList>("peerArgs"); // empty list with peerUp false: nothing listens
    QTest::addColumn<bool>("peerUp");
    QTest::addColumn<QStringList>("extraSettings");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("code"); // -1: no code field
    // Searched for on standard output when exit is 0 and on standard error otherwise, and compared
    // in full in the JSON; an empty text skips both checks.
    QTest::addColumn<QString>("message");

    const QStringList account { QStringLiteral("--account"), QStringLiteral("13300000000:secret") };
    const QStringList login { QStringLiteral("portal"), QStringLiteral("login"), QStringLiteral("--account"), kAccount,
        QStringLiteral("--password-stdin") };
    const QStringList status { QStringLiteral("portal"), QStringLiteral("status") };
    const QStringList check { QStringLiteral("portal"), QStringLiteral("check") };
    const QStringList update { QStringLiteral("update") };
    const QStringList noWifi { QStringLiteral("device/wifiInterface=kvnone0") };

    QTest::newRow("login accepted") << account << true << QStringList {} << login << QByteArray("secret\n") << 0 << "ok"
                                    << 200 << QStringLiteral("登陆成功");
    QTest::newRow("login wrong password") << account << true << QStringList {} << login << QByteArray("wrong\n") << 3
                                          << "refused" << 401 << QStringLiteral("账号或密码错误");
    QTest::newRow("login refused by code")
        << account + QStringList { QStringLiteral("--login-code"), QStringLiteral("409") } << true << QStringList {}
        << login << QByteArray("secret\n") << 3 << "refused" << 409 << QStringLiteral("该账号已在其他设备上登录");
    // The number starts with 130 where the accepted one starts with 133. The expected result is
    // "usage", not "refused": the tool turns the number down itself, with no code from the portal.
    QTest::newRow("login account prefix")
        << account << true << QStringList {}
        << QStringList { QStringLiteral("portal"), QStringLiteral("login"), QStringLiteral("--account"),
               QStringLiteral("13000000000"), QStringLiteral("--password-stdin") }
        << QByteArray("secret\n") << 2 << "usage" << -1 << QStringLiteral("密码账号不正确");
    QTest::newRow("login blank password") << account << true << QStringList {} << login << QByteArray("  \t\n") << 2
                                          << "usage" << -1 << QStringLiteral("密码账号不正确");
    QTest::newRow("login no wifi address") << account << true << noWifi << login << QByteArray("secret\n") << 5
                                           << "no-network" << -1 << QStringLiteral("用户ip地址获取中，请稍后再试！");
    QTest::newRow("login portal not listening")
        << QStringList {} << false << QStringList {} << login << QByteArray("secret\n") << 5 << "no-network" << 7
        << QStringLiteral("登录失败，请稍后重试");
    // A portal that answers badly is a failure with status 1, unlike the row before, where nothing
    // answers and the status is 5. The user reads the same message in both; code tells them apart.
    QTest::newRow("login answer cut off")
        << account + QStringList { QStringLiteral("--malformed"), QStringLiteral("login.do") } << true << QStringList {}
        << login << QByteArray("secret\n") << 1 << "failed" << 4 << QStringLiteral("登录失败，请稍后重试");
    // Nobody is logged in, yet the status is 0: the question was answered, and "not online" is an
    // answer.
    QTest::newRow("status") << account << true << QStringList {} << status << QByteArray() << 0 << "ok" << 100
                            << QStringLiteral("未联网");
    QTest::newRow("status not listening") << QStringList {} << false << QStringList {} << status << QByteArray() << 5
                                          << "no-network" << 7 << QStringLiteral("无法连接服务器");
    QTest::newRow("status no wifi address") << account << true << noWifi << status << QByteArray() << 5 << "no-network"
                                            << -1 << QStringLiteral("用户ip地址获取中，请稍后再试！");
    // -2 asks that a code be present without saying which, and the empty message leaves the text
    // open.
    QTest::newRow("status server error") << account
            + QStringList { QStringLiteral("--status500"), QStringLiteral("showlogin.do") }
                                         << true << QStringList {} << status << QByteArray() << 1 << "failed" << -2
                                         << QString();
    QTest::newRow("logout without login")
        << account << true << QStringList {} << QStringList { QStringLiteral("portal"), QStringLiteral("logout") }
        << QByteArray() << 1 << "failed" << -1 << QStringLiteral("未登录，无需退出");
    // No portal listens in this row or the next; they differ in the Wi-Fi interface alone, which
    // decides the outcome.
    QTest::newRow("check over wifi") << QStringList {} << false << QStringList {} << check << QByteArray() << 0 << "ok"
                                     << -1 << QStringLiteral("网络连接正常");
    QTest::newRow("check not over wifi") << QStringList {} << false << noWifi << check << QByteArray() << 5
                                         << "no-network" << -1 << QStringLiteral("亲！你网络有问题");
    QTest::newRow("update none") << QStringList {} << true << QStringList {} << update << QByteArray() << 0 << "ok"
                                 << -1 << QStringLiteral("已是最新版本");
    // The expected message is the text given with --update-content behind a fixed heading;
    // --need-update 1 is what makes the peer offer it.
    QTest::newRow("update offered") << QStringList { QStringLiteral("--need-update"), QStringLiteral("1"),
        QStringLiteral("--update-content"), QStringLiteral("新版本 2.0"), QStringLiteral("--update-url"),
        QStringLiteral("http://127.0.0.1/k.apk") }
                                    << true << QStringList {} << update << QByteArray() << 0 << "ok" << -1
                                    << QStringLiteral("更新提示：新版本 2.0");
    QTest::newRow("update not listening") << QStringList {} << false << QStringList {} << update << QByteArray() << 5
                                          << "no-network" << 7 << QStringLiteral("无法连接服务器");
}

// Runs each row twice in one sandbox, first as text and then as JSON, so the second run meets
// whatever the first one stored: in "login accepted" it is a login on top of a session that exists
// already.
void TestCliCommands::portalCommands()
{
    QFETCH(QStringList, peerArgs);
    QFETCH(bool, peerUp);
    QFETCH(QStringList, extraSettings);
    QFETCH(QStringList, command);
    QFETCH(QByteArray, input);
    QFETCH(int, exit);
    QFETCH(QString, result);
    QFETCH(int, code);
    QFETCH(QString, message);

    Sandbox sandbox;
    PortalPeer peer;
    if (peerUp)
        QVERIFY2(peer.start(peerArgs), qPrintable(peer.errorString()));
    // A port nothing listens on: the peer's, once it has gone.
    quint16 port = peer.port();
    // Starting a second peer and letting it go at the end of this block gives a port that was free
    // a moment ago. Leaving port at 0 would make Settings write 9 instead.
    if (!peerUp) {
        PortalPeer gone;
        QVERIFY(gone.start());
        port = gone.port();
    }
    Settings settings(port, 0, extraSettings);

    const Run text = runCli(settings.args() + command, input);
    QCOMPARE(text.exit, exit);
    if (!message.isEmpty())
        QVERIFY2((exit == 0 ? text.out : text.err).contains(message), qPrintable(text.out + text.err));
    if (exit == 0)
        QVERIFY2(!text.out.isEmpty(), "a result is printed");

    const Run json = runCli(settings.args() + command + QStringList { QStringLiteral("--json") }, input);
    QCOMPARE(json.exit, exit);
    QVERIFY(!json.json.isEmpty());
    const QJsonObject last = json.json.last();
    // The name is one word for "update" and two for the rest, "portal login" for example; the
    // options behind it do not belong to it.
    QCOMPARE(last.value(QStringLiteral("command")).toString(),
        command.mid(0, command.first() == QLatin1String("update") ? 1 : 2).join(u' '));
    QCOMPARE(last.value(QStringLiteral("result")).toString(), result);
    QCOMPARE(last.value(QStringLiteral("exit")).toInt(), exit);
    // -1 leaves the field unchecked, while -2 asks just for its presence.
    if (code >= 0)
        QCOMPARE(last.value(QStringLiteral("code")).toInt(), code);
    else if (code == -2)
        QVERIFY(last.contains(QStringLiteral("code")));
    if (!message.isEmpty())
        QCOMPARE(last.value(QStringLiteral("message")).toString(), message);
}

// Each row makes the peer answer one page in a way a sound portal would not, and expects the tool
// to end by itself with status 1 and a text of its own.
void TestCliCommands::portalHostileAnswers_data()
{
    QTest::addColumn<QStringList>("peerArgs");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("detail"); // the request layer's text, in "message" or "detail"

    const QStringList status { QStringLiteral("portal"), QStringLiteral("status") };
    const QStringList login { QStringLiteral("portal"), QStringLiteral("login"), QStringLiteral("--account"), kAccount,
        QStringLiteral("--password-stdin") };
    const QString tooLarge = QStringLiteral("服务器应答过大");
    // The same endless body in three chunk sizes: the limit has to hold whether the data comes in
    // many small pieces or in 1 MiB ones.
    for (const char *chunk : { "4096", "65536", "1048576" }) {
        QTest::addRow("endless chunked body, %s-byte chunks", chunk) << QStringList { QStringLiteral("--endless-body"),
            QStringLiteral("showlogin.do"), QStringLiteral("--chunk-bytes"), QString::fromLatin1(chunk) }
                                                                     << status << 1 << tooLarge;
    }
    QTest::newRow("endless headers") << QStringList { QStringLiteral("--endless-headers"),
        QStringLiteral("showlogin.do") }
                                     << status << 1 << tooLarge;
    QTest::newRow("HTML page") << QStringList { QStringLiteral("--html"), QStringLiteral("showlogin.do") } << status
                               << 1 << QStringLiteral("解析XML错误");
    QTest::newRow("HTML page at login") << QStringList { QStringLiteral("--html"), QStringLiteral("login.do") } << login
                                        << 1 << QStringLiteral("解析XML错误");
    // Nested XML entities that grow exponentially when expanded; the parser has to give up with an
    // error instead of building the text.
    QTest::newRow("billion laughs") << QStringList { QStringLiteral("--laughs"), QStringLiteral("showlogin.do") }
                                    << status << 1 << QStringLiteral("解析XML错误");
    QTest::newRow("redirect") << QStringList { QStringLiteral("--redirect"),
        QStringLiteral("showlogin.do=http://127.0.0.1:9/x") }
                              << status << 1 << QStringLiteral("服务器应答错误（HTTP 307）");
    QTest::newRow("connection reset") << QStringList { QStringLiteral("--reset"), QStringLiteral("showlogin.do") }
                                      << status << 1 << QStringLiteral("服务器应答无效");
    QTest::newRow("not HTTP") << QStringList { QStringLiteral("--not-http"), QStringLiteral("showlogin.do") } << status
                              << 1 << QStringLiteral("服务器应答无效");
}

void TestCliCommands::portalHostileAnswers()
{
    QFETCH(QStringList, peerArgs);
    QFETCH(QStringList, command);
    QFETCH(int, exit);
    QFETCH(QString, detail);

    Sandbox sandbox;
    PortalPeer peer;
    QVERIFY2(peer.start(peerArgs + QStringList { QStringLiteral("--account"), QStringLiteral("13300000000:secret") }),
        qPrintable(peer.errorString()));
    Settings settings(peer.port(), 0);
    const Run run = runCli(settings.args() + QStringList { QStringLiteral("--json") } + command, "secret\n");
    QCOMPARE(run.exit, exit);
    QVERIFY2(!run.json.isEmpty(), qPrintable(run.out + run.err));
    const QJsonObject last = run.json.last();
    QCOMPARE(last.value(QStringLiteral("result")).toString(), QStringLiteral("failed"));
    // The text stands in "detail" when the object has one, otherwise in "message": the inner value
    // is the default that the outer toString() falls back on.
    const QString shown
        = last.value(QStringLiteral("detail")).toString(last.value(QStringLiteral("message")).toString());
    QCOMPARE(shown, detail);
    // Nothing of the transport's own English reaches the user.
    QVERIFY2(
        !run.err.contains(QStringLiteral("curl")) && !run.err.contains(QStringLiteral("HTTP/")), qPrintable(run.err));
}

// The tool keeps no process between commands, so a session has to live in the store. This test
// follows one session through five processes: login, status, a second login, logout and status
// again, all on one sandbox.
void TestCliCommands::portalSessionAcrossProcesses()
{
    Sandbox sandbox;
    PortalPeer peer;
    QVERIFY2(peer.start({ QStringLiteral("--account"), QStringLiteral("13300000000:secret") }),
        qPrintable(peer.errorString()));
    Settings settings(peer.port(), 0);
    const Run login = runCli(settings.args()
            + QStringList { QStringLiteral("portal"), QStringLiteral("login"), QStringLiteral("--account"), kAccount,
                QStringLiteral("--password-stdin") },
        "secret\n");
    QCOMPARE(login.exit, 0);

    // Another process: the session's start time is kept by status and counts on.
    QTest::qWait(1100);
    const Run status = runCli(
        settings.args() + QStringList { QStringLiteral("--json"), QStringLiteral("portal"), QStringLiteral("status") });
    QCOMPARE(status.exit, 0);
    QCOMPARE(status.json.size(), 1);
    const QJsonObject s = status.json.first();
    QCOMPARE(s.value(QStringLiteral("account")).toString(), kAccount);
    QCOMPARE(s.value(QStringLiteral("ip")).toString(), QStringLiteral("127.0.0.1"));
    QVERIFY(s.value(QStringLiteral("online")).toBool());
    // The wait above was 1.1 seconds, so at least one full second has passed since the login; the
    // message check leaves room up to 9 seconds for a slow machine.
    QVERIFY(s.value(QStringLiteral("onlineSeconds")).toInt() >= 1);
    QVERIFY(s.value(QStringLiteral("message")).toString().startsWith(QStringLiteral("已联网 0:00:0")));

    // The stored account is used when none is given; the password was not remembered.
    const Run again = runCli(settings.args()
            + QStringList { QStringLiteral("portal"), QStringLiteral("login"), QStringLiteral("--password-stdin") },
        "secret\n");
    QCOMPARE(again.exit, 0);
    // The file is read now, while the session is open. The identifier to look for becomes known to
    // the test later, from the logout request, and by then the tool may have rewritten the file.
    QFile storeFile(UserDefaults::standardFilePath());
    QVERIFY(storeFile.open(QIODevice::ReadOnly));
    const QByteArray storedWhileOnline = storeFile.readAll();

    const Run logout = runCli(
        settings.args() + QStringList { QStringLiteral("--json"), QStringLiteral("portal"), QStringLiteral("logout") });
    QCOMPARE(logout.exit, 0);
    QCOMPARE(logout.json.first().value(QStringLiteral("code")).toInt(), 150);
    QCOMPARE(logout.json.first().value(QStringLiteral("message")).toString(), QStringLiteral("已退出登录"));
    // The portal heard the logout for the session of the last login.
    QVERIFY(peer.waitForRequests(1));
    // The peer's log is the independent witness here: its last line must be the logout, and its
    // uuid field is the session identifier the tool sent.
    const QStringList requests = peer.requests();
    QCOMPARE(PortalPeer::target(requests.last()), QStringLiteral("POST /logoff.do"));
    const QString uuid = PortalPeer::fields(requests.last()).value(QStringLiteral("uuid"));
    QVERIFY(!uuid.isEmpty());
    // The session identifier was never in the settings file as it stands.
    QVERIFY(!storedWhileOnline.contains(uuid.toUtf8()));

    const Run after = runCli(
        settings.args() + QStringList { QStringLiteral("--json"), QStringLiteral("portal"), QStringLiteral("status") });
    QCOMPARE(after.exit, 0);
    QCOMPARE(after.json.first().value(QStringLiteral("online")).toBool(), false);
}

// What counts as a session: a refused login leaves none, an accepted one does, and a logout the
// portal did not hear does not end it.
void TestCliCommands::portalSessionOnlyAfterAcceptedLogin()
{
    Sandbox sandbox;
    PortalPeer peer;
    QVERIFY2(peer.start({ QStringLiteral("--account"), QStringLiteral("13300000000:secret") }),
        qPrintable(peer.errorString()));
    Settings settings(peer.port(), 0);
    const QStringList login { QStringLiteral("portal"), QStringLiteral("login"), QStringLiteral("--account"), kAccount,
        QStringLiteral("--password-stdin") };
    const QStringList status { QStringLiteral("--json"), QStringLiteral("portal"), QStringLiteral("status") };
    const QStringList logout { QStringLiteral("--json"), QStringLiteral("portal"), QStringLiteral("logout") };

    // A refused login starts nothing: status and logout agree that nobody is online.
    QCOMPARE(runCli(settings.args() + login, "wrong\n").exit, 3);
    const Run refused = runCli(settings.args() + status);
    QCOMPARE(refused.exit, 0);
    QCOMPARE(refused.json.first().value(QStringLiteral("online")).toBool(), false);
    QCOMPARE(refused.json.first().value(QStringLiteral("message")).toString(), QStringLiteral("未联网"));
    QCOMPARE(runCli(settings.args() + logout).json.first().value(QStringLiteral("message")).toString(),
        QStringLiteral("未登录，无需退出"));

    // Logged in, and then the portal is gone: the logout says it failed and the session stays.
    QCOMPARE(runCli(settings.args() + login, "secret\n").exit, 0);
    // The port stays in settings while nothing listens on it, so the next commands meet a portal
    // that is gone.
    peer.stop();
    const Run down = runCli(settings.args() + logout);
    QCOMPARE(down.exit, 5);
    QCOMPARE(
        down.json.first().value(QStringLiteral("message")).toString(), QStringLiteral("退出失败，您仍处于登录状态"));
    QCOMPARE(down.json.first().value(QStringLiteral("detail")).toString(), QStringLiteral("无法连接服务器"));
    const Run still = runCli(settings.args() + status);
    QCOMPARE(still.exit, 5); // the portal cannot be asked
    // Restarted on the port the settings file already names. This new process knows nothing of the
    // earlier login, so "online" below has to come from the session the tool kept in its store.
    QVERIFY2(peer.start({ QStringLiteral("--port"), QString::number(settings.portalPort()) }),
        qPrintable(peer.errorString()));
    const Run back = runCli(settings.args() + status);
    QCOMPARE(back.exit, 0);
    QCOMPARE(back.json.first().value(QStringLiteral("online")).toBool(), true);
}

// The store file is replaced by a symbolic link while the tool is running. The test then checks
// the link and its target: the target keeps its bytes, no other file appears beside it and the
// link is still in place.
void TestCliCommands::portalLoginWithSettingsSwapped()
{
    Sandbox sandbox;
    PortalPeer peer;
    QVERIFY2(peer.start({ QStringLiteral("--account"), QStringLiteral("13300000000:demo1234") }),
        qPrintable(peer.errorString()));
    Settings settings(peer.port(), 0);
    {
        // The block ends the store object before the tool starts. synchronize() has to create the
        // file, because unlink() further down must succeed on it.
        UserDefaults store(UserDefaults::standardFilePath());
        store.setValue(QStringLiteral("note"), QStringLiteral("kept"));
        QVERIFY(store.synchronize());
    }
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.filePath(QStringLiteral("target"));
    {
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("outside\n");
        QVERIFY(f.setPermissions(
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }

    // The tool waits for the password; meanwhile its settings file becomes a link to the file above.
    QProcess p;
    p.setProcessEnvironment(cliEnvironment());
    p.start(cliProgram(),
        settings.args()
            + QStringList { QStringLiteral("portal"), QStringLiteral("login"), QStringLiteral("--account"), kAccount,
                QStringLiteral("--password-stdin") });
    QVERIFY(p.waitForStarted());
    // Gives the tool time to start and reach its wait for the password, so that the swap falls in
    // the middle of the run and not before it.
    QTest::qWait(500);
    const QByteArray path = QFile::encodeName(UserDefaults::standardFilePath());
    QCOMPARE(::unlink(path.constData()), 0);
    QCOMPARE(::symlink(QFile::encodeName(outside).constData(), path.constData()), 0);
    p.write("demo1234\n");
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));

    QFile f(outside);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("outside\n"));
    // A temporary file written next to the target would show up in this listing, hidden ones
    // included.
    QCOMPARE(QDir(outsideDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("target") });
    QCOMPARE(QFileInfo(UserDefaults::standardFilePath()).symLinkTarget(), outside);
}

// --hang leaves the request unanswered. runCli gets 120 seconds, so that the tool's own time-out
// ends the run with status 4; a kill by runCli would show up as -1.
void TestCliCommands::portalStatusTimesOut()
{
    Sandbox sandbox;
    PortalPeer peer;
    QVERIFY2(peer.start({ QStringLiteral("--hang"), QStringLiteral("showlogin.do") }), qPrintable(peer.errorString()));
    Settings settings(peer.port(), 0);
    const Run run = runCli(
        settings.args() + QStringList { QStringLiteral("--json"), QStringLiteral("portal"), QStringLiteral("status") },
        {}, 120000);
    QCOMPARE(run.exit, 4);
    QCOMPARE(run.json.size(), 1);
    QCOMPARE(run.json.first().value(QStringLiteral("result")).toString(), QStringLiteral("timeout"));
    QCOMPARE(run.json.first().value(QStringLiteral("message")).toString(), QStringLiteral("请求超时"));
}

// Exit 0 goes with text on standard output and exit 1 with text on standard error. 3ull << 29
// bytes is 1610612736, or 1.5 times 2^30, hence "1.50 GB" in the row with stored values.
void TestCliCommands::stats_data()
{
    QTest::addColumn<bool>("makeStore");
    QTest::addColumn<QByteArray>("garbage");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("text");
    QTest::newRow("no file yet") << false << QByteArray() << 0
                                 << QStringLiteral("启动次数：0\n提示次数：0\n共节省：0 B\n");
    QTest::newRow("stored values") << true << QByteArray() << 0
                                   << QStringLiteral("启动次数：7\n提示次数：3\n共节省：1.50 GB\n");
    QTest::newRow("not a database") << false << QByteArray("not a database, just text") << 1
                                    << QStringLiteral("统计文件无法读取\n");
}

void TestCliCommands::stats()
{
    QFETCH(bool, makeStore);
    QFETCH(QByteArray, garbage);
    QFETCH(int, exit);
    QFETCH(QString, text);
    Sandbox sandbox;
    if (makeStore) {
        QVERIFY(testsupport::makeStatisticsFile(3ull << 29, 3));
        QVERIFY(global_Datas::sharedData().updateAppOpenCount(7));
    }
    if (!garbage.isEmpty()) {
        QVERIFY(QDir().mkpath(sandbox.documents()));
        QFile f(sandbox.documents() + QStringLiteral("/zemirowifi.dat"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(garbage);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    Settings settings(0, 0);
    const Run run = runCli(settings.args() + QStringList { QStringLiteral("stats") });
    QCOMPARE(run.exit, exit);
    QCOMPARE(exit == 0 ? run.out : run.err, text);
    // Nothing is counted or created.
    QCOMPARE(QFile::exists(sandbox.documents() + QStringLiteral("/zemirowifi.dat")), makeStore || !garbage.isEmpty());
    if (makeStore) {
        const Run json = runCli(settings.args() + QStringList { QStringLiteral("stats"), QStringLiteral("--json") });
        QCOMPARE(json.json.size(), 1);
        // Still 7 after two runs: asking for the statistics does not count as a start of the app.
        // The last line checks the same in the file itself.
        QCOMPARE(json.json.first().value(QStringLiteral("appOpenCount")).toInt(), 7);
        QCOMPARE(json.json.first().value(QStringLiteral("tipsCount")).toInt(), 3);
        QCOMPARE(json.json.first().value(QStringLiteral("totalOcts")).toDouble(), double(3ull << 29));
        QCOMPARE(global_Datas::sharedData().readAppOpenCount(), 7);
    }
}

// Rows cover the three kinds of outcome: an answer from the companion, no answer, and no network
// to send on. options is what follows "companion login" and decides whether companionLogin pipes
// the token in.
void TestCliCommands::companionLogin_data()
{
    QTest::addColumn<QStringList>("peerArgs");
    QTest::addColumn<QStringList>("extraSettings");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("logged in") << QStringList {} << QStringList {} << QStringList {} << 0 << "ok" << 1
                               << QStringLiteral("连接成功，您的设备已可以上网");
    QTest::newRow("RES 2") << QStringList { QStringLiteral("--res"), QStringLiteral("2") } << QStringList {}
                           << QStringList {} << 3 << "refused" << 2 << QStringLiteral("认证失败，请重试...");
    QTest::newRow("RES 3") << QStringList { QStringLiteral("--res"), QStringLiteral("3") } << QStringList {}
                           << QStringList {} << 3 << "refused" << 3 << QStringLiteral("您的设备被限制访问...");
    // A RES the companion never defined is neither a login nor a refusal (an empty one reads 0).
    for (const char *res : { "7", "-5", "0" })
        QTest::addRow("RES '%s'", res) << QStringList { QStringLiteral("--res"), QString::fromLatin1(res) }
                                       << QStringList {} << QStringList {} << 1 << "failed"
                                       << QString::fromLatin1(res).toInt()
                                       << QStringLiteral("无法识别伴侣的认证结果，请重试...");
    // The "&" in the token checks that it reaches the peer unchanged by the request it travels in.
    QTest::newRow("token accepted") << QStringList { QStringLiteral("--require-token"), QStringLiteral("T0K&EN") }
                                    << QStringList {} << QStringList { QStringLiteral("--token-stdin") } << 0 << "ok"
                                    << 1 << QStringLiteral("连接成功，您的设备已可以上网");
    QTest::newRow("token wrong") << QStringList { QStringLiteral("--require-token"), QStringLiteral("other") }
                                 << QStringList {} << QStringList { QStringLiteral("--token-stdin") } << 3 << "refused"
                                 << 2 << QStringLiteral("认证失败，请重试...");
    // Link and login are two requests, and the code says which of them went unanswered: 1 here for
    // reqLink, 2 in the next row for reqLogin.
    QTest::newRow("link unanswered") << QStringList { QStringLiteral("--drop"), QStringLiteral("reqLink") }
                                     << QStringList {} << QStringList {} << 4 << "timeout" << 1
                                     << QStringLiteral("对不起，连接超时，请确认已连接到 Zemiro WIFI 再重试");
    QTest::newRow("login unanswered") << QStringList { QStringLiteral("--drop"), QStringLiteral("reqLogin") }
                                      << QStringList {} << QStringList {} << 4 << "timeout" << 2
                                      << QStringLiteral("对不起，认证超时，请确认已连接到 Zemiro WIFI 再重试");
    // The Wi-Fi is there but has no default route: no gateway to send to.
    QTest::newRow("no default route")
        << QStringList {} << QStringList { QStringLiteral("companion/host=") } << QStringList {} << 5 << "no-network"
        << -1
        << QStringLiteral("对不起，您的设备还没有连接到 Zemiro WIFI 请先回到系统WIFI设置将您的设备连接到 Zemiro WIFI");
    QTest::newRow("no wifi")
        << QStringList {} << QStringList { QStringLiteral("device/wifiInterface=kvnone0") } << QStringList {} << 5
        << "no-network" << -1
        << QStringLiteral("对不起，您的设备还没有连接到 Zemiro WIFI 请先回到系统WIFI设置将您的设备连接到 Zemiro WIFI");
}

// Logs in and out in two separate processes per row. The companion peer's own log is used to see
// that a login has really arrived.
void TestCliCommands::companionLogin()
{
    QFETCH(QStringList, peerArgs);
    QFETCH(QStringList, extraSettings);
    QFETCH(QStringList, options);
    QFETCH(int, exit);
    QFETCH(QString, result);
    QFETCH(int, code);
    QFETCH(QString, message);
    Sandbox sandbox;
    CompanionPeer peer;
    QVERIFY2(peer.start(peerArgs), qPrintable(peer.errorString()));
    Settings settings(0, peer.port(), extraSettings);
    // The token on standard input, as a user pipes it from a file.
    const QByteArray input
        = options.contains(QStringLiteral("--token-stdin")) ? QByteArrayLiteral("T0K&EN\n") : QByteArray();
    const Run run = runCli(settings.args()
            + QStringList { QStringLiteral("--json"), QStringLiteral("companion"), QStringLiteral("login") } + options,
        input);
    QCOMPARE(run.exit, exit);
    QCOMPARE(run.json.size(), 1);
    const QJsonObject o = run.json.first();
    QCOMPARE(o.value(QStringLiteral("command")).toString(), QStringLiteral("companion login"));
    QCOMPARE(o.value(QStringLiteral("result")).toString(), result);
    QCOMPARE(o.value(QStringLiteral("message")).toString(), message);
    if (code >= 0)
        QCOMPARE(o.value(QStringLiteral("code")).toInt(), code);
    // The peer is another process and may log a moment later, hence the retries. "Test Box" is the
    // device name from Settings.
    if (exit == 0)
        QTRY_VERIFY(
            peer.hasLine({ QStringLiteral("reqLogin"), QStringLiteral("DEV_NAME=Test Box"), QStringLiteral("RES=1") }));

    // The logout does not depend on a login: it succeeds after a refused or unanswered one too. It
    // needs a network, or ends with 5, and an answer to its link request, so the row that drops
    // reqLink ends with 4.
    const Run logout = runCli(settings.args() + QStringList { QStringLiteral("companion"), QStringLiteral("logout") });
    if (exit == 5) {
        QCOMPARE(logout.exit, 5);
    } else if (!peerArgs.contains(QStringLiteral("reqLink"))) {
        QCOMPARE(logout.exit, 0);
        QCOMPARE(logout.out, QStringLiteral("已断开 Zemiro WIFI 连接\n"));
    } else {
        QCOMPARE(logout.exit, 4);
    }
}

// Ctrl-C at a terminal sends SIGINT, a service manager or a plain kill sends SIGTERM; both have to
// end the connection in good order.
void TestCliCommands::companionStayCountsAndWritesOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// A connection held by --stay and ended by a signal, checked first as JSON and then as plain
// lines. The second connection starts from the total the first one stored, so the expected numbers
// of the two halves are linked through ticks.
void TestCliCommands::companionStayCountsAndWritesOnSignal()
{
    QFETCH(int, signal);
    Sandbox sandbox;
    QVERIFY(testsupport::makeStatisticsFile(5000));
    CompanionPeer peer;
    // 1000 and 24 add up to 1024 per poll, so each tick adds exactly 1 KB to the starting total of
    // 5000.
    QVERIFY2(peer.start({ QStringLiteral("--fixed-octs"), QStringLiteral("1000,24") }), qPrintable(peer.errorString()));
    Settings settings(0, peer.port());

    Run run;
    QVERIFY(runStayUntilSignal(settings, 3, signal, &run));
    // The objects in run.json are just those printed at the end; parsing run.out again gives them
    // all, and fails on a line that is not JSON, which collect() would skip.
    run.json.clear();
    for (const QString &line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8());
        QVERIFY2(doc.isObject(), qPrintable(line)); // every line one JSON object
        run.json << doc.object();
    }
    QCOMPARE(run.exit, 0);
    QCOMPARE(
        run.json.first().value(QStringLiteral("message")).toString(), QStringLiteral("连接成功，您的设备已可以上网"));
    int ticks = 0;
    for (const QJsonObject &o : run.json) {
        if (o.value(QStringLiteral("event")).toString() != QLatin1String("tick"))
            continue;
        // The ticks are numbered without gaps: the third one has seconds 3, savedOcts 3072 and
        // totalOcts 8072.
        ++ticks;
        QCOMPARE(o.value(QStringLiteral("seconds")).toInt(), ticks);
        QCOMPARE(o.value(QStringLiteral("connectTime")).toString(), QString::asprintf("00:00:%02d", ticks));
        QCOMPARE(o.value(QStringLiteral("savedOcts")).toDouble(), 1024.0 * ticks);
        QCOMPARE(o.value(QStringLiteral("totalOcts")).toDouble(), 5000.0 + 1024.0 * ticks);
    }
    // Can be more than three, since further ticks may be printed before the signal is handled; the
    // stored total is therefore computed from the ticks counted.
    QVERIFY(ticks >= 3);
    const QJsonObject last = run.json.last();
    QCOMPARE(last.value(QStringLiteral("message")).toString(), QStringLiteral("已断开 Zemiro WIFI 连接"));
    QCOMPARE(last.value(QStringLiteral("exit")).toInt(), 0);
    // Written as the menu's disconnect does: the stored total plus this connection's saving.
    QCOMPARE(global_Datas::sharedData().readTotalOcts(), quint64(5000 + 1024 * ticks));
    QTRY_VERIFY(peer.countLines(QStringLiteral("logged out")) == 1);

    // Without --json, one plain line per tick when the output is not a terminal.
    const Run shortRun = [&] {
        QProcess q;
        q.setProcessEnvironment(cliEnvironment());
        q.start(cliProgram(),
            settings.args()
                + QStringList { QStringLiteral("companion"), QStringLiteral("login"), QStringLiteral("--stay") });
        q.waitForStarted();
        QByteArray seen;
        // Three line ends are the login result and two ticks; the disconnect line that the signal
        // brings makes the fourth line expected below.
        const bool started
            = QTest::qWaitFor([&] { return (seen += q.readAllStandardOutput()).count('\n') >= 3; }, 10000);
        Q_UNUSED(started)
        ::kill(pid_t(q.processId()), signal);
        q.waitForFinished(10000);
        Run r;
        collect(q, &r);
        r.out.prepend(QString::fromUtf8(seen));
        return r;
    }();
    QCOMPARE(shortRun.exit, 0);
    const QStringList lines = shortRun.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines.size() >= 4);
    QCOMPARE(lines.first(), QStringLiteral("连接成功，您的设备已可以上网"));
    // With three ticks before, the store holds 8072; the first tick here makes it 9096, and 9096 /
    // 1024 = 8.88 KB.
    QCOMPARE(lines.at(1),
        QStringLiteral("上网时间 00:00:01  本次节省 1.00 KB  共节省 %1")
            .arg(QStringLiteral("%1 KB").arg((5000.0 + 1024 * ticks + 1024) / 1024.0, 0, 'f', 2)));
    QVERIFY(!shortRun.out.contains(QLatin1Char('\r')));
    QCOMPARE(lines.last(), QStringLiteral("已断开 Zemiro WIFI 连接"));
}

// Gives the tool a pseudo-terminal as standard output, so that it prints as it does for a person
// at a screen, and reads the raw bytes from the master end.
void TestCliCommands::companionStayRewritesLineOnTerminal()
{
    Sandbox sandbox;
    CompanionPeer peer;
    QVERIFY2(peer.start({ QStringLiteral("--fixed-octs"), QStringLiteral("1000,24") }), qPrintable(peer.errorString()));
    Settings settings(0, peer.port());
    int master = -1;
    int slave = -1;
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    QProcess p;
    p.setProcessEnvironment(cliEnvironment());
    // Runs in the child after QProcess has set up its channels, so the slave end replaces the pipe
    // on standard output; input and error output stay with QProcess.
    p.setChildProcessModifier([slave] { ::dup2(slave, STDOUT_FILENO); });
    p.start(cliProgram(),
        settings.args()
            + QStringList { QStringLiteral("companion"), QStringLiteral("login"), QStringLiteral("--stay") });
    QVERIFY(p.waitForStarted());
    ::close(slave);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    QByteArray screen;
    // Adds whatever has arrived to screen and returns the text so far. The master is non-blocking,
    // so read() fails instead of waiting when nothing is there, and the loop ends; the QTRY macros
    // call it again and again.
    auto readScreen = [&] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            screen.append(buffer, n);
        return screen;
    };
    QTRY_VERIFY_WITH_TIMEOUT(readScreen().contains(QStringLiteral("上网时间 00:00:03").toUtf8()), 10000);
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(10000));
    QTRY_VERIFY(readScreen().contains(QStringLiteral("已断开 Zemiro WIFI 连接").toUtf8()));
    ::close(master);
    QCOMPARE(p.exitCode(), 0);
    const QString text = QString::fromUtf8(screen);
    // The ticks share one line: each one goes back to its start and clears it; the result that
    // follows gets a line of its own.
    QVERIFY2(text.contains(QStringLiteral(
                 "\r\x1b[K上网时间 00:00:01  本次节省 1.00 KB  共节省 1.00 KB\r\x1b[K上网时间 00:00:02")),
        qPrintable(text));
    // The "\r" before the line end is the terminal's doing: its output processing turns "\n" into
    // "\r\n".
    QVERIFY2(text.contains(QStringLiteral("KB\r\n已断开 Zemiro WIFI 连接")), qPrintable(text));
}

void TestCliCommands::companionStayNoticesLostLink_data()
{
    QTest::addColumn<QStringList>("peerArgs");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("answered");
    QTest::addColumn<QString>("silence"); // the peer's line for each unanswered poll
    QTest::addColumn<int>("silent"); // such lines in all, the logout sent on the loss included
    QTest::addColumn<bool>("logoutHeard");
    // Logged in, then every traffic query goes unanswered: three polls end in time-out 4. The
    // companion still answers links, so the logout sent on the loss reaches it.
    QTest::newRow("queries unanswered") << QStringList { QStringLiteral("--drop"), QStringLiteral("reqOcts") } << 4 << 0
                                        << QStringLiteral("reqOcts") << 3 << true;
    // Two answered polls, then the companion is gone: three link requests end in time-out 3; the
    // logout's link request goes unanswered too.
    QTest::newRow("companion gone") << QStringList { QStringLiteral("--stop-after-polls"), QStringLiteral("2") } << 3
                                    << 2 << QStringLiteral("silent after") << 4 << false;
}

// No signal is sent: the command has to notice the loss itself, save, log out and end with the
// time-out status.
void TestCliCommands::companionStayNoticesLostLink()
{
    QFETCH(QStringList, peerArgs);
    QFETCH(int, code);
    QFETCH(int, answered);
    QFETCH(QString, silence);
    QFETCH(int, silent);
    QFETCH(bool, logoutHeard);
    Sandbox sandbox;
    CompanionPeer peer;
    QVERIFY2(peer.start(peerArgs + QStringList { QStringLiteral("--fixed-octs"), QStringLiteral("1000,24") }),
        qPrintable(peer.errorString()));
    Settings settings(0, peer.port());
    const Run run = runCli(settings.args()
            + QStringList { QStringLiteral("--json"), QStringLiteral("companion"), QStringLiteral("login"),
                QStringLiteral("--stay") },
        {}, 60000);
    QCOMPARE(run.exit, 4);
    // One tick per second: the answered polls, then the two missed before the third ended it.
    QList<QJsonObject> ticks;
    for (const QJsonObject &o : run.json) {
        if (o.value(QStringLiteral("event")).toString() == QLatin1String("tick"))
            ticks << o;
    }
    // For "companion gone" that is 2 + 2 = 4 ticks, the last one at second 4 with a total of 2048;
    // for "queries unanswered" it is 2 ticks and a total of 0. Missed polls go on counting time
    // but add no traffic.
    QCOMPARE(ticks.size(), answered + 2);
    QCOMPARE(ticks.last().value(QStringLiteral("seconds")).toInt(), answered + 2);
    QCOMPARE(ticks.last().value(QStringLiteral("totalOcts")).toDouble(), 1024.0 * answered);
    const QJsonObject last = run.json.last();
    QCOMPARE(last.value(QStringLiteral("result")).toString(), QStringLiteral("timeout"));
    QCOMPARE(last.value(QStringLiteral("code")).toInt(), code);
    QCOMPARE(last.value(QStringLiteral("message")).toString(),
        QStringLiteral("与 Zemiro WIFI 的连接已断开，本次节省的流量已保存"));
    // The saving is in the store, as at a disconnect.
    QCOMPARE(last.value(QStringLiteral("totalOcts")).toDouble(), 1024.0 * answered);
    QCOMPARE(global_Datas::sharedData().readTotalOcts(), quint64(1024 * answered));
    // The silent lines come from the peer's own log, which may lag behind the tool's end, so the
    // count is retried.
    QTRY_COMPARE(peer.countLines(silence), silent);
    QCOMPARE(peer.hasLine({ QStringLiteral("reqLogout") }), logoutHeard);
}

void TestCliCommands::companionLoginFromPicture_data()
{
    QTest::addColumn<QString>("codeText"); // empty: the file is no picture
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("says");
    QTest::newRow("companion's code") << QStringLiteral("ZemiroToken:kelvara-test") << 0
                                      << QStringLiteral("连接成功，您的设备已可以上网");
    // The scan screen would offer to open it; it logs nobody in.
    QTest::newRow("web address") << QStringLiteral("http://example.com/") << 2
                                 << QStringLiteral("is not a companion's code");
    QTest::newRow("not a picture") << QString() << 2 << QStringLiteral("cannot read the picture");
}

// The peer draws the picture itself, from --qr-png and --qr-text, so it is started before the tool
// reads the file. The row without a code text writes plain text under the same name.
void TestCliCommands::companionLoginFromPicture()
{
    QFETCH(QString, codeText);
    QFETCH(int, exit);
    QFETCH(QString, says);
    Sandbox sandbox;
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("code.png"));
    // The token required is the same in all rows; a login can thus succeed just when the text
    // decoded from the picture reaches the peer.
    QStringList peerArgs { QStringLiteral("--require-token"), QStringLiteral("ZemiroToken:kelvara-test") };
    if (codeText.isEmpty()) {
        QFile f(picture);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("ZemiroToken:kelvara-test\n");
    } else {
        peerArgs << QStringLiteral("--qr-png") << picture << QStringLiteral("--qr-text") << codeText;
    }
    CompanionPeer peer;
    QVERIFY2(peer.start(peerArgs), qPrintable(peer.errorString()));
    Settings settings(0, peer.port());
    const Run run = runCli(settings.args()
        + QStringList { QStringLiteral("--json"), QStringLiteral("companion"), QStringLiteral("login"),
            QStringLiteral("--qr"), picture });
    QCOMPARE(run.exit, exit);
    QCOMPARE(run.json.size(), 1);
    QVERIFY2(run.json.first().value(QStringLiteral("message")).toString().contains(says), qPrintable(run.out));
    // A picture that is refused must not lead to any contact with the companion: not even the
    // first request, reqLink, may be logged.
    if (exit == 0)
        QTRY_VERIFY(peer.hasLine({ QStringLiteral("reqLogin"), QStringLiteral("RES=1") })); // the token it requires
    else
        QVERIFY(!peer.hasLine({ QStringLiteral("reqLink") }));
}

// The statistics file on a small tmpfs that is full: the saving of a --stay connection cannot be
// written, and the command says so instead of "ok".
void TestCliCommands::companionStayOnFullDisk()
{
    if (::geteuid() != 0)
        QSKIP("mounting the small tmpfs of a full disk needs root");
    Sandbox sandbox;
    const QString documents = sandbox.documents();
    // The mount point has to exist, and the statistics file is made after the mount, so that it
    // lies on the small file system.
    QVERIFY(QDir().mkpath(documents));
    if (::mount("kelvara-cli-full", QFile::encodeName(documents).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
            "size=256k,mode=0700")
        != 0)
        QSKIP(qPrintable(
            QStringLiteral("cannot mount a tmpfs here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))));
    // Unmounts on each way out of the function, a failed QVERIFY included. Declared after sandbox,
    // it is destroyed first, so the folder is free again when Sandbox removes it; MNT_DETACH works
    // even while a file on it is still open.
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount { QFile::encodeName(documents) };
    // Made while there is room: the later failure then concerns the update of an existing file and
    // not its creation.
    QVERIFY(testsupport::makeStatisticsFile(5000));
    // Fill what is left.
    {
        QFile filler(documents + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // flush() is needed because QFile buffers writes, and a full disk would go unnoticed until
        // the buffer is written out.
        while (filler.write(block) == block.size() && filler.flush()) { }
    }

    CompanionPeer peer;
    QVERIFY2(peer.start({ QStringLiteral("--fixed-octs"), QStringLiteral("1000,24") }), qPrintable(peer.errorString()));
    Settings settings(0, peer.port());
    Run run;
    // The ticks have to come as usual in spite of the full disk; just the saving at the end fails,
    // and status 7 reports it.
    QVERIFY(runStayUntilSignal(settings, 2, SIGTERM, &run));
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QJsonObject last = QJsonDocument::fromJson(lines.last().toUtf8()).object();
    QCOMPARE(run.exit, 7);
    QCOMPARE(last.value(QStringLiteral("result")).toString(), QStringLiteral("write-failed"));
    QCOMPARE(last.value(QStringLiteral("exit")).toInt(), 7);
    QCOMPARE(last.value(QStringLiteral("message")).toString(),
        QStringLiteral("已断开 Zemiro WIFI 连接，但本次节省的流量未能保存（统计文件无法写入）"));
    // The logout still reached the companion; the file keeps what it held.
    QTRY_VERIFY(peer.countLines(QStringLiteral("logged out")) == 1);
    QCOMPARE(global_Datas::sharedData().readTotalOcts(), quint64(5000));
}

// A QCoreApplication is enough for the peers and processes, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCliCommands)
#include "tst_cli_commands.moc"
