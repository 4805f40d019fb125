// Reachability from the kernel's routing state: the outgoing interface of a route, the Wi-Fi versus
// other-interface rule, names looked up without the global thread pool, the watcher's first
// determination, and the service that tests replace.

#include "common/FixedReachability.h"
#include "common/TestSupport.h"
#include "platform/core/AppConfig.h"
#include "platform/core/Reachability.h"
#include "platform/core/ReachabilityService.h"

#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

using Status = Reachability::Status;
// Lets a Status travel inside a QVariant, which the data column of statusForHost_data() and the
// recorded signal arguments read by value<Status>() both need.
Q_DECLARE_METATYPE(Reachability::Status)

class TestPortalReachability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() before and cleanup() after each test function, and for data-driven ones
    // around each row, so no row sees the settings of the one before.
    void init();
    void cleanup();
    void outgoingInterface_data();
    void outgoingInterface();
    void statusForHost_data();
    void statusForHost();
    void answersWhileGlobalPoolIsBusy();
    void watcherStartsUnknownThenDetermines();
    void installedServiceAnswers();
    void watcherFollowsRouteChanges();
};

namespace {

// Its presence in the environment, whatever the value, tells watcherFollowsRouteChanges() that it
// is already running in the child process.
constexpr const char *kNetnsChild = "KELVARA_TEST_NETNS_CHILD";

// Needs administrative rights over the current network namespace; a refused ioctl gives false,
// like a socket that cannot be opened.
bool bringLoopbackUp()
{
    // SIOCSIFFLAGS rather than a tool: nothing to install.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    // Zeroed first, so that copying at most IFNAMSIZ - 1 characters leaves the name terminated.
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // SIOCSIFFLAGS replaces the whole flag word, so the current flags are read first and only
    // IFF_UP is added to them.
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return ok;
}

// Asks once and waits for the answer; Unknown if none came.
Status askStatus(const QString &host, int timeoutMs = 10000)
{
    QObject context;
    std::optional<Status> answer;
    Reachability::statusForHost(host, &context, [&](Status status) { answer = status; });
    // Callers expect the answer from the event loop. No caller expects Unknown, so an answer given
    // too early fails their comparison just as a timeout does.
    if (answer)
        return Status::Unknown; // answered before the call returned
    (void)QTest::qWaitFor([&] { return answer.has_value(); }, timeoutMs);
    return answer.value_or(Status::Unknown);
}

} // namespace

void TestPortalReachability::init()
{
    AppConfig::instance().reset();
}

void TestPortalReachability::cleanup()
{
    // Also runs when a failed check has made the test function return early.
    ReachabilityService::setCurrent(nullptr);
}

void TestPortalReachability::outgoingInterface_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("interface");
    QTest::newRow("loopback") << "127.0.0.1"
                              << "lo";
    QTest::newRow("loopback net") << "127.8.9.10"
                                  << "lo";
    // A name is not resolved here: the expected result is an empty string.
    QTest::newRow("not an address") << "portal.example"
                                    << "";
}

void TestPortalReachability::outgoingInterface()
{
    QFETCH(QString, address);
    QFETCH(QString, interface);
    QCOMPARE(Reachability::outgoingInterface(address), interface);
}

void TestPortalReachability::statusForHost_data()
{
    QTest::addColumn<QString>("wifiInterface");
    QTest::addColumn<QString>("host");
    QTest::addColumn<Status>("status");
    QTest::newRow("route leaves through the Wi-Fi interface") << "lo"
                                                              << "127.0.0.1" << Status::ReachableViaWiFi;
    QTest::newRow("route leaves through another interface") << "kvtest-wlan0"
                                                            << "127.0.0.1" << Status::ReachableViaWWAN;
    QTest::newRow("IPv6 loopback on Wi-Fi") << "lo"
                                            << "::1" << Status::ReachableViaWiFi;
    // Looked up in the hosts file, no DNS.
    QTest::newRow("name of the loopback") << "lo"
                                          << "localhost" << Status::ReachableViaWiFi;
    QTest::newRow("name through another interface") << "kvtest-wlan0"
                                                    << "localhost" << Status::ReachableViaWWAN;
    QTest::newRow("no host") << "lo"
                             << "" << Status::NotReachable;
}

void TestPortalReachability::statusForHost()
{
    QFETCH(QString, wifiInterface);
    QFETCH(QString, host);
    QFETCH(Status, status);
    // Only the "::1" row contains a colon. Hosts without IPv6 on loopback have no route for it, so
    // that row is skipped rather than failed.
    if (host.contains(u':') && Reachability::outgoingInterface(host).isEmpty())
        QSKIP("no IPv6 loopback route here");
    QVERIFY(AppConfig::instance().set("device/wifiInterface", wifiInterface));
    QCOMPARE(askStatus(host), status);
}

void TestPortalReachability::answersWhileGlobalPoolIsBusy()
{
    // Every thread of the global pool held: a name look-up that needed one would never end.
    QThreadPool *pool = QThreadPool::globalInstance();
    // The jobs hold this by reference, so it has to outlive them; waitForDone() below makes sure
    // they have finished before it goes out of scope.
    QSemaphore release;
    const int threads = pool->maxThreadCount();
    // One blocking job per thread: with a maximum of 8, eight jobs wait in acquire() and a ninth
    // would stay queued.
    for (int i = 0; i < threads; ++i)
        pool->start([&release] { release.acquire(); });
    QVERIFY(AppConfig::instance().set("device/wifiInterface", "lo"));
    // Kept in a variable and compared last, because a failing QCOMPARE returns at once and would
    // leave the jobs blocked.
    const Status status = askStatus(QStringLiteral("localhost"), 5000);
    release.release(threads);
    pool->waitForDone();
    QCOMPARE(status, Status::ReachableViaWiFi);
}

void TestPortalReachability::watcherStartsUnknownThenDetermines()
{
    QVERIFY(AppConfig::instance().set("device/wifiInterface", "lo"));
    Reachability watcher(QStringLiteral("127.0.0.1"));
    QSignalSpy changed(&watcher, &Reachability::statusChanged);
    QCOMPARE(watcher.status(), Status::Unknown); // the first answer arrives on the event loop
    QTRY_COMPARE(watcher.status(), Status::ReachableViaWiFi);
    // Going from Unknown to ReachableViaWiFi is one change and must be signalled once.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).value<Status>(), Status::ReachableViaWiFi);
}

void TestPortalReachability::installedServiceAnswers()
{
    QVERIFY(AppConfig::instance().set("device/wifiInterface", "lo"));
    {
        // The settings above would make the real answer ReachableViaWiFi, so NotReachable can only
        // come from this replacement. The inner scope ends its life before the system service is
        // asked.
        FixedReachability fixed(Status::NotReachable);
        QCOMPARE(ReachabilityService::current().watchedStatus(QStringLiteral("127.0.0.1")), Status::NotReachable);
        std::optional<Status> answer;
        QObject context;
        ReachabilityService::current().checkHost(
            QStringLiteral("127.0.0.1"), &context, [&](Status status) { answer = status; });
        // The replacement must also answer later, not inside checkHost(); the QTRY_COMPARE that
        // follows runs the event loop to let it arrive.
        QVERIFY(!answer);
        QTRY_COMPARE(answer, std::optional(Status::NotReachable));
    }
    // Gone again: the system's own service watches the real routing state.
    ReachabilityService &system = ReachabilityService::current();
    QTRY_COMPARE(system.watchedStatus(QStringLiteral("127.0.0.1")), Status::ReachableViaWiFi);
}

void TestPortalReachability::watcherFollowsRouteChanges()
{
    if (!qEnvironmentVariableIsSet(kNetnsChild)) {
        // Run this test again inside a network namespace of its own, where only a downed "lo" exists.
        const QString unshare = QStandardPaths::findExecutable("unshare");
        // A trial run: -n asks for a new network namespace and -r maps the user to root in it.
        // Systems that forbid this skip the test.
        if (unshare.isEmpty() || QProcess::execute(unshare, { "-rn", "true" }) != 0)
            QSKIP("cannot create a network namespace here");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kNetnsChild, "1");
        child.setProcessEnvironment(env);
        // Standard error joins standard output, so the one readAll() below gives the full report
        // for a failure message.
        child.setProcessChannelMode(QProcess::MergedChannels);
        testsupport::tieToTest(child);
        // Naming the function limits the child to this test; it finds the variable set and
        // continues below the if block.
        child.start(unshare, { "-rn", QCoreApplication::applicationFilePath(), "watcherFollowsRouteChanges" });
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitCode() == 0, output.constData());
        // A skipped test also exits with 0, so the exit code alone does not show that the checks
        // ran.
        QVERIFY2(output.contains("PASS   : TestPortalReachability::watcherFollowsRouteChanges()"), output.constData());
        return;
    }

    QVERIFY(AppConfig::instance().set("device/wifiInterface", "lo"));
    QCOMPARE(askStatus("127.0.0.1"), Status::NotReachable); // lo is down: no route
    Reachability watcher(QStringLiteral("127.0.0.1"));
    QSignalSpy changed(&watcher, &Reachability::statusChanged);
    // Wait for this first determination before changing the routes, or the watcher might go
    // straight from Unknown to ReachableViaWiFi and signal only once.
    QTRY_COMPARE(watcher.status(), Status::NotReachable);

    // Bringing lo up adds its local routes; the watcher hears of it without being asked.
    QVERIFY(bringLoopbackUp());
    QTRY_COMPARE(watcher.status(), Status::ReachableViaWiFi);
    // Unknown to NotReachable, then NotReachable to ReachableViaWiFi; further route messages that
    // leave the status alone must not add a signal.
    QCOMPARE(changed.size(), 2);
}

// Creates a QCoreApplication, which supplies the event loop the answers need without requiring a
// display.
QTEST_GUILESS_MAIN(TestPortalReachability)
#include "tst_portal_reachability.moc"
