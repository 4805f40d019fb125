// A peer or other child a test starts dies with the test, also when the test is killed outright
// (a time-out or a crash) and gets no chance to stop it.

#include "common/CompanionPeer.h"
#include "common/PortalPeer.h"
#include "common/TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr const char *kHoldArg = "--hold";

// Child side: starts one child of the given kind, prints its process id, and waits to be killed.
int hold(int argc, char **argv, const QString &kind)
{
    QCoreApplication app(argc, argv);
    CompanionPeer companion;
    PortalPeer portal;
    QProcess plain;
    qint64 pid = 0;
    if (kind == QLatin1String("companion") && companion.start()) {
        pid = companion.processId();
    } else if (kind == QLatin1String("portal") && portal.start()) {
        pid = portal.processId();
    } else if (kind == QLatin1String("plain")) {
        testsupport::tieToTest(plain);
        plain.start(QStringLiteral("sleep"), { QStringLiteral("600") });
        if (plain.waitForStarted(10000))
            pid = plain.processId();
    }
    std::printf("child %lld\n", static_cast<long long>(pid));
    std::fflush(stdout);
    if (pid == 0)
        return 1;
    for (;;)
        ::pause();
}

// Gone, or dead and waiting for its new parent to collect it.
bool isGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

} // namespace

class TestTestSupportPeers : public QObject
{
    Q_OBJECT

private slots:
    void childDiesWithKilledTest_data();
    void childDiesWithKilledTest();
};

void TestTestSupportPeers::childDiesWithKilledTest_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("companion peer") << QStringLiteral("companion");
    QTest::newRow("portal peer") << QStringLiteral("portal");
    QTest::newRow("other tied child") << QStringLiteral("plain");
}

void TestTestSupportPeers::childDiesWithKilledTest()
{
    QFETCH(QString, kind);
    // A stand-in for a test: this program again, holding a child.
    QProcess test;
    testsupport::tieToTest(test);
    test.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    test.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(kHoldArg), kind });
    QVERIFY(test.waitForStarted(10000));
    while (!test.canReadLine())
        QVERIFY2(test.waitForReadyRead(30000), "the stand-in printed no child");
    const QByteArray line = test.readLine().trimmed();
    QVERIFY2(line.startsWith("child "), line.constData());
    const qint64 child = line.mid(6).toLongLong();
    QVERIFY2(child > 0, "the stand-in could not start its child");
    QVERIFY(!isGone(child));

    ::kill(static_cast<pid_t>(test.processId()), SIGKILL);
    QVERIFY(test.waitForFinished(10000));
    QCOMPARE(test.exitStatus(), QProcess::CrashExit);
    QTRY_VERIFY_WITH_TIMEOUT(isGone(child), 10000);
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], kHoldArg) == 0)
        return hold(argc, argv, QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestTestSupportPeers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_testsupport_peers.moc"
