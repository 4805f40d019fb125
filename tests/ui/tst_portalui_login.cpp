/*
 * Drives the portal login screen through taps, key presses and direct calls, and checks what it
 * sends to a portal peer on loopback, which tips it gives, what it stores in UserInfo and which
 * page it presents. Before each test the settings are reset and a new sandbox, window and login
 * screen are built, in that order, because a screen is made under the settings in force at that
 * moment. Prompts go to a recorder unless a test installs the drawing presenter. Real logins
 * finish through the event loop and are waited for, while logins in the test environment are
 * finished when the call returns. Tests that need a hanging or slow portal start a peer of their
 * own and point the app at it.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPointingDevice>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "common/FixedReachability.h"
#include "common/PortalPeer.h"
#include "common/RecordingPresenter.h"
#include "common/Sandbox.h"
#include "common/UiTestMain.h"
#include "platform/core/AppConfig.h"
#include "platform/core/PromptPresenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AppNotifications.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/SmsComposer.h"
#include "platform/ui/TouchTargets.h"
#include "platform/ui/UiPromptPresenter.h"
#include "platform/ui/ViewController.h"
#include "portal/OvClient.h"
#include "portal/UserInfo.h"
#include "portal/ui/CheckBoxButton.h"
#include "portal/ui/OvActivityIndicator.h"
#include "portal/ui/OvHomePageForIphoneViewController.h"
#include "portal/ui/OvLongPressGesture.h"
#include "portal/ui/OvViewController.h"

namespace {

// Registered with the peer in initTestCase, so a login with this pair succeeds. Its 133 prefix
// also passes the screen's own check.
const QString kAccount = QStringLiteral("13300000000");
const QString kPassword = QStringLiteral("secret");
// The password has a space at the start, in the middle and at the end. The peer knows it in
// exactly this form, so a login with it succeeds only if nothing on the way trims or collapses it.
const QString kSpacedAccount = QStringLiteral("18900000001");
const QString kSpacedPassword = QStringLiteral(" pa ss ");

// A composer that can send and waits for the test to finish it.
class ComposerDouble final : public SmsComposer
{
public:
    // Makes the screen take the path that presents a composer. With the desktop's own composer it
    // shows an alert instead, as smsUnavailable checks.
    bool canSendText() const override { return true; }
    void present(ViewController *, bool) override
    {
        // Nothing is drawn and no result is reported from here. The composer stays presented until
        // the test calls finish().
        setPresented(true);
        ++presented;
        last = this;
        lastRecipients = recipients();
        lastBody = body();
    }
    void dismiss(bool) override
    {
        setPresented(false);
        ++dismissed;
    }
    // Static because the login screen makes the composer itself through the factory and the test
    // never holds it. The values outlast each composer, so smsResult sets both counters back to
    // zero before it starts.
    static inline int presented = 0;
    static inline int dismissed = 0;
    // Becomes null by itself when the composer is destroyed, which is how smsResult sees that it
    // was released.
    static inline QPointer<ComposerDouble> last;
    static inline QStringList lastRecipients;
    static inline QString lastBody;
};

// Connections the portal peer holds open: its side of every established TCP connection to its
// port on loopback, from the kernel's table.
int establishedAt(quint16 port)
{
    // Linux's table of IPv4 TCP sockets. If it can't be opened the result is -1, which matches
    // neither the 0 nor the 1 the callers compare with, so the failure isn't taken for "no
    // connection".
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    // The kernel writes a port as four upper-case hex digits after a colon. Port 8080 gives
    // ":1F90", and port 80 gives ":0050" thanks to the padding.
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        // After simplified() the columns are slot, local address, remote address and state, where
        // 01 means established. Only the local column is compared, so the app's end of the same
        // loopback connection, which has this port as its remote one, isn't counted and one
        // connection gives 1, not 2. The size check skips the empty piece after the last line
        // break.
        const QList<QByteArray> columns = line.simplified().split(' ');
        if (columns.size() > 3 && columns.at(1).endsWith(local) && columns.at(3) == "01")
            ++count;
    }
    return count;
}

// Leaves out requests of other kinds, so that counts and positions refer to the login and logout
// exchange alone. The order of requests() is kept: index 0 is the earliest POST listed.
QStringList posts(PortalPeer &peer)
{
    QStringList out;
    const QStringList lines = peer.requests();
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("POST ")))
            out.append(line);
    }
    return out;
}

} // namespace

// One peer and one tip recorder serve the whole class, so their records would run on from test to
// test; init clears both. Window, screens and sandbox are made anew for each test and each data
// row.
class TestPortalUiLogin : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, and init and cleanup around each test and each of its data
    // rows. cleanup also runs after a row that failed, so it can't count on the test having
    // reached its end.
    void initTestCase();
    void init();
    void cleanup();

    // A slot whose name ends in _data adds the rows for the slot named without it. The columns
    // there must match the QFETCH names and types here.
    void validation_data();
    void validation();
    void fullLoginAndLogout();
    void successTipReplacesErrorTip();
    void successTipOverOnlinePage();
    void refusedLogin();
    void secondTapDuringExchange();
    void leftDuringExchange_data();
    void leftDuringExchange();
    void pageMadeAhead_data();
    void pageMadeAhead();
    void loginWithoutWifiAddress();
    void loginWithoutNetwork();
    void loginSendsWhatWasChecked();
    void testEnvironmentSendsNothing();
    void testSwitch();
    void longPressTogglesOnce();
    void rememberPasswordAcrossRestart_data();
    void rememberPasswordAcrossRestart();
    void checkBoxUntickEmptiesPassword();
    void foregroundRefillsFields();
    void smsResult_data();
    void smsResult();
    void smsUnavailable();
    void keyboardMove_data();
    void keyboardMove();
    void keyboardCoveringAField_data();
    void keyboardCoveringAField();
    void fingerReachesTheSmallBackButton_data();
    void fingerReachesTheSmallBackButton();
    void backIsTheBackButton_data();
    void backIsTheBackButton();
    void layout_data();
    void layout();
    void returnKeys();

private:
    void typeLogin(const QString &account, const QString &password);
    // A new window with a new login screen presented (the old window goes first); presenter, when
    // given, takes the prompts before the login screen is made.
    void showLoginScreen(PromptPresenter *presenter = nullptr);
    // Gives an empty string when no tip was recorded, so a comparison with an expected text fails
    // cleanly instead of reading past an empty list.
    QString lastTip() const { return m_tips.tips.isEmpty() ? QString() : m_tips.tips.last(); }

    PortalPeer m_peer;
    RecordingPresenter m_tips; // the tips recorded, not drawn: none is dropped behind another
    // Outlives the window in cleanup, so screens being destroyed still have their store.
    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<AppWindow> m_window;
    // Both pointers only watch their controllers and turn null when these are destroyed. They
    // don't own them.
    QPointer<ViewController> m_root;
    QPointer<OvViewController> m_login;
};

void TestPortalUiLogin::initTestCase()
{
    // Each account is given to the peer as "account:password". If the peer doesn't start, the
    // failure here makes Qt Test skip all the tests of the class.
    QVERIFY2(m_peer.start({ QStringLiteral("--account"), kAccount + QLatin1Char(':') + kPassword,
                 QStringLiteral("--account"), kSpacedAccount + QLatin1Char(':') + kSpacedPassword }),
        qPrintable(m_peer.errorString()));
}

void TestPortalUiLogin::init()
{
    // Must come before the settings below, which it would otherwise wipe. It also drops the
    // profile, SMS number or interface an earlier test chose.
    AppConfig::instance().reset();
    QVERIFY(m_peer.configureApp());
    // The loopback interface stands for the device's Wi-Fi, so the address the app reports is
    // 127.0.0.1. fullLoginAndLogout expects it in the first request.
    QVERIFY(AppConfig::instance().set(QStringLiteral("device/wifiInterface"), QStringLiteral("lo")));
    // Nothing listens on the discard port: the carrier page fails at once and stays on loopback.
    QVERIFY(AppConfig::instance().set(QStringLiteral("carrier/pageHost"), QStringLiteral("127.0.0.1:9")));
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    setTestEnvironment(false);

    m_window = std::make_unique<AppWindow>();
    m_root = new ViewController;
    m_window->setRootViewController(m_root);
    m_window->makeKeyAndVisible();
    // In place before the login screen is made, so that a tip given while it loads is recorded
    // too.
    PromptPresenter::setCurrent(&m_tips);
    // The recorder lives as long as the class. Several tests compare the entire list, so a tip
    // left by an earlier test would fail them.
    m_tips.tips.clear();

    m_login = new OvViewController;
    // Without animation, so the screen is up when the call returns and the tests can start on it
    // straight away.
    m_root->presentViewController(m_login, false);
    QVERIFY(m_login->isViewLoaded());
    // Waits such as waitForRequests(2) count from this point, so requests left from earlier tests
    // must be gone.
    m_peer.clearRequests();
}

void TestPortalUiLogin::showLoginScreen(PromptPresenter *presenter)
{
    // Tests that choose another device profile call this afterwards, because the screen made by
    // init was built under the earlier profile. m_root and m_login point to the new controllers
    // when it returns. Without a presenter the current one stays, so m_tips goes on recording.
    m_window.reset();
    m_window = std::make_unique<AppWindow>();
    m_root = new ViewController;
    m_window->setRootViewController(m_root);
    m_window->makeKeyAndVisible();
    if (presenter)
        PromptPresenter::setCurrent(presenter);
    m_login = new OvViewController;
    m_root->presentViewController(m_login, false);
}

void TestPortalUiLogin::cleanup()
{
    // The loop runs over a copy of the list, so an alert that leaves the visible ones while being
    // dismissed can't disturb it.
    const auto alerts = AlertView::visibleAlerts();
    for (AlertView *alert : alerts)
        alert->dismiss(false);
    // The screens are destroyed while a presenter and the sandbox still exist, for whatever they
    // do on their way out. Only then are those two taken away.
    m_window.reset();
    PromptPresenter::setCurrent(nullptr);
    m_sandbox.reset();
    setTestEnvironment(false);
    AppConfig::instance().reset();
}

void TestPortalUiLogin::typeLogin(const QString &account, const QString &password)
{
    // Only fills the fields. Checking and storing happen at loginIn() or a tap on the login
    // button.
    m_login->accountTextField()->setText(account);
    m_login->passwordTextField()->setText(password);
}

void TestPortalUiLogin::validation_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");

    // The accepted accounts begin with 133, 153, 177, 180, 181 or 189. Only the prefix decides:
    // "133" alone and "133abc" pass as well, while eleven digits starting with 130 don't.
    QTest::newRow("133 eleven digits") << QStringLiteral("13300000000") << QStringLiteral("pw") << true;
    QTest::newRow("177") << QStringLiteral("17712345678") << QStringLiteral("pw") << true;
    QTest::newRow("153") << QStringLiteral("15312345678") << QStringLiteral("pw") << true;
    QTest::newRow("189") << QStringLiteral("18912345678") << QStringLiteral("pw") << true;
    QTest::newRow("180") << QStringLiteral("18012345678") << QStringLiteral("pw") << true;
    QTest::newRow("181") << QStringLiteral("18112345678") << QStringLiteral("pw") << true;
    QTest::newRow("prefix alone") << QStringLiteral("133") << QStringLiteral("pw") << true;
    QTest::newRow("not all digits") << QStringLiteral("133abc") << QStringLiteral("pw") << true;
    QTest::newRow("130 refused") << QStringLiteral("13012345678") << QStringLiteral("pw") << false;
    // The leading space moves 133 away from the start. The refusal shows that the account isn't
    // trimmed before the check.
    QTest::newRow("prefix not at start") << QStringLiteral(" 13312345678") << QStringLiteral("pw") << false;
    QTest::newRow("empty account") << QString() << QStringLiteral("pw") << false;
    QTest::newRow("empty password") << QStringLiteral("13312345678") << QString() << false;
    // A password made up only of spaces and tabs counts as blank. A line break doesn't, and spaces
    // around other characters are no reason to refuse, nor are they removed before storing.
    QTest::newRow("three spaces") << QStringLiteral("13312345678") << QStringLiteral("   ") << false;
    QTest::newRow("tab and spaces") << QStringLiteral("13312345678") << QStringLiteral(" \t ") << false;
    QTest::newRow("spaces kept") << QStringLiteral("13312345678") << QStringLiteral(" pw ") << true;
    QTest::newRow("line break is not blank") << QStringLiteral("13312345678") << QStringLiteral("\n") << true;
}

// Accepted input is stored as typed (test environment: no request), refused input stores nothing.
void TestPortalUiLogin::validation()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(bool, accepted);

    // In the test environment the page is up as soon as loginIn() returns, so the checks below
    // need no waiting.
    setTestEnvironment(true);
    typeLogin(account, password);
    m_login->loginIn();

    if (accepted) {
        QCOMPARE(UserInfo::shareUserInfo().account(), account);
        QCOMPARE(UserInfo::shareUserInfo().password(), password);
        QVERIFY(qobject_cast<OvHomePageForIphoneViewController *>(m_login->presentedViewController()));
    } else {
        QCOMPARE(m_tips.tips, QStringList { QStringLiteral("密码账号不正确") });
        // The sandbox is new for each row, so an empty value here means that the refused login
        // wrote nothing.
        QCOMPARE(UserInfo::shareUserInfo().account(), QString());
        QCOMPARE(UserInfo::shareUserInfo().password(), QString());
        QVERIFY(!m_login->presentedViewController());
    }
    // On a string list, contains() compares whole entries, so this checks that no tip is the
    // password itself. The empty password is excepted, since there is nothing in it to give away.
    QVERIFY(!m_tips.tips.contains(password) || password.isEmpty());
}

void TestPortalUiLogin::fullLoginAndLogout()
{
    typeLogin(kSpacedAccount, kSpacedPassword);
    QTest::mouseClick(m_login->loginButton(), Qt::LeftButton);
    // Checked before the event loop runs again: the HUD has to be there as a direct result of the
    // tap, ahead of any answer.
    QCOMPARE(ProgressHUD::allHUDsForView(m_login).size(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(
        qobject_cast<OvHomePageForIphoneViewController *>(m_login->presentedViewController()), 10000);
    QCOMPARE(lastTip(), QStringLiteral("登陆成功"));
    QTRY_VERIFY(ProgressHUD::allHUDsForView(m_login).isEmpty());

    const QStringList sent = posts(m_peer);
    // A login takes two POSTs: the online query, which carries the device's address, then the
    // login itself with the user name.
    QCOMPARE(sent.size(), 2);
    QCOMPARE(PortalPeer::target(sent.at(0)), QStringLiteral("POST /showlogin.do"));
    QCOMPARE(PortalPeer::fields(sent.at(0)).value(QStringLiteral("wlanuserip")), QStringLiteral("127.0.0.1"));
    QCOMPARE(PortalPeer::fields(sent.at(0)).value(QStringLiteral("acname")), QStringLiteral("BPSS_BRAS_1"));
    QCOMPARE(PortalPeer::fields(sent.at(1)).value(QStringLiteral("username")), kSpacedAccount);
    // The peer accepted the spaced password: it was sent with its spaces, and never in clear.
    for (const QString &line : sent)
        QVERIFY(!line.contains(QStringLiteral("pa ss")));
    QVERIFY(UserInfo::shareUserInfo().startTime().has_value());

    auto *page = qobject_cast<OvHomePageForIphoneViewController *>(m_login->presentedViewController());
    // Logging out destroys the page, so the raw pointer can't be used afterwards. The guard turns
    // null and shows that it really went.
    QPointer<OvHomePageForIphoneViewController> guard(page);
    QVERIFY(page->myTimer() && page->myTimer()->isActive());

    // Leaves the logout request as the first entry read further down.
    m_peer.clearRequests();
    page->clickLogOut();
    QCOMPARE(AlertView::visibleAlerts().size(), 1);
    QCOMPARE(AlertView::visibleAlerts().first()->message(), QStringLiteral("确定要退出么？"));
    // Index 1 is the confirming button. Nothing leaves the page before it is pressed.
    AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(1, false);

    QTRY_VERIFY_WITH_TIMEOUT(!m_login->presentedViewController(), 10000);
    QTRY_VERIFY(guard.isNull());
    QVERIFY(m_login->isVisible());
    // value(0) gives an empty string if nothing was posted, so the comparison fails instead of the
    // access.
    QCOMPARE(PortalPeer::target(posts(m_peer).value(0)), QStringLiteral("POST /logoff.do"));
    QVERIFY(!UserInfo::shareUserInfo().startTime().has_value());
    // The fields keep what the user typed.
    QCOMPARE(m_login->accountTextField()->text(), kSpacedAccount);
    QCOMPARE(m_login->passwordTextField()->text(), kSpacedPassword);
}

// A login right after an error tip: the error tip, still on screen, gives way to the success tip.
void TestPortalUiLogin::successTipReplacesErrorTip()
{
    // Tips are now drawn as HUDs on the window and m_tips records none of them. cleanup takes this
    // presenter away again.
    PromptPresenter::setCurrent(UiPromptPresenter::instance());
    // The prefix 123 is refused by the screen's own check, so the error tip is there at once and
    // no request runs beside the next login.
    typeLogin(QStringLiteral("12300000000"), kPassword);
    QTest::mouseClick(m_login->loginButton(), Qt::LeftButton);
    const auto windowTips = [this] {
        QStringList shown;
        for (ProgressHUD *hud : ProgressHUD::allHUDsForView(m_window.get())) {
            // Hidden HUDs are passed over, so the list holds just the tips a user could see. Two
            // entries would mean that the tips overlap.
            if (hud->isVisible())
                shown << hud->labelText();
        }
        return shown;
    };
    QCOMPARE(windowTips(), QStringList { QStringLiteral("密码账号不正确") });
    QTest::qWait(500);
    typeLogin(kAccount, kPassword);
    QTest::mouseClick(m_login->loginButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        qobject_cast<OvHomePageForIphoneViewController *>(m_login->presentedViewController()), 10000);
    // Brings the page's arrival to its end, so the tips are read in the settled window rather than
    // in mid-animation.
    m_window->finishTransition();
    QCOMPARE(windowTips(), QStringList { QStringLiteral("登陆成功") });
}

// The success tip is asked for just before the online page comes up: it must stay over the page,
// shown and drawn, not slip beneath it.
void TestPortalUiLogin::successTipOverOnlinePage()
{
    PromptPresenter::setCurrent(UiPromptPresenter::instance());
    typeLogin(kAccount, kPassword);
    QTest::mouseClick(m_login->loginButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        qobject_cast<OvHomePageForIphoneViewController *>(m_login->presentedViewController()), 10000);
    auto *page = qobject_cast<OvHomePageForIphoneViewController *>(m_login->presentedViewController());
    m_window->finishTransition();
    QVERIFY(page->isVisible());
    // The carrier page's own loading HUD is gone (its address refuses at once).
    QTRY_VERIFY(ProgressHUD::allHUDsForView(page->webView()).isEmpty());

    // Looks among the window's direct children only. The stacking check below needs the tip and
    // the page to be siblings, because their places are compared in one list of children.
    auto *tip = m_window->findChild<ProgressHUD *>(QStringLiteral("softTip"), Qt::FindDirectChildrenOnly);
    QVERIFY(tip);
    QCOMPARE(tip->labelText(), QStringLiteral("登陆成功"));
    QVERIFY(tip->isVisible());
    const QObjectList stacked = m_window->children();
    // Qt paints sibling widgets in the order of the children list, so a higher index means drawn
    // later and lying on top.
    QVERIFY(stacked.indexOf(tip) > stacked.indexOf(page));

    // In the window's picture the tip's dark box covers the middle of the page (above its text).
    const QPoint probe = tip->geometry().center() - QPoint(0, 24);
    // Tests nine points in a row, from 16 left of the probe to 16 right of it in steps of 4. A
    // lightness above 90 on Qt's scale of 0 to 255 at a single point is enough to say no.
    const auto darkAcross = [probe](const QImage &image) {
        for (int dx = -16; dx <= 16; dx += 4) {
            if (image.pixelColor(probe + QPoint(dx, 0)).lightness() > 90)
                return false;
        }
        return true;
    };
    // The page by itself must not be dark there, or the check of the window's picture would pass
    // even without the tip. That second check is repeated until it holds, so a tip still fading in
    // has time.
    QVERIFY(!darkAcross(page->grab().toImage()));
    QTRY_VERIFY(darkAcross(m_window->grab().toImage()));
}

void TestPortalUiLogin::refusedLogin()
{
    // The account passes the screen's check and the password isn't blank, so the refusal has to
    // come from the peer. Afterwards both fields must still hold what was typed, ready for
    // correction.
    typeLogin(kAccount, QStringLiteral("wrong"));
    m_login->loginIn();
    QTRY_VERIFY_WITH_TIMEOUT(m_tips.tips.contains(QStringLiteral("账号或密码错误")), 10000);
    QTRY_VERIFY(ProgressHUD::allHUDsForView(m_login).isEmpty());
    QVERIFY(!m_login->presentedViewController());
    QCOMPARE(m_login->accountTextField()->text(), kAccount);
    QCOMPARE(m_login->passwordTextField()->text(), QStringLiteral("wrong"));
    QVERIFY(!m_tips.tips.contains(QStringLiteral("wrong")));
}

// A second tap while the first exchange runs: the first HUD goes, a second exchange runs beside the
// first, and only one online page comes up when both succeed.
void TestPortalUiLogin::secondTapDuringExchange()
{
    typeLogin(kAccount, kPassword);
    QTest::mouseClick(m_login->loginButton(), Qt::LeftButton);
    // Taken as a guarded pointer, as the second tap may destroy this HUD. value(0) gives null if
    // there is none.
    QPointer<ProgressHUD> first = ProgressHUD::allHUDsForView(m_login).value(0);
    QVERIFY(first);
    QTest::mouseClick(m_login->loginButton(), Qt::LeftButton);
    const QList<ProgressHUD *> huds = ProgressHUD::allHUDsForView(m_login);
    QCOMPARE(huds.size(), 1);
    QVERIFY(huds.first() != first);

    // Two exchanges of two requests each: four in all show that the second tap started its own
    // exchange and that the first one went on.
    QVERIFY(m_peer.waitForRequests(4));
    QTRY_COMPARE_WITH_TIMEOUT(m_tips.tips.count(QStringLiteral("登陆成功")), 2, 10000);
    QVERIFY(qobject_cast<OvHomePageForIphoneViewController *>(m_login->presentedViewController()));
    // Searches the whole window, including hidden widgets, so a second page lying unseen under the
    // first would be found.
    QCOMPARE(m_window->findChildren<OvHomePageForIphoneViewController *>().size(), 1);
    QTRY_VERIFY(ProgressHUD::allHUDsForView(m_login).isEmpty());
}

void TestPortalUiLogin::leftDuringExchange_data()
{
    QTest::addColumn<QStringList>("peerOptions");
    // The number of requests the peer must have seen before the user goes back. With the query
    // hanging that is 1. With the login hanging it is 2, because the query was answered first.
    QTest::addColumn<int>("requestsBeforeLeaving");
    QTest::newRow("answering portal, left at once") << QStringList {} << 0;
    QTest::newRow("online query hangs") << QStringList { QStringLiteral("--hang"), QStringLiteral("showlogin.do") }
                                        << 1;
    QTest::newRow("login hangs") << QStringList { QStringLiteral("--hang"), QStringLiteral("login.do") } << 2;
}

// Going back while the exchange runs ends it: no connection stays open at the portal, no callback
// speaks up later (not even once the request would have timed out), no page appears over the
// screen the user went back to. Coming back and trying again leaves nothing behind either.
void TestPortalUiLogin::leftDuringExchange()
{
    QFETCH(QStringList, peerOptions);
    QFETCH(int, requestsBeforeLeaving);
    // A peer of its own, since the hanging request is chosen when it starts. After configureApp()
    // the app talks to this one, and the next init points it back to m_peer.
    PortalPeer peer;
    QVERIFY2(peer.start(peerOptions + QStringList { QStringLiteral("--account"), kAccount + u':' + kPassword }),
        qPrintable(peer.errorString()));
    QVERIFY(peer.configureApp());
    // Long enough for the open connection to be seen on a loaded machine (the whole suite in
    // parallel) before the deadline ends it.
    constexpr int kShortTimeoutMs = 3000;
    QVERIFY(AppConfig::instance().set(QStringLiteral("net/formTimeoutMs"), kShortTimeoutMs));
    QVERIFY(AppConfig::instance().set(QStringLiteral("net/uploadTimeoutMs"), kShortTimeoutMs));
    // A failing QVERIFY returns from the function at once. The guard puts the normal time-outs
    // back on that way out too.
    const auto restoreTimeouts = qScopeGuard([] {
        AppConfig::instance().set(QStringLiteral("net/formTimeoutMs"), AppConfig::kFormTimeoutMs);
        AppConfig::instance().set(QStringLiteral("net/uploadTimeoutMs"), AppConfig::kUploadTimeoutMs);
    });

    // The second round presents the same login screen again, so anything the first one left in it
    // would show up here.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            m_root->presentViewController(m_login, false);
            QVERIFY(m_login->isVisible());
        }
        peer.clearRequests();
        typeLogin(kAccount, kPassword);
        m_login->loginIn();
        QVERIFY(peer.waitForRequests(requestsBeforeLeaving));
        // A hanging answer holds its connection until the request ends. (An answered one may leave
        // an idle connection for the next request: that is no request left running.)
        const bool hangs = !peerOptions.isEmpty();
        if (hangs)
            QTRY_COMPARE(establishedAt(peer.port()), 1);
        m_root->dismissViewControllerAnimated(false);

        QVERIFY(ProgressHUD::allHUDsForView(m_login).isEmpty());
        if (hangs)
            QTRY_COMPARE(establishedAt(peer.port()), 0);
        // Compared without waiting: going back must have cancelled the operations by the time the
        // dismissal returns.
        QCOMPARE(OvClient::shareClient().operationCount(), 0);
    }
    // Past the time-out the cancelled requests would have reported at.
    QTest::qWait(kShortTimeoutMs * 2);
    QCOMPARE(m_tips.tips, QStringList {});
    QVERIFY(!m_login->presentedViewController());
    QVERIFY(!m_root->presentedViewController());
    QVERIFY(m_window->findChildren<OvHomePageForIphoneViewController *>().isEmpty());
}

void TestPortalUiLogin::pageMadeAhead_data()
{
    // The panel's height follows the page's: on both phones it is 63 less (460 to 397, 548 to
    // 485), on the tablet 43 less (1004 to 961).
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QSize>("pageSize");
    QTest::addColumn<int>("panelHeight");
    QTest::newRow("short phone") << QStringLiteral("short-phone") << QSize(320, 460) << 397;
    QTest::newRow("4-inch phone") << QStringLiteral("phone") << QSize(320, 548) << 485;
    QTest::newRow("tablet") << QStringLiteral("tablet") << QSize(768, 1004) << 961;
}

// The next online page is made while the login screen is shown: it stays out of sight through a
// refused login, and when a login succeeds it comes up with its own size and counts from the new
// session's start, whatever an earlier session left behind.
void TestPortalUiLogin::pageMadeAhead()
{
    QFETCH(QString, profile);
    QFETCH(QSize, pageSize);
    QFETCH(int, panelHeight);
    QVERIFY(AppConfig::instance().set(QStringLiteral("device/profile"), profile));
    showLoginScreen();
    const auto pages = [this] { return m_window->findChildren<OvHomePageForIphoneViewController *>(); };
    // The page isn't there as soon as the screen is. It appears in a later turn of the event loop,
    // so it is waited for.
    QTRY_COMPARE(pages().size(), 1);
    QPointer<OvHomePageForIphoneViewController> ahead = pages().first();
    QVERIFY(ahead->isHidden());
    // No timer while the page waits out of sight. It starts counting only once the page is shown.
    QVERIFY(!ahead->myTimer());

    typeLogin(kAccount, QStringLiteral("wrong"));
    m_login->loginIn();
    QTRY_VERIFY_WITH_TIMEOUT(m_tips.tips.contains(QStringLiteral("账号或密码错误")), 10000);
    QVERIFY(!m_login->presentedViewController());
    QVERIFY(ahead && ahead->isHidden());
    QCOMPARE(pages().size(), 1);

    // A start time 93600 seconds back, which is 26 hours. If the page counted from it, the label
    // would read about 26 hours instead of 0:00:00.
    const double stale = QDateTime::currentMSecsSinceEpoch() / 1000.0 - 93600;
    UserInfo::shareUserInfo().setStartTime(stale);
    m_login->passwordTextField()->setText(kPassword);
    m_login->loginIn();
    QTRY_VERIFY_WITH_TIMEOUT(
        qobject_cast<OvHomePageForIphoneViewController *>(m_login->presentedViewController()), 10000);
    auto *page = qobject_cast<OvHomePageForIphoneViewController *>(m_login->presentedViewController());
    m_window->finishTransition();
    QCOMPARE(page->size(), pageSize);
    QCOMPARE(page->webBgView()->height(), panelHeight);
    QVERIFY(page->isVisible());
    QCOMPARE(page->showTimeInfoLabel()->text(), QStringLiteral("已联网 0:00:00"));
    QVERIFY(page->myTimer() && page->myTimer()->isActive());
    QVERIFY(*UserInfo::shareUserInfo().startTime() > stale);
    page->countTime();
    // Only the start of the text is compared, since a few seconds may have gone by since the
    // login.
    QVERIFY2(page->showTimeInfoLabel()->text().startsWith(QStringLiteral("已联网 0:00:")),
        qPrintable(page->showTimeInfoLabel()->text()));
    // Still one page in the window, so no further one is prepared while this one is up.
    QCOMPARE(pages().size(), 1);

    // Back on the login screen, the next page is a new one.
    QPointer<OvHomePageForIphoneViewController> shown(page);
    m_login->dismissViewControllerAnimated(false);
    // The dismissal may already have destroyed the page. The guarded pointer is null then, and
    // deleting null does nothing.
    delete shown.data();
    QTRY_COMPARE(pages().size(), 1);
    QVERIFY(pages().first()->isHidden());
}

void TestPortalUiLogin::loginWithoutWifiAddress()
{
    // No interface of this name is expected to exist, so the screen finds no address and gives its
    // tip before loginIn() returns.
    QVERIFY(AppConfig::instance().set(QStringLiteral("device/wifiInterface"), QStringLiteral("kvnosuch0")));
    typeLogin(kAccount, kPassword);
    m_login->loginIn();
    QCOMPARE(m_tips.tips, QStringList { QStringLiteral("用户ip地址获取中，请稍后再试！") });
    QVERIFY(ProgressHUD::allHUDsForView(m_login).isEmpty());
    // Stored all the same; nothing sent.
    QCOMPARE(UserInfo::shareUserInfo().account(), kAccount);
    QCOMPARE(UserInfo::shareUserInfo().password(), kPassword);

    // The next login with an address reaches the peer first: the refused one sent nothing.
    QVERIFY(AppConfig::instance().set(QStringLiteral("device/wifiInterface"), QStringLiteral("lo")));
    m_login->loginIn();
    QVERIFY(m_peer.waitForRequests(2));
    const QStringList sent = posts(m_peer);
    // Both POSTs belong to the second login. Had the one without an address sent anything, the
    // count would be higher.
    QCOMPARE(sent.size(), 2);
    QCOMPARE(PortalPeer::target(sent.first()), QStringLiteral("POST /showlogin.do"));
}

// Known to be offline: nothing is sent, the HUD goes at once and the screen says why, then that
// the login failed.
void TestPortalUiLogin::loginWithoutNetwork()
{
    // Reports the network as unreachable from here on. It has to exist before the tap, which asks
    // for the state.
    FixedReachability offline(Reachability::Status::NotReachable);
    typeLogin(kAccount, kPassword);
    // init clears the recorded tips but not this counter, so the test compares with its value
    // before the tap.
    const int hidesBefore = m_tips.hides;
    QTest::mouseClick(m_login->loginButton(), Qt::LeftButton);
    // The added parentheses keep the macro from splitting the list at its comma. Both tips must be
    // there, in this order, when the tap returns.
    QCOMPARE(m_tips.tips, (QStringList { QStringLiteral("亲！你网络有问题"), QStringLiteral("登录失败，请稍后重试") }));
    QVERIFY(m_tips.hides > hidesBefore);
    QTRY_VERIFY(ProgressHUD::allHUDsForView(m_login).isEmpty());
    QVERIFY(!m_login->presentedViewController());
    // Gives a request sent by mistake time to arrive before the peer's record is read.
    QTest::qWait(200);
    QVERIFY(posts(m_peer).isEmpty());
}

// What is typed while the online query runs does not reach the login: it sends the account and
// password that were checked and stored at the tap.
void TestPortalUiLogin::loginSendsWhatWasChecked()
{
    // Answers the online query slowly, which leaves time to change the fields between the query
    // and the login.
    PortalPeer peer;
    QVERIFY2(peer.start({ QStringLiteral("--account"), kAccount + u':' + kPassword, QStringLiteral("--slow"),
                 QStringLiteral("showlogin.do:1000") }),
        qPrintable(peer.errorString()));
    QVERIFY(peer.configureApp());
    typeLogin(kAccount, kPassword);
    m_login->loginIn();
    // The query has reached the peer by now, so the first values were already checked and stored.
    // Typing any earlier would test something else.
    QVERIFY(peer.waitForRequests(1));
    typeLogin(QStringLiteral("13399999999"), QString());
    QTRY_VERIFY_WITH_TIMEOUT(
        qobject_cast<OvHomePageForIphoneViewController *>(m_login->presentedViewController()), 10000);
    QVERIFY(m_tips.tips.contains(QStringLiteral("登陆成功")));
    const QStringList sent = posts(peer);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(PortalPeer::fields(sent.at(1)).value(QStringLiteral("username")), kAccount);
    QCOMPARE(UserInfo::shareUserInfo().password(), kPassword);
}

void TestPortalUiLogin::testEnvironmentSendsNothing()
{
    setTestEnvironment(true);
    // The peer doesn't know this password. Coming through with it shows that no portal was asked.
    typeLogin(kAccount, QStringLiteral("anything"));
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    m_login->loginIn();
    const double after = QDateTime::currentMSecsSinceEpoch() / 1000.0;

    auto *page = qobject_cast<OvHomePageForIphoneViewController *>(m_login->presentedViewController());
    QVERIFY(page);
    const std::optional<double> start = UserInfo::shareUserInfo().startTime();
    // The session starts at the moment of the call, in seconds since the epoch, so it must lie
    // between the two readings around it.
    QVERIFY(start && *start >= before && *start <= after);

    QPointer<OvHomePageForIphoneViewController> guard(page);
    page->clickChangeAccount();
    QCOMPARE(AlertView::visibleAlerts().first()->message(), QStringLiteral("确定要更改用户么？"));
    AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(1, false);
    QTRY_VERIFY(guard.isNull());
    QVERIFY(!m_login->presentedViewController());
    // Changing the account leaves the start time alone, unlike the logout in fullLoginAndLogout,
    // which clears it.
    QCOMPARE(UserInfo::shareUserInfo().startTime(), start);

    // A real login afterwards is seen by the peer, so the log would have shown the earlier ones.
    setTestEnvironment(false);
    typeLogin(kAccount, kPassword);
    m_login->loginIn();
    QVERIFY(m_peer.waitForRequests(2));
    const QStringList sent = posts(m_peer);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(PortalPeer::target(sent.first()), QStringLiteral("POST /showlogin.do"));
}

void TestPortalUiLogin::testSwitch()
{
    QCOMPARE(isTestEnvironment(), false);
    m_login->changeTestCondition(OvLongPressGesture::Began);
    QCOMPARE(isTestEnvironment(), true);
    QCOMPARE(lastTip(), QStringLiteral("进入测试环境"));
    // The gesture states other than Began. A long press passes through several of them, and only
    // Began may switch.
    for (int state : { 0, 2, 3, 4 })
        m_login->changeTestCondition(state);
    QCOMPARE(isTestEnvironment(), true);
    // Four switches would cancel each other out and leave the test environment on, so it is the
    // number of tips that shows none took place.
    QCOMPARE(m_tips.tips.size(), 1);
    m_login->changeTestCondition(OvLongPressGesture::Began);
    QCOMPARE(isTestEnvironment(), false);
    QCOMPARE(lastTip(), QStringLiteral("进入正式环境，需要kelvara网络"));
}

// A real press held on the logo: it toggles once when recognized, however long it lasts.
void TestPortalUiLogin::longPressTogglesOnce()
{
    OvLongPressGesture *gesture = m_login->testConditionGesture();
    QVERIFY(gesture && gesture->view());
    // Shortens the wait for recognition. The switch then happens while the button is still down,
    // which is why the state is checked before the release.
    gesture->setMinimumPressDurationMs(50);
    QWidget *logo = gesture->view();
    QTest::mousePress(logo, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_COMPARE(isTestEnvironment(), true);
    QCOMPARE(gesture->state(), OvLongPressGesture::Began);
    // Moving and letting go bring further states of the same gesture. Neither may switch back, and
    // the single tip at the end confirms it.
    QTest::mouseMove(logo, QPoint(6, 6));
    QCOMPARE(isTestEnvironment(), true);
    QTest::mouseRelease(logo, Qt::LeftButton, {}, QPoint(6, 6));
    QCOMPARE(isTestEnvironment(), true);
    QCOMPARE(m_tips.tips, QStringList { QStringLiteral("进入测试环境") });

    // A short tap recognizes nothing.
    gesture->setMinimumPressDurationMs(5000);
    QTest::mouseClick(logo, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(isTestEnvironment(), true);
}

void TestPortalUiLogin::rememberPasswordAcrossRestart_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::newRow("ticked") << true;
    QTest::newRow("unticked") << false;
}

void TestPortalUiLogin::rememberPasswordAcrossRestart()
{
    QFETCH(bool, ticked);
    CheckBoxButton *box = m_login->loginStorepswBtn();
    QCOMPARE(box->checkState(), 0);
    if (ticked)
        QTest::mouseClick(box, Qt::LeftButton);
    setTestEnvironment(true);
    typeLogin(kAccount, kPassword);
    m_login->loginIn();
    QVERIFY(m_login->presentedViewController());
    // The tick doesn't decide whether the password is stored, only whether a new screen fills it
    // in. The unticked row therefore ends with an empty field although the store has the password.
    QCOMPARE(UserInfo::shareUserInfo().password(), kPassword); // stored either way

    // Restart: a new settings instance and a new login screen read the store.
    m_window.reset();
    m_sandbox->restartApp();
    showLoginScreen(&m_tips);

    QCOMPARE(m_login->accountTextField()->text(), kAccount);
    QCOMPARE(m_login->passwordTextField()->text(), ticked ? kPassword : QString());
    QCOMPARE(m_login->loginStorepswBtn()->checkState(), ticked ? 1 : 0);
}

void TestPortalUiLogin::checkBoxUntickEmptiesPassword()
{
    // Puts a ticked box and a stored password into the store, then has the screen take its state
    // from there.
    UserInfo::shareUserInfo().setStorePsw(true);
    UserInfo::shareUserInfo().setPassword(kPassword);
    m_login->checkStorePsw();
    QCOMPARE(m_login->passwordTextField()->text(), kPassword);

    QTest::mouseClick(m_login->loginStorepswBtn(), Qt::LeftButton);
    QCOMPARE(m_login->loginStorepswBtn()->checkState(), 0);
    QCOMPARE(m_login->passwordTextField()->text(), QString());
    QCOMPARE(UserInfo::shareUserInfo().storePsw(), false);
    // Unticking empties the field and clears the flag but leaves the stored password, which is
    // what lets the foreground notification fill it in again below.
    QCOMPARE(UserInfo::shareUserInfo().password(), kPassword);

    // Ticking again does not bring the password back until the fields are refilled.
    QTest::mouseClick(m_login->loginStorepswBtn(), Qt::LeftButton);
    QCOMPARE(UserInfo::shareUserInfo().storePsw(), true);
    QCOMPARE(m_login->passwordTextField()->text(), QString());
    AppNotifications::instance()->postApplicationWillEnterForeground();
    QCOMPARE(m_login->passwordTextField()->text(), kPassword);
}

// The observers act also while the screen is not shown, and stop when it goes.
void TestPortalUiLogin::foregroundRefillsFields()
{
    UserInfo::shareUserInfo().setAccount(kAccount);
    // A text different from the stored account, so that a refill can be told from a field left
    // alone.
    m_login->accountTextField()->setText(QStringLiteral("typed"));
    m_root->dismissViewControllerAnimated(false);
    QVERIFY(!m_login->isVisible());
    AppNotifications::instance()->postApplicationWillEnterForeground();
    QCOMPARE(m_login->accountTextField()->text(), kAccount);

    m_login->accountTextField()->setText(QStringLiteral("typed"));
    m_login->unRegistorNotification();
    AppNotifications::instance()->postApplicationWillEnterForeground();
    QCOMPARE(m_login->accountTextField()->text(), QStringLiteral("typed"));

    // A screen whose view was never loaded ignores the notification.
    auto unloaded = std::make_unique<OvViewController>();
    AppNotifications::instance()->postApplicationWillEnterForeground();
    QVERIFY(!unloaded->isViewLoaded());
}

void TestPortalUiLogin::smsResult_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::newRow("sent") << int(SmsComposer::Sent) << QStringLiteral("短信已发送，获取密码成功！");
    QTest::newRow("failed") << int(SmsComposer::Failed) << QStringLiteral("短信发送失败，获取密码失败！");
    QTest::newRow("cancelled") << int(SmsComposer::Cancelled) << QStringLiteral("取消了发送，获取密码失败！");
    // The value 7 is none of the three named results and leads to the fallback message.
    QTest::newRow("other") << 7 << QStringLiteral("没有发送短信，获取密码失败！");
}

void TestPortalUiLogin::smsResult()
{
    QFETCH(int, result);
    QFETCH(QString, message);
    QVERIFY(AppConfig::instance().set(QStringLiteral("sms/number"), QStringLiteral("10650123")));
    // The counters are static and would otherwise go on from the previous row.
    ComposerDouble::presented = ComposerDouble::dismissed = 0;
    m_login->setSmsComposerFactory([] { return std::make_unique<ComposerDouble>(); });

    QVERIFY(m_login->loginGetPswIndicator()->isHidden());
    QVERIFY(m_login->loginGetPswInfoLabel()->isHidden());
    QTest::mouseClick(m_login->getPswButton(), Qt::LeftButton);
    QCOMPARE(ComposerDouble::presented, 1);
    QCOMPARE(ComposerDouble::lastRecipients, QStringList { QStringLiteral("10650123") });
    QCOMPARE(ComposerDouble::lastBody, QStringLiteral("MM"));
    // The indicator and its label stay up from the tap until the final message, also through the
    // second after the composer was dismissed.
    QVERIFY(m_login->loginGetPswIndicator()->isVisible());
    QVERIFY(m_login->loginGetPswIndicator()->isAnimating());
    QVERIFY(m_login->loginGetPswInfoLabel()->isVisible());

    ComposerDouble::last->finish(result);
    QCOMPARE(ComposerDouble::dismissed, 1);
    QVERIFY(m_tips.tips.isEmpty());
    QVERIFY(m_login->loginGetPswIndicator()->isVisible());

    // Not at once: the message follows the composer's dismissal a second later.
    QCoreApplication::processEvents();
    QVERIFY(m_tips.tips.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_tips.tips, QStringList { message }, 5000);
    QVERIFY(m_login->loginGetPswIndicator()->isHidden());
    QVERIFY(!m_login->loginGetPswIndicator()->isAnimating());
    QVERIFY(m_login->loginGetPswInfoLabel()->isHidden());
    QTRY_VERIFY(ComposerDouble::last.isNull()); // released after reporting
}

void TestPortalUiLogin::smsUnavailable()
{
    // The desktop's own composer: no SMS service here.
    QVERIFY(!m_login->canSendText());
    m_login->loginGetPsw();
    const QList<AlertView *> alerts = AlertView::visibleAlerts();
    QCOMPARE(alerts.size(), 1);
    QCOMPARE(alerts.first()->title(), QStringLiteral("温馨提示"));
    QCOMPARE(alerts.first()->message(), QStringLiteral("你的设备不支持发送短信"));
    QCOMPARE(alerts.first()->numberOfButtons(), 1);
    QCOMPARE(alerts.first()->buttonTitleAtIndex(0), QStringLiteral("确定"));
    QVERIFY(m_login->loginGetPswIndicator()->isHidden());
    QVERIFY(!m_login->loginGetPswIndicator()->isAnimating());
    QVERIFY(m_login->loginGetPswInfoLabel()->isHidden());

    // An empty factory makes no composer at all. The screen must answer that it can't send.
    m_login->setSmsComposerFactory({});
    QVERIFY(!m_login->canSendText());
}

void TestPortalUiLogin::keyboardMove_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<double>("duration");
    QTest::newRow("short phone, at once") << QStringLiteral("short-phone") << 0.0;
    QTest::newRow("phone, animated") << QStringLiteral("phone") << 0.1;
    QTest::newRow("tablet, animated") << QStringLiteral("tablet") << 0.1;
}

void TestPortalUiLogin::keyboardMove()
{
    QFETCH(QString, profile);
    QFETCH(double, duration);
    QVERIFY(AppConfig::instance().set(QStringLiteral("device/profile"), profile));
    showLoginScreen();

    // Read before the move. The view goes up until the box stands 10 points below the window's
    // top, so y becomes 10 minus this value: with the box at 320 on the 4-inch phone, -310.
    const int boxTop = m_login->loginBoxBgView()->y();
    m_login->keyboardWillShow(duration, 7);
    QTRY_COMPARE(m_login->y(), 10 - boxTop);
    QCOMPARE(m_login->loginBoxBgView()->mapTo(m_window.get(), QPoint(0, 0)).y(), 10);
    // Hiding while still moving begins from where the view is and ends at 0.
    m_login->keyboardWillShow(duration, 0);
    m_login->keyboardWillHide(duration, 7);
    QTRY_COMPARE(m_login->y(), 0);
}

void TestPortalUiLogin::keyboardCoveringAField_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("keyboardHeight"); // from the window's bottom; 0: shown, no place told
    QTest::addColumn<bool>("moves");
    // The rows depend on whether the keyboard reaches the fields, not on its being shown: on the
    // tablet 264 points leave the view in place, while 560 move it.
    QTest::newRow("phone, a phone keyboard") << QStringLiteral("phone") << 216 << true;
    QTest::newRow("phone, a strip below the fields") << QStringLiteral("phone") << 40 << false;
    QTest::newRow("phone, no place told") << QStringLiteral("phone") << 0 << true;
    QTest::newRow("tablet, a tablet keyboard") << QStringLiteral("tablet") << 264 << false;
    QTest::newRow("tablet, a tall keyboard") << QStringLiteral("tablet") << 560 << true;
}

void TestPortalUiLogin::keyboardCoveringAField()
{
    QFETCH(QString, profile);
    QFETCH(int, keyboardHeight);
    QFETCH(bool, moves);
    QVERIFY(AppConfig::instance().set(QStringLiteral("device/profile"), profile));
    showLoginScreen();
    const int boxTop = m_login->loginBoxBgView()->y();
    // A height of 0 gives a null rectangle, meaning a keyboard whose place isn't known. The view
    // moves then as well, as if the fields were covered.
    const QRect keyboard
        = keyboardHeight ? QRect(0, m_window->height() - keyboardHeight, m_window->width(), keyboardHeight) : QRect();
    m_login->inputMethodKeyboard(true, keyboard);
    if (moves) {
        QTRY_COMPARE(m_login->y(), 10 - boxTop);
        // The keyboard telling its place again while the view is up changes nothing.
        m_login->inputMethodKeyboard(true, keyboard);
        QTest::qWait(50);
        QCOMPARE(m_login->y(), 10 - boxTop);
    } else {
        // The view is at 0 already, so a repeated check would pass at once. The fixed wait gives a
        // wrong movement time to begin.
        QTest::qWait(400);
        QCOMPARE(m_login->y(), 0);
    }
    m_login->inputMethodKeyboard(false, QRect());
    QTRY_COMPARE(m_login->y(), 0);
}

void TestPortalUiLogin::fingerReachesTheSmallBackButton_data()
{
    QTest::addColumn<bool>("byFinger");
    QTest::addColumn<QPoint>("offset"); // from the button's left edge, middle height
    QTest::addColumn<int>("dragBy"); // how far the finger then slides to the right
    QTest::addColumn<bool>("goesBack");
    // A side of 40 centred on a button of 30 reaches 5 points past each edge, so 3 points beside
    // it counts and 12 doesn't. The mouse gets no such margin, and a finger that slides away gives
    // up the tap.
    QTest::newRow("finger, 3 points beside it") << true << QPoint(-3, 0) << 0 << true;
    QTest::newRow("finger, on it") << true << QPoint(10, 0) << 0 << true;
    QTest::newRow("finger, 3 points beside it, then a drag") << true << QPoint(-3, 0) << 60 << false;
    QTest::newRow("finger, too far away") << true << QPoint(-12, 0) << 0 << false;
    QTest::newRow("mouse, 3 points beside it") << false << QPoint(-3, 0) << 0 << false;
}

// The back button is 30 points wide, 6 mm on a 4-inch phone's 320 points across 50 mm: a finger's
// tap beside it counts, up to the 7 mm target (here fixed at 40 points).
void TestPortalUiLogin::fingerReachesTheSmallBackButton()
{
    QFETCH(bool, byFinger);
    QFETCH(QPoint, offset);
    QFETCH(int, dragBy);
    QFETCH(bool, goesBack);
    QVERIFY(AppConfig::instance().set(QStringLiteral("device/profile"), QStringLiteral("phone")));
    showLoginScreen();
    auto *targets = m_window->findChild<TouchTargets *>();
    QVERIFY(targets);
    targets->setMinimumSide(40);
    QPushButton *back = m_login->btnGoBack();
    QCOMPARE(back->size(), QSize(30, 30));
    int backs = 0;
    connect(back, &QPushButton::clicked, m_login, [&backs] { ++backs; });
    QWidget *screen = m_login;
    // Half of the button's height of 30 puts the point level with its middle. With the button at
    // (16, 30), an offset of -3 gives (13, 45).
    const QPoint at = back->geometry().topLeft() + QPoint(0, 15) + offset;
    // Guards the data rather than the screen: a row with a negative offset must really start
    // outside the button, or it would prove nothing about the margin.
    QVERIFY(!back->geometry().contains(at) || offset.x() >= 0);
    if (byFinger) {
        // Static, so one touch device is made at the first finger row and used again by the later
        // ones.
        static QPointingDevice *finger = QTest::createTouchDevice();
        QTest::touchEvent(screen, finger).press(0, at, screen);
        // A drag of 60 goes in four steps, to 15, 30, 45 and 60 points. With no drag the loop
        // doesn't run and the finger lifts where it came down.
        for (int step = 1; step <= 4 && dragBy; ++step) {
            QTest::qWait(10);
            QTest::touchEvent(screen, finger).move(0, at + QPoint(dragBy * step / 4, 0), screen);
        }
        QTest::touchEvent(screen, finger).release(0, at + QPoint(dragBy, 0), screen);
    } else {
        QTest::mouseClick(screen, Qt::LeftButton, {}, at);
    }
    QCOMPARE(backs, goesBack ? 1 : 0);
    if (goesBack)
        QTRY_VERIFY(!m_root->presentedViewController());
    else
        QCOMPARE(m_root->presentedViewController(), m_login);
}

void TestPortalUiLogin::backIsTheBackButton_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Back") << int(Qt::Key_Back);
    QTest::newRow("Esc, typing in a field") << int(Qt::Key_Escape);
}

void TestPortalUiLogin::backIsTheBackButton()
{
    QFETCH(int, key);
    QVERIFY(AppConfig::instance().set(QStringLiteral("device/profile"), QStringLiteral("phone")));
    showLoginScreen();
    int backs = 0;
    connect(m_login->btnGoBack(), &QPushButton::clicked, m_login, [&backs] { ++backs; });
    QWidget *target = m_window.get();
    // Esc is sent to the focused account field, so it has to get past the text field to reach the
    // back button. Back goes to the window itself.
    if (key == Qt::Key_Escape) {
        m_login->accountTextField()->setFocus();
        target = m_login->accountTextField();
    }
    QTest::keyClick(target, Qt::Key(key));
    // Exactly one click: the key must press the button, and must not do so twice on its way
    // through the widgets.
    QCOMPARE(backs, 1);
    QTRY_VERIFY(!m_root->presentedViewController());
}

void TestPortalUiLogin::layout_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QPoint>("boxOrigin");
    QTest::addColumn<int>("viewHeight");
    QTest::newRow("short phone") << QStringLiteral("short-phone") << QStringLiteral("login_bg") << QPoint(10, 260)
                                 << 480;
    QTest::newRow("4-inch phone") << QStringLiteral("phone") << QStringLiteral("login_bg_iPhone5") << QPoint(10, 320)
                                  << 548;
    QTest::newRow("tablet") << QStringLiteral("tablet") << QStringLiteral("login_bg_ipad") << QPoint(244, 460) << 1024;
}

void TestPortalUiLogin::layout()
{
    QFETCH(QString, profile);
    QFETCH(QString, background);
    QFETCH(QPoint, boxOrigin);
    QFETCH(int, viewHeight);
    QVERIFY(AppConfig::instance().set(QStringLiteral("device/profile"), profile));
    showLoginScreen();

    QCOMPARE(m_login->backgroundImageName(), background);
    QCOMPARE(m_login->loginBoxBgView()->pos(), boxOrigin);
    QCOMPARE(m_login->height(), viewHeight);
    QPushButton *back = m_login->btnGoBack();
    QVERIFY(back);
    QCOMPARE(back->geometry(), QRect(16, 30, 30, 30));
    // The back button lies above the box, the box above the rest.
    const QObjectList &children = m_login->children();
    QVERIFY(children.indexOf(back) > children.indexOf(m_login->loginBoxBgView()));
    // Everything in the box fits inside it and inside the view.
    const QRect box = m_login->loginBoxBgView()->geometry();
    // QRect::bottom() is the last row inside the rectangle, so for the box to fit it has to be
    // smaller than the height.
    QVERIFY(box.bottom() < viewHeight);
    // Direct children only, because a widget's geometry is relative to its own parent. Deeper ones
    // couldn't be compared with the box.
    const auto widgets = m_login->loginBoxBgView()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *w : widgets)
        QVERIFY2(QRect(QPoint(0, 0), box.size()).contains(w->geometry()), qPrintable(w->objectName()));
    QVERIFY(m_login->passwordTextField()->echoMode() == QLineEdit::Password);

    // Phones allow upright portrait only, the tablet both landscape directions. Portrait upside
    // down is refused on either.
    const bool tablet = profile == QLatin1String("tablet");
    QCOMPARE(m_login->shouldAutorotateToInterfaceOrientation(Qt::PortraitOrientation), !tablet);
    QCOMPARE(m_login->shouldAutorotateToInterfaceOrientation(Qt::InvertedPortraitOrientation), false);
    QCOMPARE(m_login->shouldAutorotateToInterfaceOrientation(Qt::LandscapeOrientation), tablet);
    QCOMPARE(m_login->shouldAutorotateToInterfaceOrientation(Qt::InvertedLandscapeOrientation), tablet);

    QTest::mouseClick(back, Qt::LeftButton);
    QTRY_VERIFY(!m_root->presentedViewController());

    // Pictures are saved only when this variable names a folder. The back tap above has closed the
    // screen, so it is presented again first.
    const QByteArray dir = qgetenv("KELVARA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        m_root->presentViewController(m_login, false);
        m_login->accountTextField()->setText(kAccount);
        m_login->passwordTextField()->setText(kPassword);
        m_login->loginStorepswBtn()->setCheckState(1);
        QDir().mkpath(QString::fromLocal8Bit(dir));
        QVERIFY(
            m_window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/portal-login-%1.png").arg(profile)));
    }
}

void TestPortalUiLogin::returnKeys()
{
    setTestEnvironment(true);
    typeLogin(kAccount, kPassword);
    // A field reports focus only in an active window, so the window is activated before focus is
    // checked.
    m_window->activateWindow();
    m_login->accountTextField()->setFocus();
    QTest::keyClick(m_login->accountTextField(), Qt::Key_Return);
    QTRY_VERIFY(m_login->passwordTextField()->hasFocus());
    QTest::keyClick(m_login->passwordTextField(), Qt::Key_Return);
    // Return in the password field also gives up the focus. In the test environment the login is
    // finished when the key event returns, so the page can be checked without waiting.
    QVERIFY(!m_login->passwordTextField()->hasFocus());
    QVERIFY(m_login->presentedViewController()); // return in the password field logs in
}

KELVARA_UI_TEST_MAIN(TestPortalUiLogin)
#include "tst_portalui_login.moc"
