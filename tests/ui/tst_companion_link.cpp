// The companion screen against the companion peer on 127.0.0.1: connect, traffic, disconnect,
// time-outs, login results, and codes read by the scan screen.

#include <QLabel>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include "common/CompanionPeer.h"
#include "common/RecordingUrlHandler.h"
#include "common/UiTestMain.h"
#include "platform/ui/ImageButton.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "scan/ui/ScanView.h"
#include "tst_companion_fixture.h"

using namespace companiontest;

// Each test builds its own CompanionScreen, and a CompanionPeer where the case needs answers, so
// no connection passes from one test to the next. QTest runs the slots in the order declared here
// and feeds a test from the slot of the same name ending in _data, one run per row. The answers
// come in through the event loop, which is why results of the link are awaited with the QTRY
// macros.
class TestCompanionLink : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this after each test function and after each data row, also when a check has
    // returned early, so settings made for one screen do not reach the next.
    void cleanup() { AppConfig::instance().reset(); }

    void connectShowsConnectedLook();
    void trafficAnswersCountAndLogoutStoresTotal();
    void deviceNameSentAsItStands_data();
    void deviceNameSentAsItStands();
    void realTrafficFromPeer();
    void disconnectConfirmation_data();
    void disconnectConfirmation();
    void disconnectWhenNotConnected();
    void unansweredLogoutReturnsWithoutWriting();
    void timeouts_data();
    void timeouts();
    void lostLinkEndsConnection_data();
    void lostLinkEndsConnection();
    void loginResults_data();
    void loginResults();
    void tokenCodeLogsIn_data();
    void tokenCodeLogsIn();
    void urlCodes_data();
    void urlCodes();

private:
    // Clicks the real button instead of calling the session, so the button's own wiring is under
    // test too. It does not wait for a result: callers go on with QTRY_VERIFY on gConnected().
    static void connectNow(CompanionScreen &s) { QTest::mouseClick(s.root->connectButton(), Qt::LeftButton); }
};

// Follows one successful connect through its two looks: the animation straight after the click,
// then the connected panel once the peer has answered.
void TestCompanionLink::connectShowsConnectedLook()
{
    CompanionScreen s;
    CompanionPeer peer;
    QVERIFY2(peer.startAsCompanion(), qPrintable(peer.errorString()));
    RootView *r = s.root;
    connectNow(s);
    // Looked at directly after the click, before the QTRY_VERIFY below waits. Any wait put in
    // between could let the connect finish and hide the animation again.
    QVERIFY(r->animateImage()->isVisible());
    QTRY_VERIFY(r->gConnected());
    QVERIFY(!r->animateImage()->isVisible());
    QVERIFY(r->controllerConnected()->isVisible());
    // The navigation button tells the states apart as well: this picture while connected,
    // "zemiroback" after a disconnect, as the tests further down expect.
    QCOMPARE(s.nav->navigationBar()->leftButtonImage(), QStringLiteral("navbtn_leftmenu"));
    QVERIFY(AlertView::visibleAlerts().isEmpty());
    // What the companion heard: the device's address, identifier, name and type.
    QVERIFY(peer.hasLine({ QStringLiteral("127.0.0.1"), r->DeviceID() }));
    // The poll runs: one answered poll per second advances the connect time.
    QTRY_COMPARE_WITH_TIMEOUT(r->valueConnectTime()->text(), QStringLiteral("00:00:01"), 4000);
    // Taken after the time has moved on, so the picture shows the panel with a running connection
    // and not its first values.
    saveScreenshot(s.window.get(), QStringLiteral("companion-phone-connected"));
}

// Two updates of 100 + 50 and 10 + 0 make 160 for this connection. The total on screen is then
// 5000 + 160 = 5160 at once, while the stored total stays 5000 until the logout has gone through.
void TestCompanionLink::trafficAnswersCountAndLogoutStoresTotal()
{
    const quint64 T = 5000;
    // The third argument is the total stored before the screen comes up; the screen adds the
    // traffic of the connection to it.
    CompanionScreen s(QStringLiteral("phone"), QStringLiteral("7.0"), T);
    CompanionPeer peer;
    QVERIFY2(peer.startAsCompanion(), qPrintable(peer.errorString())); // rates 0: the peer's own answers add nothing
    RootView *r = s.root;
    connectNow(s);
    QTRY_VERIFY(r->gConnected());
    // Hands figures to the session directly, as an answered traffic query would, so the sums
    // depend neither on the poll's timing nor on the peer.
    r->session()->didOctsUpdate(100, 50);
    r->session()->didOctsUpdate(10, 0);
    QCOMPARE(r->valueSaveFlow()->text(), QStringLiteral("160 B"));
    // The expected text comes from the same formatter the screen has, so this line checks the sum
    // and leaves the format to the literal texts of other checks.
    QCOMPARE(r->valueTotleSaveFlow()->text(), RootView::FormatOctsStr(T + 160));
    QCOMPARE(global_Datas::sharedData().readTotalOcts(), T); // written only on logout

    // Item 2 of the left menu asks to disconnect. It only opens a question here; nothing is sent
    // until button 0 of that alert is pressed.
    r->didLeftMenuItemClick(2, 2, QString());
    AlertView *confirm = lastAlert();
    QVERIFY(confirm);
    confirm->dismissWithClickedButtonIndex(0, false); // "确定"
    QTRY_VERIFY(!r->gConnected());
    // Must follow the wait above: the total is stored by the time the connection is given up, not
    // at the press of the button.
    QCOMPARE(global_Datas::sharedData().readTotalOcts(), T + 160);
    QVERIFY(!r->updateOctsTimer()->isActive());
    // The count of this connection starts again at zero, while the 160 live on in the stored
    // total.
    QCOMPARE(r->valueSaveFlow()->text(), QStringLiteral("0 B"));
    QVERIFY(r->controllerDisconnect()->isVisible());
    // Awaited on its own, since the peer's line may come in after the screen has already changed.
    QTRY_VERIFY(peer.countLines(QStringLiteral("logged out")) >= 1);
}

// Names that break careless text building: %1 and %2 look like markers to QString::arg(), and &, =
// and % have a meaning in the field list that carries the name.
void TestCompanionLink::deviceNameSentAsItStands_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("placeholder") << QStringLiteral("Lab %1 Phone");
    QTest::newRow("percent and ampersand") << QStringLiteral("100% Tom&Jerry=1");
    QTest::newRow("Chinese") << QStringLiteral("张三的手机 %2");
}

// The login and the logout must carry the same field list with the name unchanged; the two lines
// of the peer differ in their ending alone, "RES=1" against "logged out".
void TestCompanionLink::deviceNameSentAsItStands()
{
    QFETCH(QString, name);
    CompanionScreen s(QStringLiteral("phone"), QStringLiteral("7.0"), 0, 0, name);
    CompanionPeer peer;
    QVERIFY2(peer.startAsCompanion({ QStringLiteral("--show-text") }), qPrintable(peer.errorString()));
    RootView *r = s.root;
    connectNow(s);
    QTRY_VERIFY(r->gConnected());
    // Both values go into one arg() call, which fills the markers in a single pass, so a %1 inside
    // the name is left as it is. For the first row the text holds "DEV_NAME=Lab %1
    // Phone&DEV_TYPE=2".
    const QString sent = QStringLiteral(" IP=127.0.0.1&ID=%1&DEV_NAME=%2&DEV_TYPE=2 -> ").arg(r->DeviceID(), name);
    // The expected text starts with the space in front of "IP=", so nothing may stand between it
    // and the field list. On a failure all lines of the peer are printed.
    QVERIFY2(peer.hasLine({ QStringLiteral("reqLogin from "), sent + QStringLiteral("RES=1") }),
        qPrintable(peer.lines().join(u'\n')));

    r->didLeftMenuItemClick(2, 2, QString());
    AlertView *confirm = lastAlert();
    QVERIFY(confirm);
    confirm->dismissWithClickedButtonIndex(0, false); // "确定"
    QTRY_VERIFY(!r->gConnected());
    QTRY_VERIFY2(peer.hasLine({ QStringLiteral("reqLogout from "), sent + QStringLiteral("logged out") }),
        qPrintable(peer.lines().join(u'\n')));
}

// Here the figures come over the link. An answered poll brings 1000 up and 24 down, 1024 together,
// so the screen shows "1.00 KB" after one and "2.00 KB" after two.
void TestCompanionLink::realTrafficFromPeer()
{
    CompanionScreen s;
    CompanionPeer peer;
    QVERIFY2(peer.startAsCompanion({ QStringLiteral("--fixed-octs"), QStringLiteral("1000,24") }),
        qPrintable(peer.errorString()));
    RootView *r = s.root;
    connectNow(s);
    QTRY_VERIFY(r->gConnected());
    // The text is compared exactly and stands for about one second, until the next poll; the 4
    // seconds are the limit for it to appear.
    QTRY_COMPARE_WITH_TIMEOUT(r->valueSaveFlow()->text(), QStringLiteral("1.00 KB"), 4000);
    QTRY_COMPARE_WITH_TIMEOUT(r->valueSaveFlow()->text(), QStringLiteral("2.00 KB"), 4000);
    // Compared at once after the second answer: 2 * 1000 and 2 * 24. A wait in front of these
    // lines would let a third poll raise them to 3000 and 72.
    QCOMPARE(r->gUpOcts(), quint64(2000));
    QCOMPARE(r->gDownOcts(), quint64(48));
    QCOMPARE(r->valueConnectTime()->text(), QStringLiteral("00:00:02"));
}

void TestCompanionLink::disconnectConfirmation_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("disconnects");
    QTest::newRow("确定") << 0 << true;
    QTest::newRow("取消") << 1 << false;
}

// Runs the same question twice. Button 0 must end the connection, button 1 must leave the
// connection, the poll timer and the peer untouched.
void TestCompanionLink::disconnectConfirmation()
{
    QFETCH(int, button);
    QFETCH(bool, disconnects);
    CompanionScreen s;
    CompanionPeer peer;
    QVERIFY2(peer.startAsCompanion(), qPrintable(peer.errorString()));
    RootView *r = s.root;
    connectNow(s);
    QTRY_VERIFY(r->gConnected());
    // Clears the screen of earlier alerts, so that lastAlert() below can return nothing but the
    // question.
    dismissAllAlerts();
    // Through the left menu as the user does it.
    s.container->presentLeftMenuViewController();
    r->didLeftMenuItemClick(2, 2, QString());
    AlertView *confirm = lastAlert();
    QVERIFY(confirm);
    QCOMPARE(confirm->title(), QStringLiteral("提示"));
    QCOMPARE(confirm->message(), QStringLiteral("您确定要断开 Zemiro WIFI 连接吗？断开后您的设备将不能上网"));
    QCOMPARE(confirm->buttonTitleAtIndex(0), QStringLiteral("确定"));
    QCOMPARE(confirm->buttonTitleAtIndex(1), QStringLiteral("取消"));
    // A tap beside the alert must not count as an answer, because the user would not know whether
    // the connection still stands.
    QVERIFY(!confirm->dismissOnTapOutside());
    confirm->dismissWithClickedButtonIndex(button, false);
    if (disconnects) {
        QTRY_VERIFY(!r->gConnected());
        QCOMPARE(s.nav->navigationBar()->leftButtonImage(), QStringLiteral("zemiroback"));
    } else {
        QTest::qWait(50); // nothing is sent: give a wrong logout the chance to show
        QVERIFY(r->gConnected());
        QVERIFY(r->updateOctsTimer()->isActive());
        QCOMPARE(peer.countLines(QStringLiteral("logged out")), 0);
    }
}

// Needs no peer: the screen knows that it is not connected and says so instead of asking. The
// alert is left open, so a further one from the other menu items would raise the count at the end
// to 2.
void TestCompanionLink::disconnectWhenNotConnected()
{
    CompanionScreen s;
    s.root->didLeftMenuItemClick(2, 2, QString());
    AlertView *a = lastAlert();
    QVERIFY(a);
    QCOMPARE(a->title(), QStringLiteral("错误"));
    QCOMPARE(a->message(), QStringLiteral("Zemiro WIFI 未连接..."));
    QCOMPARE(a->numberOfButtons(), 1);
    QCOMPARE(a->buttonTitleAtIndex(0), QStringLiteral("OK"));
    // Other items do nothing.
    s.root->didLeftMenuItemClick(0, 0, QString());
    s.root->didLeftMenuItemClick(7, 7, QString());
    QCOMPARE(AlertView::visibleAlerts().size(), 1);
}

// A logout the user asked for but nobody answers ends the connection without an alert and leaves
// the store alone. With 40 + 2 counted, the store keeps 777 and the total in memory is 819.
void TestCompanionLink::unansweredLogoutReturnsWithoutWriting()
{
    const quint64 T = 777;
    CompanionScreen s(QStringLiteral("phone"), QStringLiteral("7.0"), T);
    CompanionPeer peer;
    QVERIFY2(peer.startAsCompanion(), qPrintable(peer.errorString()));
    RootView *r = s.root;
    connectNow(s);
    QTRY_VERIFY(r->gConnected());
    r->session()->didOctsUpdate(40, 2);
    // The companion goes silent: a socket that hears but never answers.
    QUdpSocket silent;
    // Port 0 lets the system choose a free port, so tests running side by side do not collide.
    QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
    // Set after the connect: the logout goes to this new port, while the poll keeps the address it
    // connected to. That peer's rates are 0, so its answers cannot disturb the 42.
    s.usePort(silent.localPort());
    // Made before the logout is sent, or the signal could be missed. Nothing reads the datagram,
    // so one signal is all the test may count on.
    QSignalSpy heard(&silent, &QUdpSocket::readyRead);
    r->didLeftMenuItemClick(2, 2, QString());
    lastAlert()->dismissWithClickedButtonIndex(0, false);
    QTRY_VERIFY(heard.count() >= 1);
    QTRY_VERIFY(!r->gConnected());
    QVERIFY(AlertView::visibleAlerts().isEmpty());
    QVERIFY(r->controllerDisconnect()->isVisible());
    QCOMPARE(global_Datas::sharedData().readTotalOcts(), T);
    // The in-memory total keeps the lost connection for a later logout.
    QCOMPARE(r->gOcts(), T + 42);
}

// In both rows the peer answers two polls before it stops, so there is traffic to save when the
// link is lost.
void TestCompanionLink::lostLinkEndsConnection_data()
{
    QTest::addColumn<QStringList>("peerArgs");
    QTest::addColumn<QString>("silence"); // the peer's line for an unanswered poll
    // The companion goes away: the poll's link request goes unanswered (time-out 3).
    QTest::newRow("companion gone") << QStringList { QStringLiteral("--stop-after-polls"), QStringLiteral("2") }
                                    << QStringLiteral("silent after");
    // The companion forgot the login: links are answered, traffic queries are not (time-out 4).
    QTest::newRow("session ended") << QStringList { QStringLiteral("--end-session-after-polls"), QStringLiteral("2") }
                                   << QStringLiteral("not logged in");
}

// Two answered polls of 100 + 28 bring 2 * 128 = 256. Three unanswered ones in a row then end the
// connection, with 9000 + 256 = 9256 stored, and the alert's first button must bring up a new
// connection.
void TestCompanionLink::lostLinkEndsConnection()
{
    QFETCH(QStringList, peerArgs);
    QFETCH(QString, silence);
    const quint64 T = 9000;
    CompanionScreen s(QStringLiteral("phone"), QStringLiteral("7.0"), T);
    CompanionPeer peer;
    QVERIFY2(peer.startAsCompanion(peerArgs + QStringList { QStringLiteral("--fixed-octs"), QStringLiteral("100,28") }),
        qPrintable(peer.errorString()));
    RootView *r = s.root;
    connectNow(s);
    QTRY_VERIFY(r->gConnected());
    dismissAllAlerts();
    // Awaits the second answered poll. The value holds from here on, because the peer leaves later
    // polls unanswered.
    QTRY_COMPARE_WITH_TIMEOUT(r->linkTimes(), 2, 5000);
    // Two unanswered polls leave the connection as it is (each poll's time-out is 0.3 s here).
    QTRY_VERIFY_WITH_TIMEOUT(peer.countLines(silence) >= 2, 5000);
    // Has to be checked before the third poll goes out, about a second after the second one.
    QVERIFY(r->gConnected());
    QVERIFY(AlertView::visibleAlerts().isEmpty());
    // The third ends it: the user is told, the screen is back to disconnected, the saving stored.
    QTRY_VERIFY_WITH_TIMEOUT(!r->gConnected(), 5000);
    // Three polls, and the logout sent all the same on the loss.
    QTRY_COMPARE(peer.countLines(silence), 4);
    AlertView *a = lastAlert();
    QVERIFY(a);
    QVERIFY(a->isVisible());
    QCOMPARE(a->title(), QStringLiteral("提示"));
    QCOMPARE(a->message(), QStringLiteral("与 Zemiro WIFI 的连接已断开，本次节省的流量已保存。是否重新连接？"));
    QCOMPARE(a->buttonTitleAtIndex(0), QStringLiteral("重新连接"));
    QCOMPARE(a->buttonTitleAtIndex(1), QStringLiteral("取消"));
    QVERIFY(r->controllerDisconnect()->isVisible());
    QVERIFY(!r->controllerConnected()->isVisible());
    QVERIFY(r->connectButton()->isVisible());
    QCOMPARE(s.nav->navigationBar()->leftButtonImage(), QStringLiteral("zemiroback"));
    QVERIFY(!r->updateOctsTimer()->isActive());
    // Stored although the logout got no answer. This differs from a logout the user asked for,
    // which leaves the store as it was when it stays unanswered.
    QCOMPARE(global_Datas::sharedData().readTotalOcts(), T + 2 * 128);
    QCOMPARE(r->gOcts(), T + 2 * 128);
    // No poll goes out any more.
    const int polls = peer.countLines(QStringLiteral("reqLink"));
    // Longer than the one second between polls, so a timer left running would add at least one
    // line to the count.
    QTest::qWait(1500);
    QCOMPARE(peer.countLines(QStringLiteral("reqLink")), polls);

    // "重新连接" connects again, to a companion that is back.
    CompanionPeer back;
    // Started before the button is pressed, so the new login finds a peer to answer it.
    QVERIFY2(back.startAsCompanion(), qPrintable(back.errorString()));
    a->dismissWithClickedButtonIndex(0, false);
    QVERIFY(r->animateImage()->isVisible());
    QTRY_VERIFY(r->gConnected());
    // Read from the new peer's own lines, which proves that the login reached this one and not the
    // peer that went silent.
    QTRY_VERIFY(back.countLines(QStringLiteral("RES=1")) >= 1);
}

void TestCompanionLink::timeouts_data()
{
    QTest::addColumn<QStringList>("peerArgs"); // empty: a silent socket instead of the peer
    QTest::addColumn<bool>("connectFirst");
    QTest::addColumn<QString>("message"); // empty: no alert
    QTest::newRow("1: no link answer") << QStringList() << false
                                       << QStringLiteral("对不起，连接超时，请确认已连接到 Zemiro WIFI 再重试");
    QTest::newRow("2: no login answer") << QStringList { QStringLiteral("--drop"), QStringLiteral("3") } << false
                                        << QStringLiteral("对不起，认证超时，请确认已连接到 Zemiro WIFI 再重试");
    QTest::newRow("3: poll link unanswered") << QStringList() << true << QString();
    QTest::newRow("4: traffic query unanswered")
        << QStringList { QStringLiteral("--drop"), QStringLiteral("7") } << true << QString();
}

// Covers two kinds of silence. During the connect it ends the attempt with an alert; during the
// poll, two unanswered polls change nothing the user can see.
void TestCompanionLink::timeouts()
{
    QFETCH(QStringList, peerArgs);
    QFETCH(bool, connectFirst);
    QFETCH(QString, message);
    CompanionScreen s;
    RootView *r = s.root;
    CompanionPeer peer;
    QUdpSocket silent;
    // Bound for all rows, but used by the one without peer arguments that never connects.
    QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
    if (connectFirst) {
        // Row 4 hands its arguments to the peer from the start, since the login still gets through
        // with them. Row 3 starts a normal peer, which is replaced by a silent socket after the
        // connect.
        QVERIFY2(peer.startAsCompanion(peerArgs.contains(QStringLiteral("7")) ? peerArgs : QStringList()),
            qPrintable(peer.errorString()));
        connectNow(s);
        QTRY_VERIFY(r->gConnected());
        dismissAllAlerts();
        // The poll keeps the address of the connect: the companion goes silent on that port.
        QUdpSocket silentPeer;
        int heardCount = 0;
        // The datagrams have to be taken out: readyRead is not emitted again while one is left
        // unread, and the count would stop at 1.
        connect(&silentPeer, &QUdpSocket::readyRead, &silentPeer, [&] {
            while (silentPeer.hasPendingDatagrams()) {
                silentPeer.receiveDatagram();
                ++heardCount;
            }
        });
        if (peerArgs.isEmpty()) {
            // The port is noted first and the peer stopped before the bind, because two sockets
            // cannot both hold the address.
            const quint16 port = peer.port();
            peer.stop();
            QVERIFY(silentPeer.bind(QHostAddress::LocalHost, port));
        }
        // Two polls go unanswered: the first one's time-out (0.3 s) has fired before the second
        // tick a second later.
        if (peerArgs.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(heardCount >= 2, 5000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(peer.countLines(QStringLiteral("dropped")) >= 2, 5000);
        }
        // 400 ms is past the time-out of 300 ms but short of the next poll a second later, so
        // exactly the state after two misses is checked. A third miss would end the connection.
        QTest::qWait(400); // past the last one's time-out as well
        QVERIFY(r->gConnected());
        QVERIFY(r->updateOctsTimer()->isActive());
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        return;
    }
    // Without arguments nobody answers even the link request; with them the link is answered and
    // the login is not.
    if (peerArgs.isEmpty())
        s.usePort(silent.localPort());
    else
        QVERIFY2(peer.startAsCompanion(peerArgs), qPrintable(peer.errorString()));
    connectNow(s);
    QVERIFY(r->animateImage()->isAnimating());
    // Waits for the alert itself, as lastAlert() gives null until there is one. The checks after
    // it then need no further wait.
    QTRY_VERIFY(lastAlert());
    AlertView *a = lastAlert();
    QCOMPARE(a->title(), QStringLiteral("错误"));
    QCOMPARE(a->message(), message);
    QCOMPARE(a->buttonTitleAtIndex(0), QStringLiteral("OK"));
    QVERIFY(!a->dismissOnTapOutside());
    QVERIFY(!r->animateImage()->isVisible());
    QVERIFY(!r->gConnected());
}

// Results 2, 3 and 4 have a text of their own. 7 and 0 have none, and the connect must then end
// quietly.
void TestCompanionLink::loginResults_data()
{
    QTest::addColumn<int>("res");
    QTest::addColumn<QString>("message"); // empty: no alert
    QTest::newRow("2") << 2 << QStringLiteral("认证失败，请重试...");
    QTest::newRow("3") << 3 << QStringLiteral("您的设备被限制访问...");
    QTest::newRow("4") << 4 << QStringLiteral("未知错误，请重试...");
    QTest::newRow("7") << 7 << QString();
    QTest::newRow("0") << 0 << QString();
}

void TestCompanionLink::loginResults()
{
    QFETCH(int, res);
    QFETCH(QString, message);
    CompanionScreen s;
    CompanionPeer peer;
    QVERIFY2(peer.startAsCompanion({ QStringLiteral("--res"), QString::number(res) }), qPrintable(peer.errorString()));
    RootView *r = s.root;
    connectNow(s);
    // The end of the animation is the one sign that all rows share, those without an alert
    // included. An alert, if there is one, must already be up at this moment.
    QTRY_VERIFY(!r->animateImage()->isAnimating());
    QVERIFY(!r->gConnected());
    QVERIFY(r->controllerDisconnect()->isVisible());
    if (message.isEmpty()) {
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        return;
    }
    AlertView *a = lastAlert();
    QVERIFY(a);
    QCOMPARE(a->title(), QStringLiteral("错误"));
    QCOMPARE(a->message(), message);
    QCOMPARE(a->buttonTitleAtIndex(0), QStringLiteral("OK"));
}

// Both codes are 18 characters long and differ in the value alone, so a refusal can come from
// nothing but the token.
void TestCompanionLink::tokenCodeLogsIn_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right token") << QStringLiteral("ZemiroToken=5f3a9c") << true;
    QTest::newRow("wrong token") << QStringLiteral("ZemiroToken=000000") << false;
}

// Goes the whole way from the scan button over the read frame to the login. The connect button is
// never pressed: the code read has to start the login by itself.
void TestCompanionLink::tokenCodeLogsIn()
{
    QFETCH(QString, code);
    QFETCH(bool, accepted);
    CompanionScreen s;
    CompanionPeer peer;
    QVERIFY2(peer.startAsCompanion({ QStringLiteral("--require-token"), QStringLiteral("ZemiroToken=5f3a9c") }),
        qPrintable(peer.errorString()));
    RootView *r = s.root;
    QTest::mouseClick(r->scanButton(), Qt::LeftButton);
    ScanView *scan = r->qrcodeScanner();
    QVERIFY(scan);
    // The reader takes no frames while it is stopped, so injecting one earlier would leave the
    // test waiting in vain.
    QTRY_VERIFY(scan->deviceReader()->isRunning());
    scan->deviceReader()->injectFrame(frameForReader(scan->deviceReader(), code));
    QTRY_VERIFY(!scan->isVisible());
    // The code is kept whole, with "ZemiroToken=" in front, and that is also what the peer was
    // told to require.
    QCOMPARE(r->gToken(), code);
    if (accepted) {
        QTRY_VERIFY(r->gConnected());
        // The peer writes the length of a token and not its text: 12 characters up to the equals
        // sign and 6 after it.
        QVERIFY(peer.hasLine({ QStringLiteral("TOKEN=(18 chars)"), QStringLiteral("RES=1") }));
    } else {
        // The first operand guards the second, since there is no alert until the login has been
        // refused.
        QTRY_VERIFY(lastAlert() && lastAlert()->message() == QStringLiteral("认证失败，请重试..."));
        QVERIFY(!r->gConnected());
    }
}

void TestCompanionLink::urlCodes_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QUrl>("opened"); // empty: nothing
    const QString url = QStringLiteral("https://example.com/a?b=1");
    QTest::newRow("connected, 打开") << true << url << 0 << QStringLiteral("发现网址二维码: %1 ,是否打开?").arg(url)
                                     << QUrl(url);
    QTest::newRow("connected, 取消") << true << url << 1 << QStringLiteral("发现网址二维码: %1 ,是否打开?").arg(url)
                                     << QUrl();
    QTest::newRow("not connected, OK opens anyway")
        << false << url << 0 << QStringLiteral("发现网址二维码，但您还未连接，可能无法打开网址。") << QUrl(url);
    // Codes whose text QUrl refuses as it stands.
    const QString withText = QStringLiteral("http://example.com 扫码");
    QTest::newRow("connected, text after the address")
        << true << withText << 0 << QStringLiteral("发现网址二维码: %1 ,是否打开?").arg(withText)
        << QUrl(QStringLiteral("http://example.com"));
    QTest::newRow("not connected, space in the host")
        << false << QStringLiteral("http://a b/c") << 0
        << QStringLiteral("发现网址二维码，但您还未连接，可能无法打开网址。") << QUrl(QStringLiteral("http://a"));
}

// An address read from a code is opened after the user has agreed, never on reading. The question
// is worded differently without a connection.
void TestCompanionLink::urlCodes()
{
    QFETCH(bool, connected);
    QFETCH(QString, code);
    QFETCH(int, button);
    QFETCH(QString, message);
    QFETCH(QUrl, opened);
    CompanionScreen s;
    CompanionPeer peer;
    QVERIFY2(peer.startAsCompanion(), qPrintable(peer.errorString()));
    // Collects the addresses that are to be opened, so they can be compared with the expected
    // list.
    RecordingUrlHandler urls;
    RootView *r = s.root;
    if (connected) {
        connectNow(s);
        QTRY_VERIFY(r->gConnected());
        dismissAllAlerts();
    }
    QTest::mouseClick(r->scanButton(), Qt::LeftButton);
    ScanView *scan = r->qrcodeScanner();
    QTRY_VERIFY(scan->deviceReader()->isRunning());
    scan->deviceReader()->injectFrame(frameForReader(scan->deviceReader(), code));
    QTRY_VERIFY(lastAlert());
    // The alert and the closing of the scan screen are awaited one after the other, so their order
    // does not matter. The alert is then fetched again for the checks.
    QTRY_VERIFY(!scan->isVisible());
    AlertView *a = lastAlert();
    QCOMPARE(a->title(), QStringLiteral("提示"));
    QCOMPARE(a->message(), message);
    QVERIFY(urls.opened.isEmpty());
    a->dismissWithClickedButtonIndex(button, false);
    // An empty address in the row means that the list must stay empty. Otherwise exactly one entry
    // is allowed, so opening twice fails too.
    QCOMPARE(urls.opened, opened.isEmpty() ? QList<QUrl> {} : QList<QUrl> { opened });
}

KELVARA_UI_TEST_MAIN(TestCompanionLink)
#include "tst_companion_link.moc"
