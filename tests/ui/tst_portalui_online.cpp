/*
 * Exercises the portal's online page through its real widgets, with a PortalPeer answering the
 * portal requests and a small loopback server standing in for the carrier's page. One peer serves
 * the whole run, while the window, sandbox and URL recorder are built anew for each test row and
 * torn down after it. A typical test logs in at the peer, stores a start time in the shared
 * UserInfo, presents the page over the root controller, acts on it and then checks labels, alerts,
 * tips and the peer's request log. AppConfig, UserInfo and the current presenter are process-wide,
 * so settings have to be in place before the step that reads them.
 */
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include "common/FixedReachability.h"
#include "common/PortalPeer.h"
#include "common/RecordingPresenter.h"
#include "common/RecordingUrlHandler.h"
#include "common/Sandbox.h"
#include "common/UiTestMain.h"
#include "platform/core/AppConfig.h"
#include "platform/core/PromptPresenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AppNotifications.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UrlOpener.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "portal/NetAction.h"
#include "portal/OvUtile.h"
#include "portal/PortalSession.h"
#include "portal/UserInfo.h"
#include "portal/ui/OvHomePageForIphoneViewController.h"

namespace {

// The engine may write the empty path as "/".
bool sameCarrierUrl(const QUrl &shown, const QUrl &expected)
{
    return shown.scheme() == expected.scheme() && shown.authority() == expected.authority()
        && shown.query() == expected.query() && (shown.path().isEmpty() || shown.path() == QLatin1String("/"))
        && expected.path().isEmpty();
}

// Seconds with a millisecond fraction, the unit that setStartTime() is given here. The fraction
// matters: tickShowsElapsedTime places its start time half a second off a whole one.
double now()
{
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

// A stand-in for the carrier's page on loopback: records request lines, answers a small page.
class CarrierPageServer final : public QObject
{
public:
    // Port 0 lets the system pick a free port, so host() is meaningful only once this has returned
    // true. Requests are answered while the test spins the event loop, as the QTRY macros do.
    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the loop
            // drains them until null.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // The socket is also the context object, so the handler is disconnected when the
                // socket is deleted.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in pieces. They are joined per socket until the blank
                    // line that ends the headers, so "GET /?ver" followed by the rest still gives
                    // one entry in requests.
                    m_buffer[socket] += socket->readAll();
                    const QByteArray &request = m_buffer[socket];
                    if (!request.contains("\r\n\r\n"))
                        return;
                    // Keeps the text up to the first line break, for example "GET /?version=1.0.0
                    // HTTP/1.1", which carrierPage compares as a whole.
                    requests.append(QString::fromLatin1(request.left(request.indexOf("\r\n"))));
                    const QByteArray body = QByteArrayLiteral(
                        "<!DOCTYPE html><html><head><meta charset='utf-8'><meta name='viewport' "
                        "content='width=device-width'>"
                        "<style>body{margin:0;font-family:sans-serif;background:#f3f6fa;color:#1f2b3a}"
                        ".hero{background:linear-gradient(#2a93e6,#147dd1);color:#fff;padding:28px 18px}"
                        ".hero h1{margin:0 0 6px;font-size:22px}.card{background:#fff;margin:14px;border-radius:10px;"
                        "padding:14px 16px;box-shadow:0 1px 3px "
                        "rgba(0,0,0,.08)}a{color:#147dd1;text-decoration:none}</style>"
                        "</head><body><div class='hero'><h1>\xe6\xac\xa2\xe8\xbf\x8e\xe4\xbd\xbf\xe7\x94\xa8 WLAN</h1>"
                        "<div>Dorvik</div></div><div class='card'><a href='http://news.example/'>news.example</a></div>"
                        "<div class='card'>1.0.0</div></body></html>");
                    // Content-Length counts bytes; body.size() does too, so the UTF-8 Chinese text
                    // in the heading is measured correctly. "Connection: close" matches the
                    // one-answer-per-socket handling here.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: "
                                  "close\r\nContent-Length: "
                        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    // Closes only after the pending bytes are written, so the body is not cut
                    // short.
                    socket->disconnectFromHost();
                    // request is a reference into this hash, so the entry may be removed only
                    // after its last use.
                    m_buffer.remove(socket);
                });
                // Pending sockets are children of the server and would otherwise stay until it is
                // destroyed.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    QStringList requests;

private:
    QTcpServer m_server;
    // Unfinished requests by socket; an entry appears with the first bytes and goes once the
    // answer is written.
    QHash<QTcpSocket *, QByteArray> m_buffer;
};

} // namespace

// Qt Test runs the private slots as tests, takes the rows for X from X_data, and calls init() and
// cleanup() around each row, not once per function. State that has to survive a row therefore
// belongs in m_peer or m_tips, which are not rebuilt.
class TestPortalUiOnline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showTime_data();
    void showTime();
    void tickShowsElapsedTime_data();
    void tickShowsElapsedTime();
    void noStartTimeNoTimer();
    void sideBarToggle();
    void tappedLinkPolicy_data();
    void tappedLinkPolicy();
    void loadingHud();
    void carrierPage();
    void carrierPageBesideSlowRequest();
    void aboutBox();
    void cancelKeepsPage();
    void testEnvironmentLeavesWithoutRequest();
    void failedLogoutKeepsPage_data();
    void failedLogoutKeepsPage();
    void layout_data();
    void layout();
    void lostConnectionOffersLoginAgain_data();
    void lostConnectionOffersLoginAgain();
    void relogin_data();
    void relogin();

private:
    OvHomePageForIphoneViewController *presentPage();
    void makeWindow();
    void logInAtPeer(PortalPeer &peer);

    // Shared by all tests, so its request log carries over; logInAtPeer() clears it to give a test
    // a known starting point.
    PortalPeer m_peer;
    // Lives as long as the test object and keeps its tips from row to row. A test that compares
    // the whole list has to clear it first.
    RecordingPresenter m_tips;
    std::unique_ptr<RecordingUrlHandler> m_urls;
    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<AppWindow> m_window;
    // A guarded pointer: it turns null if the controller is destroyed along with its window.
    QPointer<ViewController> m_root;
};

void TestPortalUiOnline::initTestCase()
{
    // The account has to match the one logInAtPeer() sends and relogin() stores. If the peer does
    // not start, this failure keeps Qt Test from running the tests at all.
    QVERIFY2(m_peer.start({ QStringLiteral("--account"), QStringLiteral("13300000000:secret") }),
        qPrintable(m_peer.errorString()));
}

void TestPortalUiOnline::init()
{
    // The reset comes first, since it would wipe the peer's address and the keys set below.
    AppConfig::instance().reset();
    QVERIFY(m_peer.configureApp());
    // The loopback interface plays the part of Wi-Fi; setWifi() later swaps the name to simulate
    // losing it.
    QVERIFY(AppConfig::instance().set(QStringLiteral("device/wifiInterface"), QStringLiteral("lo")));
    // A loopback address where the page load is expected to fail. Tests that need a real page put
    // their own server here before they present the page.
    QVERIFY(AppConfig::instance().set(QStringLiteral("carrier/pageHost"), QStringLiteral("127.0.0.1:9")));
    m_sandbox = std::make_unique<Sandbox>();
    setTestEnvironment(false);
    m_urls = std::make_unique<RecordingUrlHandler>();
    makeWindow();
}

// Also called by layout(), which needs a second window after it has changed the device profile.
void TestPortalUiOnline::makeWindow()
{
    // Destroys the old window first; assigning the new one directly would construct it while the
    // old one still existed.
    m_window.reset();
    m_window = std::make_unique<AppWindow>();
    m_root = new ViewController;
    m_window->setRootViewController(m_root);
    m_window->makeKeyAndVisible();
    // Set after the window is up, so the recorder is the current presenter whatever the window's
    // setup did.
    PromptPresenter::setCurrent(&m_tips);
}

// Runs after a failed check too, so an alert left open by one row cannot be counted by the next.
void TestPortalUiOnline::cleanup()
{
    const auto alerts = AlertView::visibleAlerts();
    for (AlertView *alert : alerts)
        alert->dismiss(false);
    // The window goes before the presenter, URL recorder and sandbox, so the page is torn down
    // while what it may use still exists.
    m_window.reset();
    PromptPresenter::setCurrent(nullptr);
    m_urls.reset();
    m_sandbox.reset();
    setTestEnvironment(false);
    AppConfig::instance().reset();
}

// Set the start time before calling this: the page decides on presentation whether it gets a
// timer, as noStartTimeNoTimer shows.
OvHomePageForIphoneViewController *TestPortalUiOnline::presentPage()
{
    auto *page = new OvHomePageForIphoneViewController;
    m_root->presentViewController(page, false);
    return page;
}

// Opens a real session at the peer, so that the logout has somewhere to go.
void TestPortalUiOnline::logInAtPeer(PortalPeer &peer)
{
    bool done = false;
    // The login is sent from the answer to the online request, which keeps the two in order. done
    // is set whatever the login's result; whether a session was opened is judged by the logoff URL
    // below.
    NetAction::onLineRequest({ { QStringLiteral("wlanuserip"), QStringLiteral("127.0.0.1") } }, [&](const OvResult &) {
        NetAction::login({ { QStringLiteral("username"), QStringLiteral("13300000000") },
                             { QStringLiteral("password"), NetAction::loginPasswordField(QStringLiteral("secret")) } },
            [&](const OvResult &) { done = true; });
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QVERIFY(UserInfo::shareUserInfo().logoffURL().has_value());
    // Drops the login traffic, so tests can wait for one request and look at the first, or count
    // logins from zero.
    peer.clearRequests();
}

void TestPortalUiOnline::showTime_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << QStringLiteral("0:00:00");
    QTest::newRow("59 s") << 59.0 << QStringLiteral("0:00:59");
    // The fraction is cut, not rounded: 59.999 must not turn into a full minute.
    QTest::newRow("fraction cut off") << 59.999 << QStringLiteral("0:00:59");
    QTest::newRow("one hour boundary") << 3600.0 << QStringLiteral("1:00:00");
    // 3725 = 1 × 3600 + 2 × 60 + 5; minutes and seconds are padded to two digits, hours are not.
    QTest::newRow("3725 s") << 3725.0 << QStringLiteral("1:02:05");
    // 90061 = 25 × 3600 + 1 × 60 + 1. Hours run on past 24 instead of rolling over into days.
    QTest::newRow("25:01:01") << 90061.0 << QStringLiteral("25:01:01");
    QTest::newRow("26 hours") << 93600.0 << QStringLiteral("26:00:00");
    QTest::newRow("hours unpadded past 99") << 360000.0 << QStringLiteral("100:00:00");
    // A negative span counts as zero. This happens when the clock is set back after the start time
    // was stored.
    QTest::newRow("start time ahead of the clock") << -5.0 << QStringLiteral("0:00:00");
    // Neither this nor infinity can be converted to an integer, so both have to be caught
    // beforehand and shown as zero.
    QTest::newRow("not a number") << qQNaN() << QStringLiteral("0:00:00");
    QTest::newRow("infinite") << qInf() << QStringLiteral("0:00:00");
    // The expected hours times 3600 give 9e18 seconds, just under the signed 64-bit maximum of
    // about 9.22e18. The row thus expects huge values to be capped, not to overflow.
    QTest::newRow("beyond 64 bits") << 1e30 << QStringLiteral("2500000000000000:00:00");
}

void TestPortalUiOnline::showTime()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(OvUtile::getShowTime(seconds), text);
}

void TestPortalUiOnline::tickShowsElapsedTime_data()
{
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<QString>("text");
    QTest::newRow("0:00:59") << 59.0 << QStringLiteral("已联网 0:00:59");
    QTest::newRow("1:02:05") << 3725.0 << QStringLiteral("已联网 1:02:05");
    QTest::newRow("26:00:00") << 93600.0 << QStringLiteral("已联网 26:00:00");
}

void TestPortalUiOnline::tickShowsElapsedTime()
{
    QFETCH(double, elapsed);
    QFETCH(QString, text);
    UserInfo::shareUserInfo().setStartTime(now());
    auto *page = presentPage();
    QTimer *timer = page->myTimer();
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), 1000);
    QCOMPARE(
        page->showTimeInfoLabel()->text(), QStringLiteral("已联网 0:00:00")); // the form's text until the first tick

    // Waiting for one tick first puts the test right after a timeout, with a full interval ahead.
    // Without that the next tick could come at any moment and show a different second.
    QSignalSpy ticks(timer, &QTimer::timeout);
    QVERIFY(ticks.wait(3000));
    // The start time is read at every tick. Set between two ticks, half a second short of the
    // wanted span, the next tick (one second on) lands in the middle of the wanted second.
    UserInfo::shareUserInfo().setStartTime(now() - (elapsed - 1.0) - 0.5);
    // For 59 the start time now lies 58.5 s back. The next tick reads about 59.5 s, which is cut
    // to 0:00:59, leaving roughly half a second of slack either way.
    QVERIFY(ticks.wait(3000));
    QCOMPARE(page->showTimeInfoLabel()->text(), text);
}

void TestPortalUiOnline::noStartTimeNoTimer()
{
    auto *page = presentPage();
    // Depends on init() having left UserInfo without a start time; the label then shows the form's
    // own text.
    QVERIFY(!page->myTimer());
    QCOMPARE(page->showTimeInfoLabel()->text(), QStringLiteral("已联网 0:00:00"));
    // A tick without a start time (removed elsewhere) keeps the last text.
    page->countTime();
    QCOMPARE(page->showTimeInfoLabel()->text(), QStringLiteral("已联网 0:00:00"));
}

void TestPortalUiOnline::sideBarToggle()
{
    auto *page = presentPage();
    QWidget *panel = page->webBgView();
    QWidget *sideBar = page->sideBarBgView();
    QCOMPARE(panel->x(), 0);
    // The side bar lies behind the web panel.
    const QObjectList &children = page->children();
    // Sibling widgets are stacked in the order of children(), so the lower index is the one
    // further back.
    QVERIFY(children.indexOf(sideBar) < children.indexOf(panel));

    QTest::mouseClick(page->btnSideBar(), Qt::LeftButton);
    // Polled, as the panel may take several turns of the event loop to arrive. It has to move left
    // by exactly the side bar's width.
    QTRY_COMPARE(panel->x(), -sideBar->width());
    // With a width of zero the comparison above would hold without the panel having moved.
    QVERIFY(sideBar->width() > 0);
    // The uncovered side bar's buttons can be reached.
    const QPoint aboutCentre = sideBar->findChild<QWidget *>(QStringLiteral("aboutButton"))->geometry().center();
    // childAt() returns the topmost child at a point, so a panel still covering the button would
    // be found instead. The button's centre is in side bar coordinates and has to be mapped to the
    // page first.
    QCOMPARE(page->childAt(sideBar->mapTo(page, aboutCentre))->objectName(), QStringLiteral("aboutButton"));

    page->toggleSideBar();
    QTRY_COMPARE(panel->x(), 0);
}

// A tapped link never loads in the page: http and https go to the URL handler, the other schemes
// listed are dropped. Navigation of any other listed type stays in the page and opens nothing.
void TestPortalUiOnline::tappedLinkPolicy_data()
{
    QTest::addColumn<QUrl>("url");
    // The navigation type travels as an int, so the enum need not be a declared metatype; the test
    // casts it back.
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("loadsInPage");
    QTest::addColumn<bool>("opened");
    QTest::newRow("http link") << QUrl(QStringLiteral("http://example.com/a")) << int(NavigationType::LinkClicked)
                               << false << true;
    QTest::newRow("https link") << QUrl(QStringLiteral("https://example.com/")) << int(NavigationType::LinkClicked)
                                << false << true;
    QTest::newRow("javascript link") << QUrl(QStringLiteral("javascript:alert(1)")) << int(NavigationType::LinkClicked)
                                     << false << false;
    QTest::newRow("file link") << QUrl(QStringLiteral("file:///etc/passwd")) << int(NavigationType::LinkClicked)
                               << false << false;
    QTest::newRow("tel link") << QUrl(QStringLiteral("tel:10000")) << int(NavigationType::LinkClicked) << false
                              << false;
    // The address is as ordinary as in the http link row, yet it loads in the page: the type
    // decides here, not the URL.
    QTest::newRow("form") << QUrl(QStringLiteral("http://example.com/f")) << int(NavigationType::FormSubmitted) << true
                          << false;
    QTest::newRow("reload") << QUrl(QStringLiteral("http://example.com/")) << int(NavigationType::Reload) << true
                            << false;
    QTest::newRow("back") << QUrl(QStringLiteral("http://example.com/")) << int(NavigationType::BackForward) << true
                          << false;
    QTest::newRow("redirect") << QUrl(QStringLiteral("http://example.com/r")) << int(NavigationType::Other) << true
                              << false;
}

void TestPortalUiOnline::tappedLinkPolicy()
{
    QFETCH(QUrl, url);
    QFETCH(int, type);
    QFETCH(bool, loadsInPage);
    QFETCH(bool, opened);
    auto *page = presentPage();
    // The page itself has to be the delegate, since it is the page's answer that the simulated
    // request below is meant to test.
    QCOMPARE(page->webView()->delegate(), static_cast<WebViewDelegate *>(page));
    QCOMPARE(page->webView()->simulateNavigationRequest(url, NavigationType(type)), loadsInPage);
    // Comparing the whole list also catches a link that is opened twice.
    QCOMPARE(m_urls->opened, opened ? QList<QUrl> { url } : QList<QUrl> {});
}

void TestPortalUiOnline::loadingHud()
{
    auto *page = presentPage();
    WebView *web = page->webView();
    // Presenting the page already starts a load, which may show a HUD of its own; the count below
    // has to start from none.
    ProgressHUD::hideAllHUDsForView(web, false);
    page->didStartLoad(web);
    page->didStartLoad(web); // at most one
    QCOMPARE(ProgressHUD::allHUDsForView(web).size(), 1);
    page->didFinishLoad(web);
    QTRY_VERIFY(ProgressHUD::allHUDsForView(web).isEmpty());
    // A second round for the failure path, which has to take the HUD away just as a finished load
    // does.
    page->didStartLoad(web);
    page->didFailLoadWithError(web, QStringLiteral("refused"));
    QTRY_VERIFY(ProgressHUD::allHUDsForView(web).isEmpty());
}

// The real load of the carrier page from a loopback stand-in: requested with the version, the HUD
// gone once it has loaded; a foreground return loads it again.
void TestPortalUiOnline::carrierPage()
{
    QCOMPARE(
        OvHomePageForIphoneViewController::carrierPageUrl(), QUrl(QStringLiteral("http://127.0.0.1:9?version=1.0.0")));
    QVERIFY(AppConfig::instance().set(QStringLiteral("carrier/pageHost"), QStringLiteral("wlan.example")));
    // The address is built from the setting at each call, so the new host shows at once, without a
    // new page.
    QCOMPARE(OvHomePageForIphoneViewController::carrierPageUrl().toString(),
        QStringLiteral("http://wlan.example?version=1.0.0"));

    CarrierPageServer carrier;
    QVERIFY(carrier.listen());
    // Has to precede presentPage(), which starts the first load.
    QVERIFY(AppConfig::instance().set(QStringLiteral("carrier/pageHost"), carrier.host()));
    auto *page = presentPage();
    QVERIFY(sameCarrierUrl(page->webView()->url(), OvHomePageForIphoneViewController::carrierPageUrl()));
    QVERIFY(page->webView()->scalesPageToFit());
    QVERIFY(page->webView()->scrollIndicatorsHidden());
    QVERIFY(!page->webView()->bounces());
    QTRY_VERIFY_WITH_TIMEOUT(!page->webView()->isLoading(), 15000);
    QTRY_VERIFY(ProgressHUD::allHUDsForView(page->webView()).isEmpty());
    // Without an engine no request reaches the server, so its log is checked only when there is
    // one.
    if (WebView::isEngineAvailable()) {
        QTRY_VERIFY_WITH_TIMEOUT(!carrier.requests.isEmpty(), 15000);
        QCOMPARE(carrier.requests.first(), QStringLiteral("GET /?version=1.0.0 HTTP/1.1"));
    }

    // Created after the first load has ended, so what it counts belongs to the reload.
    QSignalSpy finished(page->webView(), &WebView::loadFinished);
    AppNotifications::instance()->postApplicationWillEnterForeground();
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, 15000);
    if (WebView::isEngineAvailable())
        QTRY_VERIFY_WITH_TIMEOUT(carrier.requests.size() >= 2, 15000);
    QVERIFY(sameCarrierUrl(page->webView()->url(), OvHomePageForIphoneViewController::carrierPageUrl()));
}

// The web view's reload of the carrier page and a slow portal request to the same port at the same
// time: each ends as it should; the portal client keeps to its own connections.
void TestPortalUiOnline::carrierPageBesideSlowRequest()
{
    if (!WebView::isEngineAvailable())
        QSKIP("the web engine is not in reach");
    // Needs a peer of its own, because the shared one was started without the delay on the device
    // check.
    PortalPeer peer;
    QVERIFY2(
        peer.start({ QStringLiteral("--slow"), QStringLiteral("checkmodel.do:2500") }), qPrintable(peer.errorString()));
    QVERIFY(peer.configureApp());
    // Page and portal now share one host and port, so any mixing of their connections would show.
    QVERIFY(
        AppConfig::instance().set(QStringLiteral("carrier/pageHost"), QStringLiteral("127.0.0.1:%1").arg(peer.port())));
    auto *page = presentPage();
    QTRY_VERIFY_WITH_TIMEOUT(!page->webView()->isLoading(), 15000);

    // Empty means no answer yet, false an answer that was not accepted, true an accepted one.
    std::optional<bool> checked;
    NetAction::checkDeviceInfo({}, [&](const OvResult &r) { checked = r.kind == OvResult::Kind::Accepted; });
    // The check has to be at the peer before the reload starts, or the two would not overlap.
    QVERIFY(peer.waitForRequests(2)); // the first page load and the device check
    QSignalSpy finished(page->webView(), &WebView::loadFinished);
    AppNotifications::instance()->postApplicationWillEnterForeground();
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, 15000);
    // The signal's first argument tells whether the load succeeded.
    QCOMPARE(finished.last().value(0).toBool(), true);
    // This shows the overlap: the reload has ended while the slow answer is still outstanding.
    QVERIFY(!checked.has_value()); // still waiting for its answer
    QTRY_VERIFY_WITH_TIMEOUT(checked.has_value(), 10000);
    QVERIFY(*checked);
    int pageLoads = 0;
    for (const QString &line : peer.requests())
        pageLoads += PortalPeer::target(line) == QLatin1String("GET /") ? 1 : 0;
    // The first load and the one after the foreground return; the slow request must not have
    // caused a repeat.
    QCOMPARE(pageLoads, 2);
}

void TestPortalUiOnline::aboutBox()
{
    auto *page = presentPage();
    page->clickAbout();
    const QList<AlertView *> alerts = AlertView::visibleAlerts();
    QCOMPARE(alerts.size(), 1);
    QCOMPARE(alerts.first()->title(), QString());
    QCOMPARE(alerts.first()->numberOfButtons(), 1);
    QCOMPARE(alerts.first()->buttonTitleAtIndex(0), QStringLiteral("确定"));
    // Name, version, an empty line, then a line that only needs four digits in a row, which leaves
    // its wording free.
    const QStringList lines = alerts.first()->message().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("Kelvara客户端"));
    QCOMPARE(lines.at(1), QStringLiteral("1.0.0"));
    QCOMPARE(lines.at(2), QString());
    QVERIFY(lines.at(3).contains(QRegularExpression(QStringLiteral("\\d{4}"))));
    // The UI speaks Chinese: no English beside the product's name.
    const QString words = QString(alerts.first()->message()).remove(QStringLiteral("Kelvara"));
    // The pattern needs two letters in a row, so "1.0.0" passes and so would a single letter.
    QVERIFY2(!words.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}"))), qPrintable(words));
}

void TestPortalUiOnline::cancelKeepsPage()
{
    // With a real session open, a logout sent by mistake would show up in the peer's log.
    logInAtPeer(m_peer);
    UserInfo::shareUserInfo().setStartTime(now());
    auto *page = presentPage();
    // Pointers to the two handlers let both buttons go through the same checks.
    for (auto action :
        { &OvHomePageForIphoneViewController::clickLogOut, &OvHomePageForIphoneViewController::clickChangeAccount }) {
        (page->*action)();
        // value(0) gives null for an empty list, so a missing alert fails the check below instead
        // of reading past the end.
        AlertView *alert = AlertView::visibleAlerts().value(0);
        QVERIFY(alert);
        QCOMPARE(alert->title(), QStringLiteral("温馨提示"));
        QCOMPARE(alert->buttonTitleAtIndex(0), QStringLiteral("取消"));
        QCOMPARE(alert->buttonTitleAtIndex(1), QStringLiteral("确定"));
        alert->dismissWithClickedButtonIndex(0, false);
    }
    QCOMPARE(m_root->presentedViewController(), page);
    QVERIFY(page->myTimer()->isActive());
    // A real request would have reached the peer before this one.
    NetAction::checkDeviceInfo({}, [](const OvResult &) {});
    // The device check is sent last on purpose. If it is the first entry in the log, neither
    // cancelled action sent anything before it.
    QVERIFY(m_peer.waitForRequests(1));
    QCOMPARE(PortalPeer::target(m_peer.requests().first()), QStringLiteral("POST /checkmodel.do"));
}

void TestPortalUiOnline::testEnvironmentLeavesWithoutRequest()
{
    logInAtPeer(m_peer);
    setTestEnvironment(true);
    UserInfo::shareUserInfo().setStartTime(now() - 10);
    // Read back instead of computed again, because a later now() would differ and the comparison
    // below is exact.
    const std::optional<double> start = UserInfo::shareUserInfo().startTime();
    // Guarded pointers, since leaving destroys the page and possibly its timer while the test
    // still looks at them.
    QPointer<OvHomePageForIphoneViewController> page = presentPage();
    QPointer<QTimer> timer = page->myTimer();
    page->clickLogOut();
    AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(1, false);
    // Not polled: the timer has to be stopped or gone as soon as the alert is confirmed, before
    // the page itself disappears.
    QVERIFY(timer.isNull() || !timer->isActive());
    QTRY_VERIFY(!m_root->presentedViewController());
    QTRY_VERIFY(page.isNull());
    // Leaving in the test environment keeps the stored start time.
    QCOMPARE(UserInfo::shareUserInfo().startTime(), start);
    NetAction::checkDeviceInfo({}, [](const OvResult &) {});
    QVERIFY(m_peer.waitForRequests(1));
    QCOMPARE(PortalPeer::target(m_peer.requests().first()), QStringLiteral("POST /checkmodel.do"));
}

void TestPortalUiOnline::failedLogoutKeepsPage_data()
{
    QTest::addColumn<bool>("portalUp");
    QTest::addColumn<bool>("offline"); // known to be: the request is not sent
    QTest::addColumn<QStringList>("tips");
    // The expected tip is taken from the same error mapping the app has, so a change of its
    // wording does not break this row.
    QTest::newRow("refused") << true << false << QStringList { NetAction::handleError(QStringLiteral("500")).domain };
    QTest::newRow("portal down") << false << false << QStringList { QStringLiteral("退出失败，您仍处于登录状态") };
    // The peer is up here but the app is told there is no network. Two tips are expected, in this
    // order: the network message, then the one about the failed logout.
    QTest::newRow("offline") << true << true
                             << QStringList { QStringLiteral("亲！你网络有问题"),
                                    QStringLiteral("退出失败，您仍处于登录状态") };
}

void TestPortalUiOnline::failedLogoutKeepsPage()
{
    QFETCH(bool, portalUp);
    QFETCH(bool, offline);
    QFETCH(QStringList, tips);
    // Tips of earlier rows are still in the list, and the whole list is compared below.
    m_tips.tips.clear();
    PortalPeer refusing;
    QVERIFY2(refusing.start({ QStringLiteral("--account"), QStringLiteral("13300000000:secret"),
                 QStringLiteral("--logoff-code"), QStringLiteral("500") }),
        qPrintable(refusing.errorString()));
    // Replaces the shared peer that init() configured; it has to come before the login, so that
    // the session and its logoff URL belong to this peer.
    QVERIFY(refusing.configureApp());
    logInAtPeer(refusing);
    auto *page = presentPage();
    QVERIFY(page->myTimer() && page->myTimer()->isActive());
    // Stopped only after the login, so a real session exists and just the logout fails.
    if (!portalUp)
        refusing.stop();
    // Engaged for the offline row alone; the fixed status then lasts until the end of the test.
    std::optional<FixedReachability> reachability;
    if (offline)
        reachability.emplace(Reachability::Status::NotReachable);
    // Anything the page may have sent on being presented is dropped, so the first entry below is
    // the logout.
    refusing.clearRequests();
    page->clickLogOut();
    AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(1, false);
    if (portalUp && !offline) {
        QVERIFY(refusing.waitForRequests(1));
        QCOMPARE(PortalPeer::target(refusing.requests().first()), QStringLiteral("POST /logoff.do"));
    }
    // The user is told, and the timer keeps ticking and the page stays.
    QTRY_VERIFY2(!m_tips.tips.isEmpty(), "a tip");
    QCOMPARE(m_tips.tips, tips);
    // Created after the tip has come, so a tick it sees proves that the timer outlived the failed
    // logout.
    QSignalSpy ticks(page->myTimer(), &QTimer::timeout);
    QVERIFY(ticks.wait(3000));
    QCOMPARE(m_root->presentedViewController(), page);
    QVERIFY(page->myTimer()->isActive());
    QVERIFY(UserInfo::shareUserInfo().startTime().has_value());
    QVERIFY(AlertView::visibleAlerts().isEmpty());
    if (offline) {
        // Other requests may be in the log; just the logout must not be among them.
        for (const QString &line : refusing.requests())
            QVERIFY2(PortalPeer::target(line) != QLatin1String("POST /logoff.do"), qPrintable(line));
    }
}

// The panel starts at y = 63 and reaches the bottom of the page: 460 − 63 = 397, 548 − 63 = 485
// and 1004 − 63 = 961.
void TestPortalUiOnline::layout_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QSize>("pageSize");
    QTest::addColumn<QRect>("panel");
    QTest::newRow("short phone") << QStringLiteral("short-phone") << QSize(320, 460) << QRect(0, 63, 320, 397);
    QTest::newRow("4-inch phone") << QStringLiteral("phone") << QSize(320, 548) << QRect(0, 63, 320, 485);
    QTest::newRow("tablet") << QStringLiteral("tablet") << QSize(768, 1004) << QRect(0, 63, 768, 961);
}

void TestPortalUiOnline::layout()
{
    QFETCH(QString, profile);
    QFETCH(QSize, pageSize);
    QFETCH(QRect, panel);
    QVERIFY(AppConfig::instance().set(QStringLiteral("device/profile"), profile));
    // init() built its window before this profile was set, so a new one is needed.
    makeWindow();
    UserInfo::shareUserInfo().setStartTime(now() - 3725);
    auto *page = presentPage();

    QCOMPARE(page->size(), pageSize);
    QCOMPARE(page->webBgView()->geometry(), panel);
    // Inset by 2 at the left and right and by 6 at the top, flush with the bottom. For the 320 ×
    // 397 panel that gives (2, 6, 316, 391).
    QCOMPARE(page->webView()->geometry(), QRect(2, 6, panel.width() - 4, panel.height() - 6));
    QCOMPARE(page->sideBarBgView()->height(), pageSize.height());
    // QRect::right() is left + width − 1, so the last column of a 320 wide page is 319.
    QCOMPARE(page->sideBarBgView()->geometry().right(), pageSize.width() - 1);
    QCOMPARE(page->btnSideBar()->geometry().right(), pageSize.width() - 1);
    QCOMPARE(page->topBar()->width(), pageSize.width());
    const QRect status = page->labelConnectStatus()->geometry();
    // Centred with integer division, so an odd remainder puts the spare pixel on the right.
    QCOMPARE(status.left(), (pageSize.width() - status.width()) / 2);

    // Without this variable the test ends after the geometry checks; pictures are taken only on
    // request.
    const QByteArray dir = qgetenv("KELVARA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        CarrierPageServer carrier;
        QVERIFY(carrier.listen());
        QVERIFY(AppConfig::instance().set(QStringLiteral("carrier/pageHost"), carrier.host()));
        // The page was presented with the address from init(). That load has to end first, or the
        // waits below could be met by it instead of the carrier page.
        QTRY_VERIFY_WITH_TIMEOUT(!page->webView()->isLoading(), 15000); // the first, failing load
        page->webView()->loadRequest(OvHomePageForIphoneViewController::carrierPageUrl(), 10);
        if (WebView::isEngineAvailable())
            QTRY_VERIFY_WITH_TIMEOUT(!carrier.requests.isEmpty(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->webView()->isLoading(), 15000);
        QTRY_VERIFY(ProgressHUD::allHUDsForView(page->webView()).isEmpty());
        QTest::qWait(300); // screenshots only: let the engine put its first frame on screen
        // Fills the label at once instead of waiting for a tick; with the start time set above it
        // reads about 1:02:05.
        page->countTime();
        QDir().mkpath(QString::fromLocal8Bit(dir));
        QVERIFY(
            m_window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/portal-online-%1.png").arg(profile)));
        page->toggleSideBar();
        // The panel has to have reached its final place before the second picture is taken.
        QTRY_COMPARE(page->webBgView()->x(), -page->sideBarBgView()->width());
        QVERIFY(m_window->grab().save(
            QString::fromLocal8Bit(dir) + QStringLiteral("/portal-online-%1-sidebar.png").arg(profile)));
    }
}

// The Wi-Fi interface goes away (the probe's route and the device's address with it) or comes back.
static void setWifi(bool up)
{
    // The second name is meant to match no interface, so the device then has no Wi-Fi address.
    QVERIFY(AppConfig::instance().set(
        QStringLiteral("device/wifiInterface"), up ? QStringLiteral("lo") : QStringLiteral("kvnone0")));
}

// Counts from the last clearRequests(), so the login made by logInAtPeer() is not included.
static int loginRequests(PortalPeer &peer)
{
    int logins = 0;
    for (const QString &line : peer.requests())
        logins += PortalPeer::target(line) == QLatin1String("POST /login.do") ? 1 : 0;
    return logins;
}

void TestPortalUiOnline::lostConnectionOffersLoginAgain_data()
{
    // The value is the index of the alert button to press.
    QTest::addColumn<int>("button");
    QTest::newRow("取消, then the connection is back") << 0;
    QTest::newRow("重新登录") << 1;
}

void TestPortalUiOnline::lostConnectionOffersLoginAgain()
{
    QFETCH(int, button);
    logInAtPeer(m_peer);
    UserInfo::shareUserInfo().setStartTime(now());
    auto *page = presentPage();
    PortalSession *watch = page->sessionWatch();
    QVERIFY(watch && watch->isWatching());
    QVERIFY(AppConfig::instance().set(QStringLiteral("check/intervalMs"), 100));
    QVERIFY(AppConfig::instance().set(QStringLiteral("check/backoffUnitMs"), 1));
    // The page has already started the watch with the default timing; starting it again puts the
    // short intervals into effect.
    watch->startWatch();
    // Remembered instead of spelled out, so the test can tell later that the very same text has
    // come back.
    const QString connected = page->labelConnectStatus()->text();
    QSignalSpy lost(watch, &PortalSession::connectionLost);
    // At 100 ms per check this leaves room for several of them.
    QTest::qWait(400); // checks that are answered change nothing
    QVERIFY(!page->connectionLost());
    QCOMPARE(lost.count(), 0);

    setWifi(false);
    QTRY_VERIFY(page->connectionLost());
    // One loss is reported once, although the checks go on failing; the same count is verified
    // again after the wait below.
    QCOMPARE(lost.count(), 1);
    QCOMPARE(page->labelConnectStatus()->text(), QStringLiteral("网络连接已断开"));
    QVERIFY(page->labelConnectStatus()->isVisible());
    // The session lasts until logout: its clock goes on.
    QVERIFY(page->myTimer()->isActive());
    const auto alerts = AlertView::visibleAlerts();
    QCOMPARE(alerts.size(), 1);
    AlertView *alert = alerts.first();
    QVERIFY(alert->isVisible());
    QCOMPARE(alert->title(), QStringLiteral("温馨提示"));
    QCOMPARE(alert->message(), QStringLiteral("网络连接已断开，是否重新登录？"));
    QCOMPARE(alert->buttonTitleAtIndex(0), QStringLiteral("取消"));
    QCOMPARE(alert->buttonTitleAtIndex(1), QStringLiteral("重新登录"));
    // No login of its own: re-login is off unless chosen.
    QTest::qWait(300);
    QCOMPARE(loginRequests(m_peer), 0);
    QCOMPARE(lost.count(), 1);
    QVERIFY(connected != page->labelConnectStatus()->text());

    alert->dismissWithClickedButtonIndex(button, false);
    if (button == 1) {
        // "重新登录" goes back to the login screen.
        QTRY_VERIFY(m_root->presentedViewController() != page);
        return;
    }
    // After "取消" the checks go on, and the first answered one restores the status.
    QCOMPARE(m_root->presentedViewController(), page);
    setWifi(true);
    // No call from the test brings this about: the watch kept running through the loss and notices
    // the connection by itself.
    QTRY_COMPARE(page->labelConnectStatus()->text(), connected);
    QVERIFY(!page->connectionLost());
    QVERIFY(page->myTimer()->isActive());
    QVERIFY(AlertView::visibleAlerts().isEmpty());
    QCOMPARE(lost.count(), 1);
}

void TestPortalUiOnline::relogin_data()
{
    QTest::addColumn<QString>("storedPassword");
    QTest::addColumn<bool>("wifiBack");
    QTest::addColumn<QString>("alertMessage"); // empty: none, the page goes on
    // Expected number of tries when the page gives up; -1 means that the row does not check it.
    QTest::addColumn<int>("tries");
    QTest::newRow("logged in again") << QStringLiteral("secret") << true << QString() << -1;
    // The login itself succeeds, because logInAtPeer() sends the right password. Only the stored
    // one is wrong, so the refusal hits the re-login.
    QTest::newRow("refused, never tried again")
        << QStringLiteral("wrong") << true << QStringLiteral("账号或密码错误") << -1;
    QTest::newRow("ten tries without network")
        << QStringLiteral("secret") << false << QStringLiteral("重新登录未成功，是否重新登录？") << 10;
}

void TestPortalUiOnline::relogin()
{
    QFETCH(QString, storedPassword);
    QFETCH(bool, wifiBack);
    QFETCH(QString, alertMessage);
    QFETCH(int, tries);
    UserInfo &user = UserInfo::shareUserInfo();
    user.setAccount(QStringLiteral("13300000000"));
    user.setPassword(storedPassword);
    user.setStorePsw(true);
    // Set before the page is presented, together with the stored account and password that the
    // re-login needs.
    user.setAutoRelogin(true);
    logInAtPeer(m_peer);
    UserInfo::shareUserInfo().setStartTime(now());
    auto *page = presentPage();
    PortalSession *watch = page->sessionWatch();
    QVERIFY(AppConfig::instance().set(QStringLiteral("check/intervalMs"), 100));
    QVERIFY(AppConfig::instance().set(
        QStringLiteral("check/backoffUnitMs"), 20)); // back-off of 20, 40, 80 ... ms, at most 1.2 s
    watch->startWatch();
    const QString connected = page->labelConnectStatus()->text();
    // Counts every try, including those made without a network that never reach the peer.
    QSignalSpy started(watch, &PortalSession::reloginStarted);

    setWifi(false);
    QTRY_VERIFY(page->connectionLost());
    // Re-login is on: no alert while it tries.
    QTRY_VERIFY(started.count() >= 1);
    // Differs from the plain text for a lost connection, which is shown when re-login is off.
    QCOMPARE(page->labelConnectStatus()->text(), QStringLiteral("网络连接已断开，正在重新登录..."));
    QVERIFY(AlertView::visibleAlerts().isEmpty());
    // The interface comes back only after a first try has begun, so the texts above are checked
    // while the connection is still down.
    if (wifiBack)
        setWifi(true);

    if (alertMessage.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!page->connectionLost(), 10000);
        QVERIFY(m_tips.tips.contains(QStringLiteral("已重新登录")));
        QCOMPARE(page->labelConnectStatus()->text(), connected);
        QVERIFY(page->myTimer()->isActive());
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        QVERIFY(watch->isWatching());
        // Tries made while the interface was away sent no login, and after the successful one none
        // follows.
        QCOMPARE(loginRequests(m_peer), 1);
        return;
    }
    // The waits add up to about 6 s at most: 20 + 40 + 80 + 160 + 320 + 640 = 1260 ms for the
    // first six, then up to 1.2 s for each of the other four.
    QTRY_VERIFY_WITH_TIMEOUT(!AlertView::visibleAlerts().isEmpty(), 20000);
    AlertView *alert = AlertView::visibleAlerts().first();
    QCOMPARE(alert->message(), alertMessage);
    QCOMPARE(alert->buttonTitleAtIndex(1), QStringLiteral("重新登录"));
    QVERIFY(page->connectionLost());
    if (tries > 0)
        QCOMPARE(started.count(), tries);
    // Nothing more is tried.
    const int count = started.count();
    // Longer than the largest back-off of 1.2 s, so a further try would have shown within this
    // time.
    QTest::qWait(1500);
    QCOMPARE(started.count(), count);
    // A refusal ends the matter after one login. Without a network the peer's log is not examined.
    if (wifiBack)
        QCOMPARE(loginRequests(m_peer), 1);
}

// Supplies main() for the test class. The .moc include that follows is needed because a class with
// Q_OBJECT is defined in this .cpp rather than in a header.
KELVARA_UI_TEST_MAIN(TestPortalUiOnline)
#include "tst_portalui_online.moc"
