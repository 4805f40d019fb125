// Reachability from the kernel's routing state: the outgoing interface of a route, the Wi-Fi versus
// other-interface rule, the watcher's first determination and the test override.

#include "common/TestSupport.h"
#include "platform/core/AppConfig.h"
#include "platform/core/Reachability.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

using Status = Reachability::Status;
Q_DECLARE_METATYPE(Reachability::Status)

class TestPortalReachability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void outgoingInterface_data();
    void outgoingInterface();
    void statusForHost_data();
    void statusForHost();
    void watcherStartsUnknownThenDetermines();
    void overrideWinsForWatchers();
    void watcherFollowsRouteChanges();
};

namespace {

constexpr const char *kNetnsChild = "KELVARA_TEST_NETNS_CHILD";

bool bringLoopbackUp()
{
    // SIOCSIFFLAGS rather than a tool: nothing to install.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

void TestPortalReachability::init()
{
    AppConfig::instance().reset();
    Reachability::setOverrideForTests(std::nullopt);
}

void TestPortalReachability::cleanup()
{
    Reachability::setOverrideForTests(std::nullopt);
}

void TestPortalReachability::outgoingInterface_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("interface");
    QTest::newRow("loopback") << "127.0.0.1"
                              << "lo";
    QTest::newRow("loopback net") << "127.8.9.10"
                                  << "lo";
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
}

void TestPortalReachability::statusForHost()
{
    QFETCH(QString, wifiInterface);
    QFETCH(QString, host);
    QFETCH(Status, status);
    if (host.contains(u':') && Reachability::outgoingInterface(host).isEmpty())
        QSKIP("no IPv6 loopback route here");
    QVERIFY(AppConfig::instance().set("device/wifiInterface", wifiInterface));
    QCOMPARE(Reachability::statusForHost(host), status);
}

void TestPortalReachability::watcherStartsUnknownThenDetermines()
{
    QVERIFY(AppConfig::instance().set("device/wifiInterface", "lo"));
    Reachability watcher(QStringLiteral("127.0.0.1"));
    QSignalSpy changed(&watcher, &Reachability::statusChanged);
    QCOMPARE(watcher.status(), Status::Unknown); // the first answer arrives on the event loop
    QTRY_COMPARE(watcher.status(), Status::ReachableViaWiFi);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).value<Status>(), Status::ReachableViaWiFi);
}

void TestPortalReachability::overrideWinsForWatchers()
{
    Reachability watcher(QStringLiteral("127.0.0.1"));
    Reachability::setOverrideForTests(Status::NotReachable);
    QCOMPARE(watcher.status(), Status::NotReachable);
    QCOMPARE(Reachability::statusForHost(QStringLiteral("127.0.0.1")), Status::NotReachable);
    Reachability::setOverrideForTests(std::nullopt);
    QTRY_VERIFY(watcher.status() != Status::Unknown);
}

void TestPortalReachability::watcherFollowsRouteChanges()
{
    if (!qEnvironmentVariableIsSet(kNetnsChild)) {
        // Run this test again inside a network namespace of its own, where only a downed "lo" exists.
        const QString unshare = QStandardPaths::findExecutable("unshare");
        if (unshare.isEmpty() || QProcess::execute(unshare, { "-rn", "true" }) != 0)
            QSKIP("cannot create a network namespace here");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kNetnsChild, "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        testsupport::tieToTest(child);
        child.start(unshare, { "-rn", QCoreApplication::applicationFilePath(), "watcherFollowsRouteChanges" });
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("PASS   : TestPortalReachability::watcherFollowsRouteChanges()"), output.constData());
        return;
    }

    QVERIFY(AppConfig::instance().set("device/wifiInterface", "lo"));
    QCOMPARE(Reachability::statusForHost("127.0.0.1"), Status::NotReachable); // lo is down: no route
    Reachability watcher(QStringLiteral("127.0.0.1"));
    QSignalSpy changed(&watcher, &Reachability::statusChanged);
    QTRY_COMPARE(watcher.status(), Status::NotReachable);

    // Bringing lo up adds its local routes; the watcher hears of it without being asked.
    QVERIFY(bringLoopbackUp());
    QTRY_COMPARE(watcher.status(), Status::ReachableViaWiFi);
    QCOMPARE(changed.size(), 2);
}

QTEST_GUILESS_MAIN(TestPortalReachability)
#include "tst_portal_reachability.moc"
