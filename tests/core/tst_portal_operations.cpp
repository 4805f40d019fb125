// Portal operations against the local portal peer: the session values over online query, login and
// logout, the failure table of every exchange, field precedence, the crash-log upload, result codes,
// the login password field and the Internet probe.

#include "common/FixedReachability.h"
#include "common/PortalPeer.h"
#include "common/RecordingPresenter.h"
#include "common/Sandbox.h"

#include "platform/core/AppConfig.h"
#include "platform/core/Crypto.h"
#include "platform/core/PromptPresenter.h"
#include "portal/NetAction.h"
#include "portal/OvClient.h"
#include "portal/UserInfo.h"
#include "support/FileUtile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

#include <climits>

namespace {

// Records what a completion callback was given. The count shows a missing or repeated call, and
// the other members hold the latest result.
struct Outcome {
    int calls = 0;
    std::optional<QVariantMap> answer;
    std::optional<OvError> error;
    bool notReachable = false;

    // The returned function keeps a pointer to this object, so an Outcome must stay alive and in
    // place until its operation has answered or been cancelled.
    NetAction::Result callback()
    {
        return [this](const OvResult &r) {
            ++calls;
            notReachable = r.notReachable;
            answer = r.answer;
            error = r.error;
        };
    }
};

// The session values of UserInfo, to see what an exchange changed.
struct Session {
    // Optionals keep "not stored" apart from "stored but empty", a difference that decides whether
    // a field is sent at all.
    std::optional<QString> acName, userIp, loginURL, uuid, logoffURL;
    std::optional<double> startTime;

    static Session now()
    {
        const UserInfo &u = UserInfo::shareUserInfo();
        // Fills the members by position, so this list must follow their declaration order.
        // Swapping two strings would still compile.
        return { u.acName(), u.userIp(), u.loginURL(), u.uuid(), u.logoffURL(), u.startTime() };
    }
    bool operator==(const Session &) const = default;
};

// startPeer() hands this pair to the peer as the one account it knows. The password mixes ASCII
// and Chinese, so a login succeeds only if both sides use the same text encoding.
const char kAccount[] = "13300000000";
const char kSecret[] = "s3cret-口令";

using Run = void (*)(const QVariantMap &, NetAction::Result);

// Turns the names used in the data tables into functions. "upload" has no branch of its own, so a
// misspelt name would also run the upload.
Run operation(const QString &name)
{
    if (name == QLatin1String("online"))
        return &NetAction::onLineRequest;
    if (name == QLatin1String("login"))
        return &NetAction::login;
    if (name == QLatin1String("logout"))
        return &NetAction::logout;
    if (name == QLatin1String("update"))
        return &NetAction::updateRequest;
    if (name == QLatin1String("check"))
        return &NetAction::checkDeviceInfo;
    return &NetAction::uploadCrashLog;
}

// Where the peer expects each operation. The same text selects the exchange to disturb in options
// such as --status500. An unknown name gives an empty path.
QString path(const QString &operation)
{
    static const QHash<QString, QString> paths { { "online", "showlogin.do" }, { "login", "login.do" },
        { "logout", "logoff.do" }, { "update", "update.php" }, { "check", "checkmodel.do" }, { "upload", "/" } };
    return paths.value(operation);
}

} // namespace

// The operations work on process-wide objects: configuration, session values, client and
// presenter. init() puts these into a known state and cleanup() waits for the client to become
// idle, so the tests do not depend on their order.
class TestPortalOperations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void sessionValuesAcrossOnlineLoginLogout();
    void loginRefusals_data();
    void loginRefusals();
    void failureTable_data();
    void failureTable();
    void onlineAnswerWithoutCodeOrLoginUrl();
    void fieldPrecedence_data();
    void fieldPrecedence();
    void ratingTypeFollowsIdiom_data();
    void ratingTypeFollowsIdiom();
    void crashLogUpload_data();
    void crashLogUpload();
    void cancelOperationsCallNothing();
    void handleError_data();
    void handleError();
    void passwordFieldVectors_data();
    void passwordFieldVectors();
    void passwordFieldMatchesOpensslTool_data();
    void passwordFieldMatchesOpensslTool();
    void aesPrimitiveKnownAnswer();
    void internetProbe_data();
    void internetProbe();

private:
    bool startPeer(const QStringList &args = {});
    void setSession(const Session &s);
    void settle();

    // Created once in initTestCase() and kept for the whole run. The session store is reopened
    // through it.
    std::unique_ptr<Sandbox> m_sandbox;
    PortalPeer m_peer;
    // Registered by address in init(), so it has to remain a member and must be unregistered
    // before it goes away.
    RecordingPresenter m_presenter;
    // Held by pointer because its lifetime matters: while it exists it fixes the network status,
    // and internetProbe() destroys it to get the system's own.
    std::unique_ptr<FixedReachability> m_reachability;
};

void TestPortalOperations::initTestCase()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
}

// The configuration is reset before the hosts are set, as the reverse order would lose them. The
// session is cleared after the restart, so values kept in the store by an earlier test do not come
// back.
void TestPortalOperations::init()
{
    AppConfig::instance().reset();
    QVERIFY(AppConfig::instance().set("portal/host", "127.0.0.1"));
    QVERIFY(AppConfig::instance().set("update/host", "127.0.0.1"));
    QVERIFY(AppConfig::instance().set("probe/host", "127.0.0.1"));
    m_reachability = std::make_unique<FixedReachability>(Reachability::Status::ReachableViaWiFi);
    // Assigning a fresh object empties the recorded tips and hides while the address stays the
    // same.
    m_presenter = RecordingPresenter();
    PromptPresenter::setCurrent(&m_presenter);
    m_sandbox->restartApp();
    setSession({});
    // A crash log left by an earlier test would add a part to uploads that expect none.
    FileUtile::removeAtDocumentFile("crashLog.txt");
}

// Waits until no operation is left in the shared client. A late callback would otherwise write
// into an Outcome of a test that has already returned.
void TestPortalOperations::cleanup()
{
    m_peer.stop();
    PromptPresenter::setCurrent(nullptr);
    m_reachability.reset();
    QTRY_COMPARE(OvClient::shareClient().operationCount(), 0);
}

// The account option comes first and the test's own arguments follow. On failure it logs the
// reason and returns false, so callers wrap it in QVERIFY.
bool TestPortalOperations::startPeer(const QStringList &args)
{
    if (!m_peer.start(
            QStringList { "--account", QString::fromUtf8(kAccount) + u':' + QString::fromUtf8(kSecret) } + args)) {
        qWarning() << m_peer.errorString();
        return false;
    }
    return m_peer.configureApp();
}

// Writes the six values, with nullopt removing one. setSession({}) therefore clears the whole
// session.
void TestPortalOperations::setSession(const Session &s)
{
    UserInfo &u = UserInfo::shareUserInfo();
    u.setAcName(s.acName);
    u.setUserIp(s.userIp);
    u.setLoginURL(s.loginURL);
    u.setUuid(s.uuid);
    u.setLogoffURL(s.logoffURL);
    u.setStartTime(s.startTime);
}

// Sends one more request and waits for its answer, which keeps the event loop running long enough
// for a wrong second callback to show. The crash-log upload is used because it is sent even when
// the network is reported as unreachable.
void TestPortalOperations::settle()
{
    Outcome o;
    NetAction::uploadCrashLog({}, o.callback());
    QTRY_COMPARE(o.calls, 1);
}

// Follows one session through three exchanges and takes a snapshot after each: s1 after the online
// query, s2 after login, s3 after logout. The requests the peer logged are then checked against
// those snapshots.
void TestPortalOperations::sessionValuesAcrossOnlineLoginLogout()
{
    QVERIFY(startPeer());
    // Seconds with a fraction, the unit of startTime. Together with the reading taken afterwards
    // it brackets the moment the answer was stored.
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    Outcome online;
    NetAction::onLineRequest({ { "wlanuserip", "127.0.0.1" }, { "acname", "BPSS_BRAS_1" } }, online.callback());
    QTRY_COMPARE(online.calls, 1);
    const double after = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    QVERIFY(online.answer && !online.error);
    const Session s1 = Session::now();
    QCOMPARE(s1.acName, std::optional<QString>("BPSS_BRAS_1"));
    QCOMPARE(s1.userIp, std::optional<QString>("127.0.0.1"));
    QCOMPARE(s1.loginURL, std::optional<QString>(m_peer.url("login.do").toString()));
    QCOMPARE(s1.uuid, std::optional<QString>(online.answer->value("Uuid").toString()));
    QVERIFY(!s1.logoffURL);
    // The margin of one millisecond absorbs rounding between the two ways of reading the clock.
    QVERIFY(s1.startTime && *s1.startTime >= before - 0.001 && *s1.startTime <= after + 0.001);

    Outcome login;
    // Passes just the name and the encrypted password. The other four fields seen in the request
    // below are added by the operation from the session and the device type.
    NetAction::login(
        { { "username", kAccount }, { "password", NetAction::loginPasswordField(QString::fromUtf8(kSecret)) } },
        login.callback());
    QTRY_COMPARE(login.calls, 1);
    QVERIFY(login.answer);
    QVERIFY2(!login.error, login.error ? qPrintable(login.error->domain) : "");
    QCOMPARE(login.answer->value("ResponseCode").toString(), QStringLiteral("200"));
    const Session s2 = Session::now();
    QCOMPARE(s2.uuid, std::optional<QString>(login.answer->value("Uuid").toString()));
    // Login brings a new uuid that replaces the first. Without this check a logout sent with the
    // old one could go unnoticed.
    QVERIFY(s2.uuid != s1.uuid);
    QCOMPARE(s2.logoffURL, std::optional<QString>(m_peer.url("logoff.do").toString()));
    QCOMPARE(s2.acName, s1.acName);
    QCOMPARE(s2.userIp, s1.userIp);
    QCOMPARE(s2.loginURL, s1.loginURL);
    // The start time belongs to the online query, and login must leave it alone.
    QCOMPARE(s2.startTime, s1.startTime);

    Outcome logout;
    NetAction::logout({}, logout.callback());
    QTRY_COMPARE(logout.calls, 1);
    QVERIFY(logout.answer && !logout.error);
    // "150" is the code that ends a session, and it clears the start time. Another code leaves
    // that value in place, as failureTable() shows.
    QCOMPARE(logout.answer->value("ResponseCode").toString(), QStringLiteral("150"));
    const Session s3 = Session::now();
    QCOMPARE(s3.uuid, std::optional<QString>(logout.answer->value("Uuid").toString()));
    QVERIFY(!s3.startTime);
    QCOMPARE(s3.logoffURL, s2.logoffURL);
    QVERIFY(!m_sandbox->restartApp().startTime()); // gone from the store too

    QVERIFY(m_peer.waitForRequests(3));
    const QStringList lines = m_peer.requests();
    QCOMPARE(PortalPeer::target(lines.at(0)), QStringLiteral("POST /showlogin.do"));
    QCOMPARE(PortalPeer::target(lines.at(1)), QStringLiteral("POST /login.do"));
    // The whole map is compared, so a surplus field fails as well. The peer masks the password in
    // its log.
    const QMap<QString, QString> loginFields { { "uuid", *s1.uuid }, { "acname", "BPSS_BRAS_1" },
        { "userip", "127.0.0.1" }, { "ratingtype", "1" }, { "username", kAccount }, { "password", "<hidden>" } };
    QCOMPARE(PortalPeer::fields(lines.at(1)), loginFields);
    QCOMPARE(PortalPeer::target(lines.at(2)), QStringLiteral("POST /logoff.do"));
    // Logout uses the uuid from the login answer and, unlike login, sends no acname.
    const QMap<QString, QString> logoutFields { { "uuid", *s2.uuid }, { "userip", "127.0.0.1" },
        { "ratingtype", "1" } };
    QCOMPARE(PortalPeer::fields(lines.at(2)), logoutFields);
}

// The domain is the text meant for the user and the code is the number taken from the answer.
void TestPortalOperations::loginRefusals_data()
{
    QTest::addColumn<QStringList>("peerArgs");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("code");

    QTest::newRow("wrong password") << QStringList {} << kAccount << "nope"
                                    << "账号或密码错误" << 401;
    // Same text as for a wrong password, with 403 in place of 401, so the user's message does not
    // tell which of the two was wrong.
    QTest::newRow("unknown account") << QStringList {} << "13399999999" << QString::fromUtf8(kSecret)
                                     << "账号或密码错误" << 403;
    QTest::newRow("code 500 in the answer") << QStringList { "--code", "login.do:500" } << kAccount
                                            << QString::fromUtf8(kSecret) << "服务器繁忙，请稍后重试" << 500;
    // A code without a text of its own keeps its number, 777, and gets the general message.
    QTest::newRow("code not in the table")
        << QStringList { "--code", "login.do:777" } << kAccount << QString::fromUtf8(kSecret) << "未知错误" << 777;
    // A missing code counts as 0.
    QTest::newRow("no code at all") << QStringList { "--omit", "login.do:ResponseCode" } << kAccount
                                    << QString::fromUtf8(kSecret) << "未知错误" << 0;
}

// A refused login is still a complete answer: callers get both the parsed values and an error. The
// online query runs first because it stores the login address and uuid that login needs.
void TestPortalOperations::loginRefusals()
{
    QFETCH(QStringList, peerArgs);
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, domain);
    QFETCH(int, code);
    QVERIFY(startPeer(peerArgs));
    Outcome online;
    NetAction::onLineRequest({ { "wlanuserip", "127.0.0.1" } }, online.callback());
    QTRY_COMPARE(online.calls, 1);

    Outcome login;
    NetAction::login(
        { { "username", account }, { "password", NetAction::loginPasswordField(password) } }, login.callback());
    QTRY_COMPARE(login.calls, 1);
    QVERIFY(login.answer);
    QCOMPARE(login.error, std::optional<OvError>(OvError { domain, code }));
    // Stored whatever the code.
    const Session s = Session::now();
    QCOMPARE(s.uuid, std::optional<QString>(login.answer->value("Uuid").toString()));
    // If the answer lacks the address, no value is expected in the session, not an empty string.
    const auto logoff = login.answer->contains("LogoffURL")
        ? std::optional<QString>(login.answer->value("LogoffURL").toString())
        : std::nullopt;
    QCOMPARE(s.logoffURL, logoff);
    // Makes sure the comparison above was made with a real address for this row, and not between
    // two missing values.
    if (code == 500)
        QVERIFY(s.logoffURL);
}

// The exchanges differ in how they report trouble. Online, update and check pass the transport's
// or reader's error through and leave refusing codes to the caller. Login and logout turn refusing
// codes into errors, and login also replaces transport and parsing failures with its own text and
// code 400.
void TestPortalOperations::failureTable_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QStringList>("peerArgs");
    QTest::addColumn<bool>("noNetwork");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("domain"); // "" = the transport's or reader's own text
    QTest::addColumn<int>("code"); // INT_MIN = no error
    QTest::addColumn<bool>("notReachable"); // nothing sent: the one who asked shows the tip

    // 0 cannot mark "no error" here, because it is a code that a real error may carry.
    const int none = INT_MIN;
    const int http500 = 500;
    // The reader's own error number is passed on as the code. The malformed body ends before its
    // document is complete.
    const int xml = int(QXmlStreamReader::PrematureEndOfDocumentError);
    const QString login400 = QStringLiteral("登录失败，请稍后重试");
    const QString noNet = QStringLiteral("网络有问题");

    for (const QString op : { "online", "update", "check" }) {
        const QString p = path(op);
        QTest::addRow("%s: no network", qPrintable(op)) << op << QStringList {} << true << false << noNet << 1 << true;
        QTest::addRow("%s: status 500", qPrintable(op))
            << op << QStringList { "--status500", p } << false << false << "" << http500 << false;
        QTest::addRow("%s: not XML", qPrintable(op))
            << op << QStringList { "--malformed", p } << false << false << "" << xml << false;
        // The answer arrives with no error although its code is 401: these three operations do not
        // judge the code.
        QTest::addRow("%s: refusing code", qPrintable(op))
            << op << QStringList { "--code", p + ":401" } << false << true << "" << none << false;
        // The target is a port where nothing listens. Following the redirect would end in a
        // connection error, so the expected 307 shows that it was not followed.
        QTest::addRow("%s: redirect", qPrintable(op))
            << op << QStringList { "--redirect", p + "=http://127.0.0.1:1/elsewhere" } << false << false << "" << 307
            << false;
    }
    QTest::newRow("login: no network") << "login" << QStringList {} << true << false << login400 << 400 << true;
    QTest::newRow("login: status 500") << "login" << QStringList { "--status500", "login.do" } << false << false
                                       << login400 << 400 << false;
    QTest::newRow("login: not XML") << "login" << QStringList { "--malformed", "login.do" } << false << false
                                    << login400 << 400 << false;
    // The 307's body is a login answer; it is neither taken nor stored.
    QTest::newRow("login: redirect") << "login" << QStringList { "--redirect", "login.do=http://127.0.0.1:1/login.do" }
                                     << false << false << login400 << 400 << false;
    // "refused" is a marker read by failureTable(), not an option of the peer.
    QTest::newRow("login: refused connection")
        << "login" << QStringList { "refused" } << false << false << login400 << 400 << false;
    QTest::newRow("login: refusing code")
        << "login" << QStringList { "--code", "login.do:403" } << false << true << "账号或密码错误" << 403 << false;
    QTest::newRow("logout: no network") << "logout" << QStringList {} << true << false << noNet << 1 << true;
    QTest::newRow("logout: status 500") << "logout" << QStringList { "--status500", "logoff.do" } << false << false
                                        << "" << http500 << false;
    QTest::newRow("logout: not XML") << "logout" << QStringList { "--malformed", "logoff.do" } << false << false << ""
                                     << xml << false;
    QTest::newRow("logout: redirect") << "logout"
                                      << QStringList { "--redirect", "logoff.do=http://127.0.0.1:1/logoff.do" } << false
                                      << false << "" << 307 << false;
    QTest::newRow("logout: refusing code") << "logout" << QStringList { "--code", "logoff.do:404" } << false << true
                                           << "会话已失效，请重新连接网络" << 404 << false;
    // Upload skips the reachability check the other operations make, so it gets a normal answer
    // here.
    QTest::newRow("upload: no network, sent anyway")
        << "upload" << QStringList {} << true << true << "" << none << false;
    QTest::newRow("upload: status 500") << "upload" << QStringList { "--status500", "/" } << false << false << ""
                                        << http500 << false;
    // The body is handed over as raw bytes, so broken XML is no failure for this operation.
    QTest::newRow("upload: answer not parsed")
        << "upload" << QStringList { "--malformed", "/" } << false << true << "" << none << false;
}

// Runs one operation against one kind of failure and checks what the callback receives, what
// remains of the session, and that nothing was shown to the user.
void TestPortalOperations::failureTable()
{
    QFETCH(QString, op);
    QFETCH(QStringList, peerArgs);
    QFETCH(bool, noNetwork);
    QFETCH(bool, answer);
    QFETCH(QString, domain);
    QFETCH(int, code);
    QFETCH(bool, notReachable);

    // For this case the peer is started with no special options, to configure the app, and stopped
    // before the request. The session addresses point to port 1, where the connection is refused.
    const bool refused = peerArgs == QStringList { "refused" };
    QVERIFY(startPeer(refused ? QStringList {} : peerArgs));
    const QString base = refused ? QStringLiteral("http://127.0.0.1:1/") : m_peer.url().toString();
    // Each value is set and recognisable, so one that is lost or overwritten shows up in the
    // comparison afterwards.
    const Session before { "BPSS_BRAS_1", "127.0.0.1", base + "login.do", "u-1", base + "logoff.do", 1000.0 };
    setSession(before);
    if (refused)
        m_peer.stop();
    // Changed after the peer is up and just before the request, so it affects this operation
    // alone.
    if (noNetwork)
        m_reachability->status = Reachability::Status::NotReachable;

    Outcome o;
    operation(op)({}, o.callback());
    QCOMPARE(o.calls, noNetwork && op != QLatin1String("upload") ? 1 : 0); // the refusal is synchronous
    QTRY_COMPARE(o.calls, 1);
    QCOMPARE(o.answer.has_value(), answer);
    QCOMPARE(o.error.has_value(), code != INT_MIN);
    if (o.error) {
        // An empty domain in the table leaves the wording open, since it comes from Qt. The text
        // must still not be empty.
        QCOMPARE(o.error->code, code);
        if (!domain.isEmpty())
            QCOMPARE(o.error->domain, domain);
        QVERIFY(!o.error->domain.isEmpty());
    }
    QCOMPARE(o.notReachable, notReachable);
    // The operations do not show tips themselves. They set notReachable and leave the message to
    // the caller.
    QVERIFY(m_presenter.tips.isEmpty());
    QCOMPARE(m_presenter.hides, 0);
    if (!answer)
        QVERIFY(Session::now() == before); // failed exchanges change nothing
    if (op == QLatin1String("logout") && answer)
        QCOMPARE(Session::now().startTime, before.startTime); // kept unless "150"
    // Upload has no parsed fields. Its single entry holds the body exactly as received.
    if (op == QLatin1String("upload") && answer)
        QVERIFY(o.answer->value("success info").typeId() == QMetaType::QByteArray);
    if (!refused) {
        // Catches a second callback for the same request. The refused case is left out because its
        // peer has been stopped.
        settle();
        QCOMPARE(o.calls, 1);
    }
}

// Starts from old values to tell replacing from keeping. An answer without LoginURL must remove
// the stored address, so that the next login does not go to a stale one. The start time is set
// even though the answer has no code.
void TestPortalOperations::onlineAnswerWithoutCodeOrLoginUrl()
{
    QVERIFY(startPeer({ "--omit", "showlogin.do:ResponseCode", "--omit", "showlogin.do:LoginURL" }));
    setSession({ "old", "0.0.0.0", "http://127.0.0.1:1/old", "old", std::nullopt, std::nullopt });
    Outcome online;
    NetAction::onLineRequest({ { "wlanuserip", "127.0.0.1" } }, online.callback());
    QTRY_COMPARE(online.calls, 1);
    QVERIFY(online.answer && !online.error);
    QVERIFY(!online.answer->contains("ResponseCode"));
    QVERIFY(!UserInfo::shareUserInfo().loginURL());
    QVERIFY(UserInfo::shareUserInfo().startTime());
    // The request named no acname, and still the old value has to give way to this one.
    QCOMPARE(UserInfo::shareUserInfo().acName(), std::optional<QString>("BPSS_BRAS_1"));

    Outcome login;
    NetAction::login(
        { { "username", kAccount }, { "password", NetAction::loginPasswordField(QString::fromUtf8(kSecret)) } },
        login.callback());
    QTRY_COMPARE(login.calls, 1);
    QVERIFY(!login.error);
    QVERIFY(m_peer.waitForRequests(2));
    QCOMPARE(PortalPeer::target(m_peer.requests().at(1)), QStringLiteral("POST /")); // the base URL itself
}

// "sent" is the complete set of fields expected at the peer. The rule differs by operation, so a
// change to one must not be copied to the others without checking these rows.
void TestPortalOperations::fieldPrecedence_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<bool>("withSession");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QVariantMap>("sent");

    QTest::newRow("login: stored values and device class")
        << "login" << true << QVariantMap { { "username", "1" } }
        << QVariantMap { { "uuid", "u-1" }, { "acname", "AC" }, { "userip", "10.0.0.2" }, { "ratingtype", "1" },
               { "username", "1" } };
    // For login the caller overrides each of the four automatic fields, uuid included.
    QTest::newRow("login: caller fields win")
        << "login" << true
        << QVariantMap { { "uuid", "mine" }, { "ratingtype", "9" }, { "acname", "X" }, { "userip", "1.1.1.1" } }
        << QVariantMap { { "uuid", "mine" }, { "acname", "X" }, { "userip", "1.1.1.1" }, { "ratingtype", "9" } };
    // Values the session does not have are omitted, not sent as empty fields.
    QTest::newRow("login: absent values left out")
        << "login" << false << QVariantMap {} << QVariantMap { { "ratingtype", "1" } };
    // The uuid is the exception for logout: the stored u-1 beats the caller's "mine", while the
    // caller's userip and ratingtype still win.
    QTest::newRow("logout: caller beats userip and ratingtype, stored uuid beats caller")
        << "logout" << true
        << QVariantMap { { "uuid", "mine" }, { "userip", "9.9.9.9" }, { "ratingtype", "5" }, { "extra", "e" } }
        << QVariantMap { { "uuid", "u-1" }, { "userip", "9.9.9.9" }, { "ratingtype", "5" }, { "extra", "e" } };
    // With no uuid stored there is nothing to override the caller's, so it is sent.
    QTest::newRow("logout: without uuid the caller's stays")
        << "logout" << false << QVariantMap { { "uuid", "mine" } }
        << QVariantMap { { "uuid", "mine" }, { "ratingtype", "1" } };
    // The session is filled in this row, yet none of its values may appear in an update request.
    QTest::newRow("update: defaults") << "update" << true << QVariantMap {}
                                      << QVariantMap { { "version", "1.0.0" }, { "deviceType", "ios" } };
    QTest::newRow("update: caller replaces both")
        << "update" << true << QVariantMap { { "deviceType", "android" }, { "version", "9.9" } }
        << QVariantMap { { "version", "9.9" }, { "deviceType", "android" } };
    // Nothing is added, even though a stored userip and uuid are available.
    QTest::newRow("online: exactly the caller's") << "online" << true << QVariantMap { { "wlanuserip", "10.0.0.2" } }
                                                  << QVariantMap { { "wlanuserip", "10.0.0.2" } };
    QTest::newRow("check: exactly the caller's")
        << "check" << true << QVariantMap { { "model", "iPad" } } << QVariantMap { { "model", "iPad" } };
}

// Sends one request and compares the peer's record of it with the expected fields, in both
// directions: a missing field fails, and so does an extra one.
void TestPortalOperations::fieldPrecedence()
{
    QFETCH(QString, op);
    QFETCH(bool, withSession);
    QFETCH(QVariantMap, params);
    QFETCH(QVariantMap, sent);
    QVERIFY(startPeer());
    const QString base = m_peer.url().toString();
    if (withSession)
        setSession({ "AC", "10.0.0.2", base + "login.do", "u-1", base + "logoff.do", std::nullopt });
    Outcome o;
    operation(op)(params, o.callback());
    QTRY_COMPARE(o.calls, 1);
    QVERIFY(m_peer.waitForRequests(1));
    const QString line = m_peer.requests().at(0);
    // Without a session, login and logout go to the base URL itself.
    const bool atBase = !withSession && (op == QLatin1String("login") || op == QLatin1String("logout"));
    QCOMPARE(PortalPeer::target(line), QStringLiteral("POST /") + (atBase ? QString() : path(op).remove(u'/')));
    QMap<QString, QString> expected;
    // The peer logs plain strings, so the variants are converted before comparing.
    for (auto it = sent.cbegin(); it != sent.cend(); ++it)
        expected.insert(it.key(), it.value().toString());
    QCOMPARE(PortalPeer::fields(line), expected);
}

// Login reports the device class as "1" for both phone profiles and "2" for a tablet.
void TestPortalOperations::ratingTypeFollowsIdiom_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("ratingtype");
    QTest::newRow("phone") << "phone"
                           << "1";
    QTest::newRow("short phone") << "short-phone"
                                 << "1";
    QTest::newRow("tablet") << "tablet"
                            << "2";
}

// Only the request matters here. The login itself carries no account, and its outcome is not
// checked.
void TestPortalOperations::ratingTypeFollowsIdiom()
{
    QFETCH(QString, profile);
    QFETCH(QString, ratingtype);
    QVERIFY(startPeer());
    // Set before the login call, which has to pick up the profile in force at that time.
    QVERIFY(AppConfig::instance().set("device/profile", profile));
    Outcome o;
    NetAction::login({}, o.callback());
    QTRY_COMPARE(o.calls, 1);
    QVERIFY(m_peer.waitForRequests(1));
    QCOMPARE(PortalPeer::fields(m_peer.requests().at(0)).value("ratingtype"), ratingtype);
}

// The parts are listed alphabetically because they are compared with the keys of a QMap, which are
// sorted.
void TestPortalOperations::crashLogUpload_data()
{
    QTest::addColumn<QByteArray>("crashLog"); // null = no file
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QStringList>("parts");

    QTest::newRow("without the file") << QByteArray() << QVariantMap {} << QStringList { "ratingtype", "userip" };
    // Chinese text and control bytes check that the log travels as binary data, without any
    // conversion.
    QTest::newRow("with the file") << QByteArray("异常名称：x\n\x01\x02 stack\n") << QVariantMap { { "extra", "e" } }
                                   << QStringList { "crashLogData", "extra", "ratingtype", "userip" };
    // Longer than the cap: its newest part, the last bytes, is sent.
    QTest::newRow("file over the cap") << QByteArray(1000, 'o') + QByteArray(NetAction::kCrashLogCap - 3, 'n') + "end"
                                       << QVariantMap {} << QStringList { "crashLogData", "ratingtype", "userip" };
    // Here the file wins over the caller, the opposite of the usual precedence for caller fields.
    QTest::newRow("file replaces caller's part")
        << QByteArray("from file") << QVariantMap { { "crashLogData", "caller" } }
        << QStringList { "crashLogData", "ratingtype", "userip" };
}

// Has the peer store what it receives, then compares the stored bytes with the file. A log that is
// too long is shortened for sending, while the file on disk keeps its full content.
void TestPortalOperations::crashLogUpload()
{
    QFETCH(QByteArray, crashLog);
    QFETCH(QVariantMap, params);
    QFETCH(QStringList, parts);
    QTemporaryDir uploads;
    QVERIFY(startPeer({ "--upload-dir", uploads.path() }));
    // The user address is the one session value set, and it is what makes the userip part appear.
    setSession({ std::nullopt, "10.0.0.2", std::nullopt, std::nullopt, std::nullopt, std::nullopt });
    const QString file = FileUtile::filePathAtAppDocuments("crashLog.txt");
    if (!crashLog.isNull())
        QVERIFY(FileUtile::storeItem(crashLog, "crashLog.txt", FileUtile::filePathAtAppDocuments()));

    Outcome o;
    NetAction::uploadCrashLog(params, o.callback());
    QTRY_COMPARE(o.calls, 1);
    QVERIFY(o.answer && !o.error);
    QVERIFY(o.answer->value("success info").toByteArray().contains("<ResponseCode>200</ResponseCode>"));
    QVERIFY(m_peer.waitForRequests(1));
    QCOMPARE(PortalPeer::fields(m_peer.requests().at(0)).keys(), parts);
    // The peer names a stored part after the number of the request and the name of the field, and
    // this is the first request.
    QFile kept(QDir(uploads.path()).filePath("upload-1-crashLogData"));
    QCOMPARE(kept.exists(), !crashLog.isNull());
    if (!crashLog.isNull()) {
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The long row has the cap plus 1000 bytes: 1000 times 'o', then cap - 3 times 'n', then
        // "end". The last cap bytes are exactly the 'n' run and "end", so a single 'o' in the
        // upload would mean a wrong cut.
        QCOMPARE(kept.readAll(), crashLog.right(NetAction::kCrashLogCap));
        QFile original(file);
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), crashLog); // left as it was
    }
}

// Starts four operations and cancels three. A cancelled operation must not call back at all, not
// even with an error, and must leave the session as it was.
void TestPortalOperations::cancelOperationsCallNothing()
{
    // The delay keeps the requests in flight while the cancel calls run. With a quick answer there
    // might be nothing left to cancel.
    QVERIFY(startPeer({ "--delay-ms", "300" }));
    const QString base = m_peer.url().toString();
    setSession({ "AC", "10.0.0.2", base + "login.do", "u-1", base + "logoff.do", 5.0 });
    Outcome online, login, logout, check;
    NetAction::onLineRequest({}, online.callback());
    NetAction::login({}, login.callback());
    NetAction::logout({}, logout.callback());
    NetAction::checkDeviceInfo({}, check.callback());
    NetAction::cancelOnLineRequest();
    NetAction::cancelLoginRequest();
    NetAction::cancelLogoutRequest();
    // Read right after the cancel calls, without running the event loop, so cancelled operations
    // must leave the count at once. The device check is the one that remains.
    QCOMPARE(OvClient::shareClient().operationCount(), 1);
    QTRY_COMPARE(check.calls, 1);
    settle();
    QCOMPARE(online.calls + login.calls + logout.calls, 0);
    // A completed online query would have set a new time, and a successful logout would have
    // removed it.
    QCOMPARE(Session::now().startTime, std::optional<double>(5.0));
}

// The text is looked up by the whole code, while the number is parsed from its beginning. The odd
// rows below follow from that difference.
void TestPortalOperations::handleError_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("number");
    QTest::newRow("400") << "400"
                         << "登录失败，请稍后重试" << 400;
    QTest::newRow("401") << "401"
                         << "账号或密码错误" << 401;
    QTest::newRow("503") << "503"
                         << "服务暂不可用，请稍后重试" << 503;
    // Success codes get the "unknown error" text as well, so a caller has to recognise success
    // before asking for an error.
    QTest::newRow("200 is not listed") << "200"
                                       << "未知错误" << 200;
    QTest::newRow("150 is not listed") << "150"
                                       << "未知错误" << 150;
    // A null string and an empty one are both tried, and both give 0.
    QTest::newRow("absent") << QString() << "未知错误" << 0;
    QTest::newRow("empty") << ""
                           << "未知错误" << 0;
    QTest::newRow("not a number") << "abc"
                                  << "未知错误" << 0;
    // Parsing stops at the "x" and yields 404, but the text "404x" matches no entry, so the
    // message is the general one.
    QTest::newRow("trailing text") << "404x"
                                   << "未知错误" << 404;
    QTest::newRow("leading blanks") << "  42"
                                    << "未知错误" << 42;
    QTest::newRow("negative") << "-7"
                              << "未知错误" << -7;
    // 99999999999 exceeds the int limit of 2147483647 and is held at that limit instead of
    // wrapping round.
    QTest::newRow("too large saturates") << "99999999999"
                                         << "未知错误" << INT_MAX;
}

void TestPortalOperations::handleError()
{
    QFETCH(QString, code);
    QFETCH(QString, domain);
    QFETCH(int, number);
    // The extra parentheses are needed: the comma inside the braces would otherwise split the
    // macro argument.
    QCOMPARE(NetAction::handleError(code), (OvError { domain, number }));
}

void TestPortalOperations::passwordFieldVectors_data()
{
    // Key "TestVector-Key1" (a test value, not the app's); expected texts from
    // `printf %s PW | openssl enc -aes-128-cbc -K $(printf %s KEY | openssl md5 -r) -iv 00..00`.
    QTest::addColumn<QString>("password");
    // Upper-case hex of the cipher bytes, so 16 bytes become 32 characters.
    QTest::addColumn<QString>("field");
    QTest::newRow("ascii") << "secret"
                           << "3A074A3C9FBBEE03CD34C5CD39DD3D4C";
    // Padding fills up to the next full block, and an empty text still gets a block of 16 padding
    // bytes, so the field is not empty.
    QTest::newRow("empty: one padding block") << ""
                                              << "3E57EE33C678914EAB4103CB8D6E5442";
    // Four characters of three bytes each make 12 bytes in UTF-8, which fit into one block.
    // Another encoding would give a different result.
    QTest::newRow("UTF-8") << "中文密码"
                           << "85278B4CFC1E9BB4621057CD2659901C";
    // Sixteen bytes fill a block exactly, and padding adds a whole second one: 32 bytes, or 64 hex
    // digits.
    QTest::newRow("one full block adds a block") << "0123456789abcdef"
                                                 << "680FD9D724FDDDCBE92811F035391974FA3DF3D9A5F4528DFC6BDD962CD2A819";
    // These characters have a meaning in form data. They must be encrypted as typed, before any
    // form encoding takes place.
    QTest::newRow("form characters") << "p@ss word&=+%"
                                     << "5909334F0FE40E7903E89BAD54A5D7B0";
}

// Replaces the configured key for this test. The reset in init() takes it back before the next
// one.
void TestPortalOperations::passwordFieldVectors()
{
    QFETCH(QString, password);
    QFETCH(QString, field);
    QVERIFY(AppConfig::instance().set("login/key", "TestVector-Key1"));
    QCOMPARE(NetAction::loginPasswordField(password), field);
}

void TestPortalOperations::passwordFieldMatchesOpensslTool_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("short") << "pw";
    // Thirty-one bytes need a single byte of padding, the smallest amount possible.
    QTest::newRow("31 bytes") << QString(31, u'z');
    QTest::newRow("Chinese") << "密码口令";
}

// Computes the same field with the openssl command and compares the two, which checks the key
// derivation, cipher and padding against an independent program. It is skipped where the command
// is not installed.
void TestPortalOperations::passwordFieldMatchesOpensslTool()
{
    QFETCH(QString, password);
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty())
        QSKIP("openssl command not installed");
    // With the configured key, whatever it is.
    const QByteArray keyHex = Crypto::md5(AppConfig::instance().loginKey()).toHex();
    QProcess p;
    // With -K and -iv the tool takes key and vector directly as hex and derives nothing from a
    // passphrase, so no salt header precedes the output.
    p.start(openssl, { "enc", "-aes-128-cbc", "-K", QString::fromLatin1(keyHex), "-iv", QString(32, u'0') });
    QVERIFY(p.waitForStarted());
    p.write(password.toUtf8());
    // Signals the end of input. Until then openssl keeps waiting for more data, writes no final
    // block and does not exit.
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 0);
    const QString field = NetAction::loginPasswordField(password);
    QCOMPARE(field, QString::fromLatin1(p.readAllStandardOutput().toHex().toUpper()));
    QCOMPARE(field.size() % 32, 0);
}

// Checks the cipher against published standard vectors, so a failure here points to the encryption
// itself and not to the key derivation or hex form tested above.
void TestPortalOperations::aesPrimitiveKnownAnswer()
{
    // NIST SP 800-38A F.2.1 CBC-AES128.Encrypt, first two blocks (PKCS#7 adds a third).
    const QByteArray key = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    const QByteArray cipher = Crypto::aesCbcEncrypt(key, iv, plain);
    // The 32 bytes of plain text are two full blocks, and the padding adds a third.
    QCOMPARE(cipher.size(), 48);
    // The published vector has no padding, so the third block is left out of the comparison.
    QCOMPARE(cipher.left(32).toHex(), QByteArray("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"));
    // FIPS-197 C.1 with a zero vector: the first CBC block is the plain AES block.
    const QByteArray c1 = Crypto::aesCbcEncrypt(QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"),
        QByteArray(16, '\0'), QByteArray::fromHex("00112233445566778899aabbccddeeff"));
    QCOMPARE(c1.left(16).toHex(), QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
}

// With a forced status the status alone decides. Without one, the answer depends on whether the
// route to the probe host leaves through the configured Wi-Fi interface.
void TestPortalOperations::internetProbe_data()
{
    QTest::addColumn<QString>("wifiInterface");
    QTest::addColumn<int>("forced"); // -1 = the real routing state
    QTest::addColumn<bool>("expected");
    // The probe host is 127.0.0.1, whose route leaves through "lo".
    QTest::newRow("route through the Wi-Fi interface") << "lo" << -1 << true;
    QTest::newRow("route through another interface (cellular)") << "kvtest-wlan0" << -1 << false;
    // The interface matches the route here, yet the forced status must win. The "Wi-Fi" row tests
    // the reverse, with an interface that does not match.
    QTest::newRow("cellular") << "lo" << int(Reachability::Status::ReachableViaWWAN) << false;
    QTest::newRow("not reachable") << "lo" << int(Reachability::Status::NotReachable) << false;
    QTest::newRow("Wi-Fi") << "kvtest-wlan0" << int(Reachability::Status::ReachableViaWiFi) << true;
}

// Checks the answer and also how it is delivered: once, after the call has returned, and on the
// application's main thread.
void TestPortalOperations::internetProbe()
{
    QFETCH(QString, wifiInterface);
    QFETCH(int, forced);
    QFETCH(bool, expected);
    QVERIFY(AppConfig::instance().set("device/wifiInterface", wifiInterface));
    // Destroying the fixed object is what brings back the real network state. init() creates a new
    // one for the next row.
    if (forced < 0)
        m_reachability.reset(); // the system's own service
    else
        m_reachability->status = static_cast<Reachability::Status>(forced);
    int calls = 0;
    // Starts as the opposite of the expected value, so a callback that passes nothing useful
    // cannot succeed by chance.
    bool answer = !expected;
    QThread *thread = nullptr;
    // The lambda refers to local variables, so the test has to wait for the call before it
    // returns.
    NetAction::canConnectInternet([&](bool viaWifi) {
        ++calls;
        answer = viaWifi;
        thread = QThread::currentThread();
    });
    QCOMPARE(calls, 0); // answered later, on the main thread
    QTRY_COMPARE(calls, 1);
    QCOMPARE(answer, expected);
    QCOMPARE(thread, QCoreApplication::instance()->thread());
}

// Provides a QCoreApplication without a display. The replies, the timed waits and the thread check
// in internetProbe() rely on it.
QTEST_GUILESS_MAIN(TestPortalOperations)
#include "tst_portal_operations.moc"
