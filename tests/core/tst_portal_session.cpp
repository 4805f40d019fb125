// The portal session's rules that the login screen, the online page and the command line share:
// which credentials are sent at all, how far apart the re-login tries are, and the watch's
// connection check against the local portal peer.

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include "common/FixedReachability.h"
#include "common/PortalPeer.h"
#include "common/RecordingPresenter.h"
#include "common/Sandbox.h"
#include "platform/core/AppConfig.h"
#include "platform/core/PromptPresenter.h"
#include "portal/NetAction.h"
#include "portal/OvClient.h"
#include "portal/PortalSession.h"
#include "portal/UserInfo.h"

class TestPortalSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void credentialsAcceptable_data();
    void credentialsAcceptable();
    void reloginDelay_data();
    void reloginDelay();
    void checkConnection_data();
    void checkConnection();
    void watchNoticesLossAndReturn();
    void onlyAcceptedLoginStartsSession();
    void offlineReloginIsReported();
};

void TestPortalSession::init()
{
    AppConfig::instance().reset();
    QVERIFY(AppConfig::instance().set(QStringLiteral("device/wifiInterface"), QStringLiteral("lo")));
}

void TestPortalSession::cleanup()
{
    QTRY_COMPARE(OvClient::shareClient().operationCount(), 0);
}

void TestPortalSession::credentialsAcceptable_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("eleven digits, 133") << QStringLiteral("13300000000") << QStringLiteral("secret") << true;
    // The three digits alone are enough: an account of only "177" must pass, so neither the length
    // nor the remaining digits may decide.
    for (const char *prefix : { "177", "133", "153", "189", "180", "181" })
        QTest::addRow("prefix %s alone", prefix) << QString::fromLatin1(prefix) << QStringLiteral("x") << true;
    QTest::newRow("other prefix 130") << QStringLiteral("13000000000") << QStringLiteral("secret") << false;
    // The leading space moves the prefix to index 1, so the account must not be trimmed before the
    // check.
    QTest::newRow("prefix not at the start") << QStringLiteral(" 13300000000") << QStringLiteral("secret") << false;
    QTest::newRow("empty account") << QString() << QStringLiteral("secret") << false;
    QTest::newRow("empty password") << QStringLiteral("13300000000") << QString() << false;
    // Spaces, tabs, U+3000 and U+00A0 all count as blank, but the line feed further down does not.
    // QString::trimmed() would strip the line feed too and fail that row.
    QTest::newRow("three spaces") << QStringLiteral("13300000000") << QStringLiteral("   ") << false;
    QTest::newRow("tab and space") << QStringLiteral("13300000000") << QStringLiteral("\t ") << false;
    QTest::newRow("ideographic space") << QStringLiteral("13300000000") << QStringLiteral("\u3000") << false;
    QTest::newRow("no-break space") << QStringLiteral("13300000000") << QStringLiteral("\u00a0") << false;
    QTest::newRow("a line break is not blank") << QStringLiteral("13300000000") << QStringLiteral("\n") << true;
    QTest::newRow("spaces around") << QStringLiteral("13300000000") << QStringLiteral(" pw ") << true;
}

void TestPortalSession::credentialsAcceptable()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(bool, acceptable);
    QCOMPARE(PortalSession::credentialsAcceptable(account, password), acceptable);
}

void TestPortalSession::reloginDelay_data()
{
    QTest::addColumn<int>("attempt");
    QTest::addColumn<int>("delayMs");
    // Attempts count from zero and each one doubles the delay: attempt 5 gives 1000 * 32 = 32000
    // ms.
    QTest::newRow("first") << 0 << 1000;
    QTest::newRow("second") << 1 << 2000;
    QTest::newRow("third") << 2 << 4000;
    QTest::newRow("sixth") << 5 << 32000;
    // Doubling would give 1000 * 64 = 64000 here, the first value above the 60000 ms ceiling.
    QTest::newRow("seventh, capped") << 6 << 60000;
    QTest::newRow("tenth") << 9 << 60000;
    // 1000 * 2^40 does not fit in an int, so the ceiling has to hold without first computing the
    // doubled value in that type.
    QTest::newRow("far beyond") << 40 << 60000;
}

void TestPortalSession::reloginDelay()
{
    QFETCH(int, attempt);
    QFETCH(int, delayMs);
    QCOMPARE(PortalSession::reloginDelayMs(attempt), delayMs);
}

// Whether the check address answered as it should, as the watch hears it.
static bool checked()
{
    std::optional<bool> answered;
    NetAction::checkConnection([&](bool a) { answered = a; });
    // Never before the call returns, even when nothing could be sent.
    if (answered)
        return false;
    if (!QTest::qWaitFor([&] { return answered.has_value(); }, 20000))
        return false;
    return *answered;
}

void TestPortalSession::checkConnection_data()
{
    QTest::addColumn<QStringList>("peerArgs");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("wifi");
    QTest::addColumn<bool>("answered");
    QTest::newRow("empty 204") << QStringList {} << "generate_204" << true << true;
    QTest::newRow("no Wi-Fi address") << QStringList {} << "generate_204" << false << false;
    // What a captive network puts where the check should be: its redirect, its page, its error.
    QTest::newRow("redirect") << QStringList { "--redirect", "generate_204=http://127.0.0.1:9/login" } << "generate_204"
                              << true << false;
    QTest::newRow("sign-in page") << QStringList { "--html", "generate_204" } << "generate_204" << true << false;
    QTest::newRow("status 500") << QStringList { "--status500", "generate_204" } << "generate_204" << true << false;
    QTest::newRow("200 with a body") << QStringList {} << "checkmodel.do" << true << false;
    QTest::newRow("not found") << QStringList {} << "nowhere" << true << false;
    QTest::newRow("reset") << QStringList { "--reset", "generate_204" } << "generate_204" << true << false;
    QTest::newRow("nothing listening") << QStringList { "stopped" } << "generate_204" << true << false;
}

void TestPortalSession::checkConnection()
{
    QFETCH(QStringList, peerArgs);
    QFETCH(QString, path);
    QFETCH(bool, wifi);
    QFETCH(bool, answered);
    const bool stopped = peerArgs == QStringList { "stopped" };
    PortalPeer peer;
    QVERIFY2(peer.start(stopped ? QStringList {} : peerArgs), qPrintable(peer.errorString()));
    QVERIFY(peer.configureApp());
    QVERIFY(AppConfig::instance().set(QStringLiteral("check/url"), peer.url(path).toString()));
    if (stopped)
        peer.stop();
    if (!wifi)
        QVERIFY(AppConfig::instance().set(QStringLiteral("device/wifiInterface"), QStringLiteral("kvnone0")));
    QCOMPARE(checked(), answered);
    if (!stopped && wifi) {
        QVERIFY(peer.waitForRequests(1));
        QCOMPARE(PortalPeer::target(peer.requests().first()), QStringLiteral("GET /") + path);
    }
}

void TestPortalSession::watchNoticesLossAndReturn()
{
    PortalPeer peer;
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    QVERIFY(peer.configureApp());
    const quint16 port = peer.port();
    PortalSession watch;
    QVERIFY(AppConfig::instance().set(QStringLiteral("check/intervalMs"), 100));
    QVERIFY(AppConfig::instance().set(QStringLiteral("check/backoffUnitMs"), 1));
    QSignalSpy lost(&watch, &PortalSession::connectionLost);
    QSignalSpy restored(&watch, &PortalSession::connectionRestored);
    watch.startWatch();
    QVERIFY(peer.waitForRequests(3)); // answered checks change nothing
    QCOMPARE(lost.count(), 0);

    peer.stop();
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(watch.isWatching());
    QTest::qWait(400); // still lost: said once
    QCOMPARE(lost.count(), 1);
    QCOMPARE(restored.count(), 0);

    // The checks go on, and the first answered one says so.
    QVERIFY2(peer.start({ QStringLiteral("--port"), QString::number(port) }), qPrintable(peer.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(restored.count(), 1, 10000);
    QCOMPARE(lost.count(), 1);
    // Lost again, said again.
    peer.stop();
    QTRY_COMPARE(lost.count(), 2);
    watch.stopWatch();
}

void TestPortalSession::onlyAcceptedLoginStartsSession()
{
    // A refused login leaves no start time behind; the accepted one after it sets it.
    Sandbox sandbox;
    PortalPeer peer;
    QVERIFY2(peer.start({ QStringLiteral("--account"), QStringLiteral("13300000000:secret") }),
        qPrintable(peer.errorString()));
    QVERIFY(peer.configureApp());
    UserInfo::shareUserInfo().setStartTime(std::nullopt);
    for (const char *password : { "wrong", "secret" }) {
        std::optional<OvResult> outcome;
        PortalSession::login(
            QStringLiteral("13300000000"), QString::fromLatin1(password), [&](const OvResult &o) { outcome = o; });
        QTRY_VERIFY(outcome.has_value());
        const bool accepted = QByteArray(password) == "secret";
        QCOMPARE(outcome->kind, accepted ? OvResult::Kind::Accepted : OvResult::Kind::Refused);
        QCOMPARE(UserInfo::shareUserInfo().startTime().has_value(), accepted);
    }
}

// A re-login try that the network check refuses is reported for the page to tell the user; the
// session itself shows nothing, and the tries go on.
void TestPortalSession::offlineReloginIsReported()
{
    Sandbox sandbox;
    PortalPeer peer;
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    QVERIFY(peer.configureApp());
    UserInfo &user = UserInfo::shareUserInfo();
    user.setAccount(QStringLiteral("13300000000"));
    user.setPassword(QStringLiteral("secret"));
    user.setStorePsw(true);
    user.setAutoRelogin(true);
    RecordingPresenter presenter;
    PromptPresenter::setCurrent(&presenter);
    const auto unset = qScopeGuard([] { PromptPresenter::setCurrent(nullptr); });
    FixedReachability offline(Reachability::Status::NotReachable);
    QVERIFY(AppConfig::instance().set(QStringLiteral("check/intervalMs"), 50));
    QVERIFY(AppConfig::instance().set(QStringLiteral("check/backoffUnitMs"), 1));

    PortalSession watch;
    QSignalSpy started(&watch, &PortalSession::reloginStarted);
    QSignalSpy notReachable(&watch, &PortalSession::reloginNotReachable);
    peer.stop(); // the checks find no answer
    watch.startWatch();
    QTRY_VERIFY_WITH_TIMEOUT(started.count() >= 2, 10000);
    QTRY_VERIFY(notReachable.count() >= 2);
    QVERIFY(presenter.tips.isEmpty());
    QCOMPARE(presenter.hides, 0);
    watch.stopWatch();
}

QTEST_GUILESS_MAIN(TestPortalSession)
#include "tst_portal_session.moc"
