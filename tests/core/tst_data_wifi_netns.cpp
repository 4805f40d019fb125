#include <QtTest>

#include "common/TestSupport.h"
#include "link/WifiManager.h"
#include "platform/core/NetInterfaces.h"
#include "support/SystemUtilities.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

// The Wi-Fi lookups run in a child process inside a network namespace made by the test, with an
// "en0" (one end of a veth pair) and a second interface that has default routes of its own.

namespace {

// init passes this as the first argument of the child and main looks for it there, so both roles
// must use the same constant.
constexpr const char *kProbeArg = "--wifi-probe";

// Child side: one WifiManager for the life of the process; each "lookup" line answers one JSON line.
int runProbe(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Held by pointer so that "fresh" can replace the instance while the process, and whatever it
    // keeps outside the instance, lives on.
    auto manager = std::make_unique<WifiManager>();
    std::string command;
    while (std::getline(std::cin, command)) {
        // "fresh" only swaps the manager and then falls through to the same lookup. Other text,
        // "lookup" included, keeps the current one.
        if (command == "fresh")
            manager = std::make_unique<WifiManager>();
        QJsonObject out;
        // Must be read before getWifiInformation below, which fills these fields. The flag is true
        // only if all five getters return a null QString, not merely an empty one, so it tells an
        // unused manager from one that has already looked.
        out[QStringLiteral("absentBefore")] = manager->wifiGateWay().isNull() && manager->wifiIP().isNull()
            && manager->wifiBroadcastAddress().isNull() && manager->wifiNetMast().isNull()
            && manager->wifiInterface().isNull();
        const QHash<QString, QString> info = manager->getWifiInformation();
        QJsonObject dictionary;
        // Copies whatever keys the lookup returned, so the test can check the key set as well as
        // the values.
        for (auto it = info.cbegin(); it != info.cend(); ++it)
            dictionary[it.key()] = it.value();
        out[QStringLiteral("info")] = dictionary;
        // Compares the returned map with the getters after the lookup. QString's == treats null
        // and empty as equal, so a field that was not found still matches an empty map entry.
        out[QStringLiteral("fieldsMatch")] = info.value(QStringLiteral("gateway")) == manager->wifiGateWay()
            && info.value(QStringLiteral("ip")) == manager->wifiIP()
            && info.value(QStringLiteral("broadcast")) == manager->wifiBroadcastAddress()
            && info.value(QStringLiteral("netmast")) == manager->wifiNetMast()
            && info.value(QStringLiteral("interface")) == manager->wifiInterface();
        out[QStringLiteral("routerIp")] = manager->routerIp();
        const std::optional<QString> first = SystemUtilities::getIPAddressForWifi();
        // An empty optional becomes an explicit JSON null. The tests check isNull(), which is
        // false for a key that is absent, so "no address" and "no answer" stay distinct.
        out[QStringLiteral("firstIp")] = first ? QJsonValue(*first) : QJsonValue();
        out[QStringLiteral("reachable")] = NetInterfaces::isWifiReachable();
        out[QStringLiteral("name")] = NetInterfaces::wifiInterfaceName();
        // Compact JSON holds no line break, so one answer is exactly one line. std::endl also
        // flushes; without that the answer could sit in the buffer while lookup() waits for it.
        std::cout << QJsonDocument(out).toJson(QJsonDocument::Compact).toStdString() << std::endl;
    }
    // Reached when stdin is closed, which is how cleanup ends the child.
    return 0;
}

// Runs a program to its end and returns true only for a normal exit with code 0. A program that
// does not start, or takes longer than 30 seconds, gives false and leaves output untouched.
bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return false;
    // Errors come before normal output, so a failure message starts with the reason.
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardError() + process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

// Each test function, and each row of a data-driven one, runs between its own init and cleanup, so
// it starts with a namespace holding nothing but lo and a child with no earlier lookups.
class TestDataWifiNetns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void lastAddressAndOnlyWifiDefaultRoute();
    void nothingFoundThenFoundThenKept();
    void laterLookupOverwritesGateway();
    void multipathDefaultRoute();
    void otherInterfaceDefaultRoutesAreNeverTaken();
    void broadcastOnlyWhereThereIsOne_data();
    void broadcastOnlyWhereThereIsOne();

private:
    bool ns(const QStringList &arguments);
    QJsonObject lookup(const QByteArray &command = "lookup");
    void addWwan(int metric);

    // Name of the current namespace, set before it is created; empty means there is nothing for
    // cleanup to delete.
    QString m_name;
    // The child inside the namespace. Its stdin takes commands and its stdout gives the answers,
    // so nothing else may read from it.
    std::unique_ptr<QProcess> m_probe;
};

// Finds out whether the environment can run these tests at all. QSKIP here skips every test of the
// class, so a machine without the needed rights reports a skip and not a row of failures.
void TestDataWifiNetns::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("needs root to make a network namespace");
    QString output;
    const QString probe = QStringLiteral("kvdata-probe-%1").arg(QCoreApplication::applicationPid());
    // Being root is not enough everywhere, for example in a restricted container, so a namespace
    // is really created. The process id in its name keeps parallel runs apart.
    if (!run(QStringLiteral("ip"), { QStringLiteral("netns"), QStringLiteral("add"), probe }, &output))
        QSKIP(qPrintable(QStringLiteral("ip netns add failed: %1").arg(output.trimmed())));
    run(QStringLiteral("ip"), { QStringLiteral("netns"), QStringLiteral("del"), probe });
}

void TestDataWifiNetns::init()
{
    // Counts up over the whole run, so process 4711 uses kvdata-4711-1, then kvdata-4711-2, and a
    // namespace that could not be deleted does not block the next one.
    static int serial = 0;
    m_name = QStringLiteral("kvdata-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial);
    QString output;
    QVERIFY2(run(QStringLiteral("ip"), { QStringLiteral("netns"), QStringLiteral("add"), m_name }, &output),
        qPrintable(output));
    // In a new namespace even the loopback interface starts out down.
    QVERIFY(ns({ QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up") }));
    m_probe = std::make_unique<QProcess>();
    // The child's stderr goes straight to the test's own stderr, which leaves stdout to the JSON
    // lines that lookup() parses.
    m_probe->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    testsupport::tieToTest(*m_probe);
    // ip netns exec enters the namespace and runs this same executable there; the extra argument
    // makes its main take the runProbe branch.
    m_probe->start(QStringLiteral("ip"),
        { QStringLiteral("netns"), QStringLiteral("exec"), m_name, QCoreApplication::applicationFilePath(),
            QString::fromLatin1(kProbeArg) });
    // This confirms only that ip was launched. If the probe itself does not come up, the first
    // lookup() returns an empty object.
    QVERIFY(m_probe->waitForStarted(30000));
}

void TestDataWifiNetns::cleanup()
{
    if (m_probe) {
        // Closing stdin ends the getline loop in runProbe, so the child normally leaves by itself;
        // kill is for one that has not done so after 30 seconds.
        m_probe->closeWriteChannel();
        if (!m_probe->waitForFinished(30000))
            m_probe->kill();
        m_probe.reset();
    }
    // Done after the child is gone, because a namespace lives on as long as a process is in it,
    // even when its name has been deleted.
    if (!m_name.isEmpty())
        run(QStringLiteral("ip"), { QStringLiteral("netns"), QStringLiteral("del"), m_name });
    m_name.clear();
}

// Runs ip with -n, which applies the command inside the test's namespace without the test process
// entering it. On failure the full command and its output are logged, since the QVERIFY around the
// call shows only the expression.
bool TestDataWifiNetns::ns(const QStringList &arguments)
{
    QString output;
    const bool ok = run(QStringLiteral("ip"), QStringList { QStringLiteral("-n"), m_name } + arguments, &output);
    if (!ok)
        qWarning(
            "ip -n %s %s: %s", qPrintable(m_name), qPrintable(arguments.join(QLatin1Char(' '))), qPrintable(output));
    return ok;
}

// Sends one command and blocks for its answer. Call it after the network changes it should see, as
// the child looks at the system only when asked. A child that has ended or stays silent for 30
// seconds gives an empty object.
QJsonObject TestDataWifiNetns::lookup(const QByteArray &command)
{
    m_probe->write(command + '\n');
    // Data may arrive in pieces, so it waits for a full line and not just for the first bytes.
    while (!m_probe->canReadLine()) {
        if (!m_probe->waitForReadyRead(30000))
            return {};
    }
    return QJsonDocument::fromJson(m_probe->readLine()).object();
}

// Adds the competing interface, with one default route in the main table at the given metric and
// another in table 100. A failed QVERIFY returns only from this helper, so callers check
// currentTestFailed() afterwards.
void TestDataWifiNetns::addWwan(int metric)
{
    QVERIFY(ns({ QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("wwan0"), QStringLiteral("type"),
        QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("wwan0p") }));
    QVERIFY(ns({ QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("wwan0p"), QStringLiteral("up") }));
    QVERIFY(ns({ QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("198.51.100.5/24"),
        QStringLiteral("dev"), QStringLiteral("wwan0") }));
    QVERIFY(ns({ QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("wwan0"), QStringLiteral("up") }));
    QVERIFY(ns({ QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("via"),
        QStringLiteral("198.51.100.1"), QStringLiteral("dev"), QStringLiteral("wwan0"), QStringLiteral("metric"),
        QString::number(metric) }));
    // One in another table as well.
    QVERIFY(ns({ QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("via"),
        QStringLiteral("198.51.100.2"), QStringLiteral("dev"), QStringLiteral("wwan0"), QStringLiteral("table"),
        QStringLiteral("100") }));
}

// Builds en0 with two IPv4 addresses and, on request, its routes. It takes a callable because ns()
// is private to the class. As in addWwan, a failure ends only the helper and the caller must check
// for it.
static void addEn0(const std::function<bool(const QStringList &)> &ns, bool withRoute)
{
    QVERIFY(ns({ QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("en0"), QStringLiteral("type"),
        QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("en0p") }));
    QVERIFY(ns({ QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("en0p"), QStringLiteral("up") }));
    QVERIFY(ns({ QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("192.0.2.10/24"), QStringLiteral("brd"),
        QStringLiteral("+"), QStringLiteral("dev"), QStringLiteral("en0") }));
    // Added second and in another subnet, so it is listed after the first address. With a /8
    // prefix its broadcast address is 10.255.255.255.
    QVERIFY(ns({ QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.0.7.20/8"), QStringLiteral("brd"),
        QStringLiteral("+"), QStringLiteral("dev"), QStringLiteral("en0") }));
    QVERIFY(ns({ QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("en0"), QStringLiteral("up") }));
    if (withRoute) {
        QVERIFY(ns({ QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("via"),
            QStringLiteral("10.0.0.1"), QStringLiteral("dev"), QStringLiteral("en0"), QStringLiteral("metric"),
            QStringLiteral("100") }));
        // A gateway route that is not the default one.
        QVERIFY(ns({ QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("203.0.113.0/24"),
            QStringLiteral("via"), QStringLiteral("192.0.2.254"), QStringLiteral("dev"), QStringLiteral("en0") }));
    }
}

// With several addresses and four gateway routes in place, the fields must describe the address
// listed last, and the gateway must come from the default route through en0.
void TestDataWifiNetns::lastAddressAndOnlyWifiDefaultRoute()
{
    auto nsCall = [this](const QStringList &a) { return ns(a); };
    addWwan(50); // lower metric: listed before the Wi-Fi route
    addEn0(nsCall, true);
    if (QTest::currentTestFailed())
        return;
    const QJsonObject result = lookup();
    QVERIFY(result.value(QStringLiteral("absentBefore")).toBool());
    const QJsonObject info = result.value(QStringLiteral("info")).toObject();
    QCOMPARE(info.value(QStringLiteral("gateway")).toString(), QStringLiteral("10.0.0.1"));
    // Two addresses on en0: the fields describe the one listed last...
    QCOMPARE(info.value(QStringLiteral("ip")).toString(), QStringLiteral("10.0.7.20"));
    QCOMPARE(info.value(QStringLiteral("broadcast")).toString(), QStringLiteral("10.255.255.255"));
    QCOMPARE(info.value(QStringLiteral("netmast")).toString(), QStringLiteral("255.0.0.0"));
    QCOMPARE(info.value(QStringLiteral("interface")).toString(), QStringLiteral("en0"));
    QCOMPARE(info.keys().size(), 5);
    QVERIFY(result.value(QStringLiteral("fieldsMatch")).toBool());
    // routerIp() gives the interface's own last address here, not the gateway 10.0.0.1.
    QCOMPARE(result.value(QStringLiteral("routerIp")).toString(), QStringLiteral("10.0.7.20"));
    // ...while the device address for the portal is the first one.
    QCOMPARE(result.value(QStringLiteral("firstIp")).toString(), QStringLiteral("192.0.2.10"));
    QVERIFY(result.value(QStringLiteral("reachable")).toBool());
    QCOMPARE(result.value(QStringLiteral("name")).toString(), QStringLiteral("en0"));

    // Taking the link down is enough to make it unreachable; the addresses are not removed first.
    QVERIFY(ns({ QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("en0"), QStringLiteral("down") }));
    QVERIFY(!lookup().value(QStringLiteral("reachable")).toBool());
}

// Follows one child through four states: no en0, en0 with IPv6 only, en0 with IPv4 and a route,
// and en0 deleted. The steps build on each other, so their order matters.
void TestDataWifiNetns::nothingFoundThenFoundThenKept()
{
    // No en0 yet, and later an en0 with IPv6 only.
    QJsonObject result = lookup();
    QJsonObject info = result.value(QStringLiteral("info")).toObject();
    for (const QString &key : { QStringLiteral("gateway"), QStringLiteral("ip"), QStringLiteral("broadcast"),
             QStringLiteral("netmast"), QStringLiteral("interface") }) {
        // Checked on its own because an absent key also reads as an empty string, and the keys
        // must be there even when nothing was found.
        QVERIFY2(info.contains(key), qPrintable(key));
        QCOMPARE(info.value(key).toString(), QString());
    }
    QCOMPARE(result.value(QStringLiteral("routerIp")).toString(), QStringLiteral("error"));
    QVERIFY(result.value(QStringLiteral("firstIp")).isNull());
    QVERIFY(!result.value(QStringLiteral("reachable")).toBool());

    QVERIFY(ns({ QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("en0"), QStringLiteral("type"),
        QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("en0p") }));
    QVERIFY(ns({ QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("en0p"), QStringLiteral("up") }));
    QVERIFY(ns({ QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("en0"), QStringLiteral("up") }));
    // "nodad" skips duplicate address detection, so the address is usable at once and not
    // tentative for a while.
    QVERIFY(ns({ QStringLiteral("-6"), QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("2001:db8::5/64"),
        QStringLiteral("dev"), QStringLiteral("en0"), QStringLiteral("nodad") }));
    result = lookup();
    QCOMPARE(result.value(QStringLiteral("info")).toObject().value(QStringLiteral("ip")).toString(), QString());
    QVERIFY(result.value(QStringLiteral("firstIp")).isNull());
    QVERIFY(!result.value(QStringLiteral("reachable")).toBool());

    QVERIFY(ns({ QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("192.0.2.10/24"), QStringLiteral("brd"),
        QStringLiteral("+"), QStringLiteral("dev"), QStringLiteral("en0") }));
    QVERIFY(ns({ QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("via"),
        QStringLiteral("192.0.2.1"), QStringLiteral("dev"), QStringLiteral("en0") }));
    info = lookup().value(QStringLiteral("info")).toObject();
    QCOMPARE(info.value(QStringLiteral("gateway")).toString(), QStringLiteral("192.0.2.1"));
    QCOMPARE(info.value(QStringLiteral("ip")).toString(), QStringLiteral("192.0.2.10"));

    // The network goes away: the earlier values stay, for this instance and (gateway) for new ones.
    QVERIFY(ns({ QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("en0") }));
    result = lookup();
    info = result.value(QStringLiteral("info")).toObject();
    QCOMPARE(info.value(QStringLiteral("gateway")).toString(), QStringLiteral("192.0.2.1"));
    QCOMPARE(info.value(QStringLiteral("ip")).toString(), QStringLiteral("192.0.2.10"));
    QCOMPARE(info.value(QStringLiteral("netmast")).toString(), QStringLiteral("255.255.255.0"));
    QCOMPARE(info.value(QStringLiteral("interface")).toString(), QStringLiteral("en0"));
    // The first address and reachability reflect the present state, unlike the fields above, which
    // keep what was last found.
    QVERIFY(result.value(QStringLiteral("firstIp")).isNull());
    QVERIFY(!result.value(QStringLiteral("reachable")).toBool());

    result = lookup("fresh");
    QVERIFY(result.value(QStringLiteral("absentBefore")).toBool());
    info = result.value(QStringLiteral("info")).toObject();
    QCOMPARE(info.value(QStringLiteral("gateway")).toString(), QStringLiteral("192.0.2.1"));
    QCOMPARE(info.value(QStringLiteral("ip")).toString(), QString());
}

// A remembered gateway must give way as soon as a lookup finds another one, here within the same
// WifiManager.
void TestDataWifiNetns::laterLookupOverwritesGateway()
{
    auto nsCall = [this](const QStringList &a) { return ns(a); };
    addEn0(nsCall, true);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(lookup().value(QStringLiteral("info")).toObject().value(QStringLiteral("gateway")).toString(),
        QStringLiteral("10.0.0.1"));
    QVERIFY(ns({ QStringLiteral("route"), QStringLiteral("replace"), QStringLiteral("default"), QStringLiteral("via"),
        QStringLiteral("10.100.0.0"), QStringLiteral("dev"), QStringLiteral("en0"), QStringLiteral("metric"),
        QStringLiteral("100") }));
    QCOMPARE(lookup().value(QStringLiteral("info")).toObject().value(QStringLiteral("gateway")).toString(),
        QStringLiteral("10.100.0.0"));
}

// One default route with two next hops, where each gateway belongs to a hop and not to the route
// as a whole. The hop through en0 has to be picked out.
void TestDataWifiNetns::multipathDefaultRoute()
{
    auto nsCall = [this](const QStringList &a) { return ns(a); };
    addEn0(nsCall, false);
    if (QTest::currentTestFailed())
        return;
    // wwan0 is built by hand because addWwan would bring default routes of its own.
    QVERIFY(ns({ QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("wwan0"), QStringLiteral("type"),
        QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("wwan0p") }));
    QVERIFY(ns({ QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("wwan0p"), QStringLiteral("up") }));
    QVERIFY(ns({ QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("198.51.100.5/24"),
        QStringLiteral("dev"), QStringLiteral("wwan0") }));
    QVERIFY(ns({ QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("wwan0"), QStringLiteral("up") }));
    QVERIFY(ns({ QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("nexthop"),
        QStringLiteral("via"), QStringLiteral("192.0.2.7"), QStringLiteral("dev"), QStringLiteral("en0"),
        QStringLiteral("nexthop"), QStringLiteral("via"), QStringLiteral("198.51.100.1"), QStringLiteral("dev"),
        QStringLiteral("wwan0") }));
    QCOMPARE(lookup().value(QStringLiteral("info")).toObject().value(QStringLiteral("gateway")).toString(),
        QStringLiteral("192.0.2.7"));
}

// With the only default routes on wwan0, the gateway stays empty while the address of en0 is still
// reported, so one missing part does not void the rest.
void TestDataWifiNetns::otherInterfaceDefaultRoutesAreNeverTaken()
{
    auto nsCall = [this](const QStringList &a) { return ns(a); };
    addEn0(nsCall, false); // en0 without a default route
    addWwan(500);
    if (QTest::currentTestFailed())
        return;
    const QJsonObject info = lookup().value(QStringLiteral("info")).toObject();
    QCOMPARE(info.value(QStringLiteral("gateway")).toString(), QString());
    QCOMPARE(info.value(QStringLiteral("ip")).toString(), QStringLiteral("10.0.7.20"));
}

void TestDataWifiNetns::broadcastOnlyWhereThereIsOne_data()
{
    QTest::addColumn<QStringList>("link"); // after "ip link add en0"
    QTest::addColumn<QStringList>("address"); // after "ip addr add"
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("broadcast");
    QTest::addColumn<QString>("netmask");
    const QStringList veth { "type", "veth", "peer", "name", "en0p" };
    // The system's interface list puts the own address in the broadcast slot when none is set.
    QTest::newRow("no broadcast set") << veth << QStringList { "192.0.2.10/24" } << "192.0.2.10"
                                      << ""
                                      << "255.255.255.0";
    QTest::newRow("broadcast set") << veth << QStringList { "192.0.2.10/24", "brd", "+" } << "192.0.2.10"
                                   << "192.0.2.255"
                                   << "255.255.255.0";
    // There the slot holds the peer's address.
    QTest::newRow("point-to-point peer") << veth << QStringList { "10.1.1.1", "peer", "10.1.1.2" } << "10.1.1.1"
                                         << ""
                                         << "255.255.255.255";
    // An interface that cannot broadcast, given a broadcast address all the same.
    QTest::newRow("no broadcast capability") << QStringList { "type", "dummy" } << QStringList {} << ""
                                             << ""
                                             << "";
}

void TestDataWifiNetns::broadcastOnlyWhereThereIsOne()
{
    QFETCH(QStringList, link);
    QFETCH(QStringList, address);
    QFETCH(QString, ip);
    QFETCH(QString, broadcast);
    QFETCH(QString, netmask);
    if (address.isEmpty()) {
        // A tun device: point-to-point, no IFF_BROADCAST.
        QVERIFY(ns({ "tuntap", "add", "dev", "en0", "mode", "tun" }));
        // A broadcast address is set, but the expected broadcast stays at the row's empty string,
        // because the device lacks the capability.
        address = QStringList { "10.9.0.1/24", "brd", "10.9.0.255" };
        ip = QStringLiteral("10.9.0.1");
        netmask = QStringLiteral("255.255.255.0");
    } else {
        QVERIFY(ns(QStringList { "link", "add", "en0" } + link));
    }
    // en0 is left down in these rows; the address fields are expected all the same, so they do not
    // depend on the link being up.
    QVERIFY(ns(QStringList { "addr", "add" } + address + QStringList { "dev", "en0" }));
    const QJsonObject info = lookup().value(QStringLiteral("info")).toObject();
    QCOMPARE(info.value(QStringLiteral("ip")).toString(), ip);
    QCOMPARE(info.value(QStringLiteral("broadcast")).toString(), broadcast);
    QCOMPARE(info.value(QStringLiteral("netmast")).toString(), netmask);
    QCOMPARE(info.value(QStringLiteral("interface")).toString(), QStringLiteral("en0"));
}

int main(int argc, char **argv)
{
    // Has to come before the test setup: runProbe creates its own QCoreApplication, of which a
    // process may have one, and the probe argument is not meant for QtTest's parser.
    if (argc >= 2 && qstrcmp(argv[1], kProbeArg) == 0)
        return runProbe(argc, argv);
    // init needs the application object, since applicationFilePath() works only once it exists.
    QCoreApplication app(argc, argv);
    TestDataWifiNetns test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_data_wifi_netns.moc"
