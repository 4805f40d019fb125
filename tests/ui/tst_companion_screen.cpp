// The companion screen without a companion: layout per device, texts, formats, the tip counter,
// the search URL, the banner's link policy and the traffic counters.

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include "common/RecordingPresenter.h"
#include "common/RecordingUrlHandler.h"
#include "common/TrafficTexts.h"
#include "common/UiTestMain.h"
#include "platform/ui/ImageButton.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/PopTipView.h"
#include "platform/ui/Style.h"
#include "platform/ui/WebView.h"
#include "tst_companion_fixture.h"

namespace {

// A desktop that takes web addresses but has no browser to open them with.
class NoBrowser final : public UrlHandler
{
public:
    bool openUrl(const QUrl &) override { return false; }
    bool canOpenUrl(const QUrl &) const override { return true; }
};

} // namespace

using namespace companiontest;

// The class is declared in a .cpp file, so its moc output has to be included at the end of the
// file for Q_OBJECT to link. Qt Test runs the private slots as tests. A slot ending in _data
// supplies the rows for the slot of the same name without that ending, and the test runs once per
// row.
class TestCompanionScreen : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test row, also when the row failed. Search host, banner host
    // and Wi-Fi interface set by one test are therefore gone before the next one builds its
    // screen.
    void cleanup() { AppConfig::instance().reset(); }

    void frames_data();
    void frames();
    void disconnectedLook_data();
    void disconnectedLook();
    void formatTime_data();
    void formatTime();
    void formatOcts_data();
    void formatOcts();
    void connectedLookAndTipCounter_data();
    void connectedLookAndTipCounter();
    void tipClosesOnTouchAndLeftButtonOpensMenu();
    void touchesOnTheWindow_data();
    void touchesOnTheWindow();
    void stateAnimationStacking();
    void trafficCountersIgnoreNegativeCounts();
    void search_data();
    void search();
    void bannerRequestAndPolicy_data();
    void bannerRequestAndPolicy();
    void wifiAlertOnAppearWhenUnreachable();
    void scannedUrls_data();
    void scannedUrls();
    void separatorsShow_data();
    void separatorsShow();
    void pollTickRepaintsOnlyChangedLabels_data();
    void pollTickRepaintsOnlyChangedLabels();
    void renderStates_data();
    void renderStates();
};

// Builds 20 elements for 3 devices and 2 system versions, 120 rows in all. The numbers are written
// out per device instead of being derived from a common offset, because the shift between 7.0 and
// 6.1 differs: 64 for the search bar, 65 for the phone status picture, 68 for the phone panels and
// 0 for the tablet's connected panel.
void TestCompanionScreen::frames_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QRect>("frame");

    struct Device {
        const char *profile;
        int W, H;
        bool tablet, fourInch;
    };
    const Device devices[] = { { "short-phone", 320, 480, false, false }, { "phone", 320, 568, false, true },
        { "tablet", 768, 1024, true, false } };
    for (const Device &d : devices) {
        for (const char *sys : { "7.0", "6.1" }) {
            const bool s7 = QByteArray(sys) == "7.0";
            // Captures by reference, so the device and version of the current loop pass become
            // part of the row name, as in "phone/7.0/searchView". An element added below needs one
            // call here to be checked on all six combinations.
            auto row = [&](const char *element, const QRect &r) {
                QTest::addRow("%s/%s/%s", d.profile, sys, element) << d.profile << sys << element << r;
            };
            const int W = d.W;
            row("contentView", QRect(0, 0, W, d.H));
            // On 7.0 the content starts at the top of the window, so the search bar is moved down
            // 64 points. On 6.1 it starts at 0.
            row("searchView", QRect(0, s7 ? 64 : 0, W, 37));
            row("searchLogo", QRect(8, 8, 58, 21));
            // The input takes what the logo and the button leave over. At width 320 it is 218 wide
            // and ends at 286, where the button starts. The button ends at 310, which leaves 10
            // points to the edge.
            row("searchInput", QRect(68, 7, W - 102, 24));
            row("searchButton", QRect(68 + W - 102, 7, 24, 24));
            // The bar is 37 high, so a line at y 36 is its last row.
            row("separateLine", QRect(0, 36, W, 1));
            QRect status;
            if (d.tablet)
                status = QRect(161, s7 ? 170 : 106, 446, 446);
            else
                status = QRect((W - 174) / 2, d.fourInch ? (s7 ? 130 : 65) : (s7 ? 110 : 45), 174, 174);
            row("statusImage", status);
            // The animation has to lie exactly on the status picture, since the two swap places
            // while connecting.
            row("animateImage", status);
            const int yd = d.tablet ? (s7 ? 722 : 654) : d.fourInch ? (s7 ? 412 : 344) : (s7 ? 372 : 304);
            // 108 points, grown to hold the hint that reaches below it.
            row("controllerDisconnect", QRect(0, yd, W, d.tablet ? 190 : d.fourInch ? 120 : 108));
            row("connectButton", d.tablet ? QRect(122, 0, 240, 55) : QRect(20, 0, 124, 35));
            row("scanButton", d.tablet ? QRect(408, 0, 240, 55) : QRect(176, 0, 124, 35));
            row("disconnectHint",
                d.tablet         ? QRect(122, 80, 700, 110)
                    : d.fourInch ? QRect(20, 60, 280, 60)
                                 : QRect(20, 40, 280, 60));
            const int yc = d.tablet ? 700 : d.fourInch ? (s7 ? 402 : 334) : (s7 ? 320 : 252);
            const int hc = d.tablet ? 108 : 60;
            row("controllerConnected", QRect(0, yc, W, hc));
            // Integer division decides these columns. At width 320 each is 320 / 3 - 1 = 105 wide
            // and they start at 0, 107 and 214. The last start is 2 * W / 3 + 1 with the
            // multiplication first: 640 / 3 is 213, while 2 * (W / 3) would give 212 and be one
            // point off.
            const int colW = W / 3 - 1;
            row("captionConnectTime", QRect(0, 0, colW, d.tablet ? 40 : 20));
            row("captionSaveFlow", QRect(W / 3 + 1, 0, colW, d.tablet ? 40 : 20));
            row("captionTotleSaveFlow", QRect(2 * W / 3 + 1, 0, colW, d.tablet ? 40 : 20));
            row("valueConnectTime", QRect(0, d.tablet ? 68 : 40, colW, d.tablet ? 40 : 20));
            row("valueSaveFlow", QRect(W / 3 + 1, d.tablet ? 68 : 40, colW, d.tablet ? 40 : 20));
            row("valueTotleSaveFlow", QRect(2 * W / 3 + 1, d.tablet ? 68 : 40, colW, d.tablet ? 40 : 20));
            // Anchored to the bottom edge: on the short phone it starts at 480 - 84 = 396.
            row("adBanner", d.tablet ? QRect(0, d.H - 168, W, 168) : QRect(0, d.H - 84, W, 84));
        }
    }
}

// Looks the widget up by object name, so renaming an object in the screen fails here with the
// missing name as the message. geometry() is relative to the parent widget, which is why the
// buttons in a panel are expected at y 0 and not at their place in the window.
void TestCompanionScreen::frames()
{
    QFETCH(QString, profile);
    QFETCH(QString, system);
    QFETCH(QString, element);
    QFETCH(QRect, frame);
    CompanionScreen s(profile, system);
    QWidget *w = s.root->findChild<QWidget *>(element);
    QVERIFY2(w, qPrintable(element));
    QCOMPARE(w->geometry(), frame);
}

void TestCompanionScreen::disconnectedLook_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("status");
    QTest::newRow("short-phone") << "short-phone"
                                 << "status_disconnect_iphone";
    QTest::newRow("phone") << "phone"
                           << "status_disconnect_iphone";
    QTest::newRow("tablet") << "tablet"
                            << "status_disconnect_ipad";
}

// Checks the screen as it comes up, before any switchConnected(). The stored total of 4096 is
// passed in to prove it gets read while the connection values still show their zero state.
void TestCompanionScreen::disconnectedLook()
{
    QFETCH(QString, profile);
    QFETCH(QString, status);
    CompanionScreen s(profile, QStringLiteral("7.0"), 4096);
    RootView *r = s.root;
    QVERIFY(!r->gConnected());
    QCOMPARE(r->statusImage()->imageName(), status);
    // isVisible() is true only if the ancestors are shown as well, so these checks depend on the
    // window being on display. Without that, the checks for hidden elements would pass whatever
    // the screen does.
    QVERIFY(r->controllerDisconnect()->isVisible());
    QVERIFY(!r->controllerConnected()->isVisible());
    QVERIFY(!r->searchView()->isVisible());
    QVERIFY(!r->adBanner()->isVisible());
    QVERIFY(!r->animateImage()->isVisible());
    QCOMPARE(s.nav->navigationBar()->leftButtonImage(), QStringLiteral("zemiroback"));
    QCOMPARE(s.nav->navigationBar()->title(), QStringLiteral("Zemiro WIFI 伴侣"));
    QCOMPARE(r->connectButton()->text(), QStringLiteral("连接"));
    QCOMPARE(r->scanButton()->text(), QStringLiteral("扫一扫"));
    QCOMPARE(r->connectButton()->backgroundImageName(), QStringLiteral("button_background"));
    QCOMPARE(r->disconnectHint()->text(),
        QStringLiteral("提示：\n 1、连接前请先在PC端设置RAROza热点并接入 \n 2、接入热点后也可使用扫一扫功能进行连接"));
    QCOMPARE(r->searchInput()->placeholderText(), QStringLiteral("请输入关键字进行搜索..."));
    // Not connected: the panels' values show nothing yet; the stored total is loaded.
    QCOMPARE(r->gOcts(), quint64(4096));
    QCOMPARE(r->valueConnectTime()->text(), QStringLiteral("00:00:00"));
    // replace() changes status itself, and the braces evaluate from left to right. The first entry
    // is copied while it still reads "status_disconnect_iphone"; the later ones build on
    // "status_animate_iphone", giving _1 to _4. Anything that needs the original name must come
    // before this line.
    QCOMPARE(r->animateArray(),
        QStringList({ status, status.replace(QLatin1String("disconnect"), QLatin1String("animate")) + "_1",
            status + "_2", status + "_3", status + "_4" }));
    QVERIFY(!r->updateOctsTimer()->isActive());
    // The identity sent to the companion.
    QCOMPARE(r->DeviceID().size(), 32);
    QCOMPARE(r->DeviceID(), r->DeviceID().toUpper());
    QCOMPARE(r->zmClient()->clientType(), quint16(profile == QLatin1String("tablet") ? 1 : 2));
    QCOMPARE(r->zmClient()->clientName(), QStringLiteral("Test Phone"));
}

void TestCompanionScreen::formatTime_data()
{
    testsupport::addFormatTimeRows();
}

// FormatTimeStr is called on the class, without a screen. The rows come from the shared traffic
// texts, so a changed format has to be changed there.
void TestCompanionScreen::formatTime()
{
    QFETCH(qint32, seconds);
    QFETCH(QString, text);
    QCOMPARE(RootView::FormatTimeStr(seconds), text);
}

void TestCompanionScreen::formatOcts_data()
{
    testsupport::addFormatOctsRows();
}

void TestCompanionScreen::formatOcts()
{
    QFETCH(quint64, octs);
    QFETCH(QString, text);
    QCOMPARE(RootView::FormatOctsStr(octs), text);
}

// The counts lie on both sides of the limit. A stored 5 still shows the tip and is raised to 6; a
// stored 6 shows nothing and stays 6.
void TestCompanionScreen::connectedLookAndTipCounter_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<qint32>("tipsCount");
    QTest::addColumn<bool>("tipShown");
    QTest::newRow("fresh store") << "phone" << 0 << true;
    QTest::newRow("count 5: last time") << "short-phone" << 5 << true;
    QTest::newRow("count 6: never again") << "phone" << 6 << false;
    QTest::newRow("tablet") << "tablet" << 2 << true;
}

// Goes through one whole connection: switch on, check the panels, the tip and its stored counter,
// then switch off and check that the tip goes with the connection. Calling switchConnected()
// directly stands in for a companion's answer.
void TestCompanionScreen::connectedLookAndTipCounter()
{
    QFETCH(QString, profile);
    QFETCH(qint32, tipsCount);
    QFETCH(bool, tipShown);
    CompanionScreen s(profile, QStringLiteral("7.0"), 2048, tipsCount);
    RootView *r = s.root;
    r->switchConnected(true);
    QVERIFY(r->gConnected());
    QVERIFY(r->controllerConnected()->isVisible());
    QVERIFY(!r->controllerDisconnect()->isVisible());
    QVERIFY(r->searchView()->isVisible());
    QVERIFY(r->adBanner()->isVisible());
    QCOMPARE(r->statusImage()->imageName(),
        profile == QLatin1String("tablet") ? QStringLiteral("status_connected_ipad")
                                           : QStringLiteral("status_connected_iphone"));
    QCOMPARE(s.nav->navigationBar()->leftButtonImage(), QStringLiteral("navbtn_leftmenu"));
    // The timer is already running, but control has not returned to the event loop, so no tick can
    // have changed the zero values compared next.
    QVERIFY(r->updateOctsTimer()->isActive());
    QCOMPARE(r->valueConnectTime()->text(), QStringLiteral("00:00:00"));
    QCOMPARE(r->valueSaveFlow()->text(), QStringLiteral("0 B"));
    QCOMPARE(r->valueTotleSaveFlow()->text(), QStringLiteral("2.00 KB"));
    // The banner's address may be set only after the event loop has run, hence the retrying
    // compare. This test configures no banner host, so only the query is compared.
    QTRY_COMPARE(r->adBanner()->url().query(),
        profile == QLatin1String("tablet") ? QStringLiteral("appId=ipad") : QStringLiteral("appId=iphone"));

    PopTipView *tip = r->tips();
    QCOMPARE(tip->isPresented(), tipShown);
    // The counter grows only when the tip was really presented. Counting up on each connection
    // would make the row with 6 fail with 7.
    QCOMPARE(global_Datas::sharedData().readTipsCount(), tipShown ? tipsCount + 1 : tipsCount);
    if (tipShown) {
        QCOMPARE(
            tip->message(), QStringLiteral("连接成功，您的设备已可以上网，您可以通过右滑或点击这里找到断开连接功能。"));
        QCOMPARE(tip->buttonTitles(), QStringList { QStringLiteral("我知道了") });
        QCOMPARE(tip->backgroundColor(), QColor(Qt::black));
        QCOMPARE(tip->textColor(), QColor(Qt::white));
        // Above the content view, arrow at the left navigation button.
        QCOMPARE(tip->parentWidget(), r);
        // Siblings are painted in the order of the child list, so a higher index means drawn on
        // top. A tip below the content view would be presented but covered.
        QVERIFY(r->children().indexOf(tip) > r->children().indexOf(r->contentView()));
        QCOMPARE(tip->arrowTip().x(), 28.0);
    }
    r->switchConnected(false);
    // Uses the pointer fetched before the switch, so the tip has to be hidden on disconnecting and
    // not deleted.
    QVERIFY(!tip->isPresented());
    QVERIFY(r->controllerDisconnect()->isVisible());
    QCOMPARE(s.nav->navigationBar()->leftButtonImage(), QStringLiteral("zemiroback"));
}

// Two ways to close the tip, each after a fresh switchConnected(true). The second switch comes
// without a disconnect in between and must still present the tip again, so the stored count has to
// be below 6 both times.
void TestCompanionScreen::tipClosesOnTouchAndLeftButtonOpensMenu()
{
    CompanionScreen s;
    RootView *r = s.root;
    r->switchConnected(true);
    QVERIFY(r->tips()->isPresented());
    QTest::mouseClick(r->statusImage(), Qt::LeftButton);
    QVERIFY(!r->tips()->isPresented());

    r->switchConnected(true);
    QVERIFY(r->tips()->isPresented());
    QTest::mouseClick(s.nav->navigationBar()->leftButton(), Qt::LeftButton);
    QVERIFY(!r->tips()->isPresented());
    // Closing the tip is immediate, while the menu is allowed some time to open, hence the retry.
    QTRY_VERIFY(s.container->isLeftMenuVisible());
}

void TestCompanionScreen::touchesOnTheWindow_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<bool>("closesTip");
    QTest::newRow("status picture") << "statusImage" << true;
    QTest::newRow("caption") << "captionConnectTime" << true;
    QTest::newRow("value") << "valueTotleSaveFlow" << true;
    // On a phone the connected panel is 320 by 60, so its centre is (159, 29). The captions end at
    // 20 and the values begin at 40, so the touch lands on the panel itself.
    QTest::newRow("panel between its labels") << "controllerConnected" << true;
    QTest::newRow("the tip itself") << "tips" << false;
}

// Touches as the window gets them, at the centre of an element: whatever no element takes reaches
// the screen and closes the tip.
void TestCompanionScreen::touchesOnTheWindow()
{
    QFETCH(QString, element);
    QFETCH(bool, closesTip);
    CompanionScreen s;
    RootView *r = s.root;
    r->switchConnected(true);
    // Waiting for the window runs the event loop. A stopped timer keeps poll ticks from changing
    // the screen meanwhile.
    r->updateOctsTimer()->stop();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    QVERIFY(r->tips()->isPresented());
    QWidget *target = element == QLatin1String("tips") ? r->tips() : r->findChild<QWidget *>(element);
    QVERIFY(target);
    const QPoint at = target->mapTo(s.window.get(), target->rect().center());
    // Guards the test itself: if another widget covered the centre of the target, the click would
    // go there and the result would say nothing about the element named in the row.
    QCOMPARE(s.window->childAt(at), target);
    // The click goes to the QWindow and not to the widget, so Qt picks the receiver and passes an
    // unaccepted press on to the parents. Clicking the target directly would skip the choice of
    // the receiver.
    QTest::mouseClick(s.window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(r->tips()->isPresented(), !closesTip);
}

void TestCompanionScreen::stateAnimationStacking()
{
    CompanionScreen s;
    RootView *r = s.root;
    // A reference to the live child list, not a copy. The index checks below therefore see the
    // order after each raise; with a copy the two orders would compare equal and one of them would
    // fail.
    const QObjectList &kids = r->contentView()->children();
    r->startStateAnimation();
    QVERIFY(r->animateImage()->isVisible());
    QVERIFY(r->animateImage()->isAnimating());
    QCOMPARE(r->animateImage()->animationDuration(), 1.0);
    QVERIFY(kids.indexOf(r->animateImage()) > kids.indexOf(r->statusImage()));
    r->stopStateAnimation();
    QVERIFY(!r->animateImage()->isVisible());
    QVERIFY(!r->animateImage()->isAnimating());
    // The order must be reversed after stopping, since both pictures have the same frame and the
    // lower one is covered.
    QVERIFY(kids.indexOf(r->statusImage()) > kids.indexOf(r->animateImage()));
}

// Feeds answers straight into the session. Up and down are added separately, the saved flow is
// their sum, the total adds the stored 1000, and each answer counts as one second of connection
// time.
void TestCompanionScreen::trafficCountersIgnoreNegativeCounts()
{
    CompanionScreen s(QStringLiteral("phone"), QStringLiteral("7.0"), 1000);
    RootView *r = s.root;
    r->switchConnected(true);
    // The expected sums need the counters to start from zero, and the timer is stopped again right
    // after the restart so that no tick adds an answer of its own.
    r->stopUpdateOcts(); // only the answers below count
    r->startUpdateOcts();
    r->updateOctsTimer()->stop();
    r->session()->didOctsUpdate(100, 50);
    r->session()->didOctsUpdate(10, 0);
    QCOMPARE(r->valueSaveFlow()->text(), QStringLiteral("160 B"));
    // 1000 stored plus 100 + 50 + 10 makes 1160 bytes, and 1160 / 1024 is 1.13.
    QCOMPARE(r->valueTotleSaveFlow()->text(), QStringLiteral("1.13 KB"));
    QCOMPARE(r->valueConnectTime()->text(), QStringLiteral("00:00:02"));
    // A negative count from a faulty companion counts as nothing instead of wrapping.
    r->session()->didOctsUpdate(-5, 40);
    // The smallest qint64 has no positive counterpart, and converted to unsigned it would add
    // 2^63. After both answers up is still 100 + 10 = 110 and down is 50 + 0 + 40 = 90, so the
    // total is 1200. The answers themselves still count, which gives 4 link times.
    r->session()->didOctsUpdate(std::numeric_limits<qint64>::min(), -1);
    QCOMPARE(r->gUpOcts(), quint64(110));
    QCOMPARE(r->gDownOcts(), quint64(90));
    QCOMPARE(r->gOcts(), quint64(1200));
    QCOMPARE(r->linkTimes(), 4);
    QCOMPARE(r->valueSaveFlow()->text(), QStringLiteral("200 B"));
}

// A keyword of nothing but white space opens nothing, but spaces around real text are kept and
// encoded. Reserved characters such as & = / ? go through as they are, while a percent sign
// becomes %25. The rows use both the button and the return key, as either has to lead to the same
// search.
void TestCompanionScreen::search_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("viaReturnKey");
    QTest::addColumn<QByteArray>("expected"); // encoded URL; empty: nothing opened
    QTest::newRow("only spaces") << "   " << false << QByteArray();
    QTest::newRow("line breaks and tabs") << "\n\t " << true << QByteArray();
    QTest::newRow("space and Chinese") << "wifi 伴侣" << false
                                       << QByteArray(
                                              "http://search.test/s?wd=wifi%20%E4%BC%B4%E4%BE%A3&ch=4&tn=partner");
    QTest::newRow("text kept untrimmed") << " ab " << true
                                         << QByteArray("http://search.test/s?wd=%20ab%20&ch=4&tn=partner");
    QTest::newRow("reserved stay") << "a&b=c/d?" << false
                                   << QByteArray("http://search.test/s?wd=a&b=c/d?&ch=4&tn=partner");
    QTest::newRow("percent escaped") << "100%" << true << QByteArray("http://search.test/s?wd=100%25&ch=4&tn=partner");
}

void TestCompanionScreen::search()
{
    QFETCH(QString, keyword);
    QFETCH(bool, viaReturnKey);
    QFETCH(QByteArray, expected);
    CompanionScreen s;
    // The screen exists before host and partner are set, so both have to reach it when the search
    // is made and not when it is built.
    AppConfig::instance().set(QStringLiteral("search/host"), QStringLiteral("search.test"));
    AppConfig::instance().set(QStringLiteral("search/partner"), QStringLiteral("partner"));
    RecordingUrlHandler urls;
    RootView *r = s.root;
    r->switchConnected(true);
    r->searchInput()->setFocus();
    r->searchInput()->setText(keyword);
    if (viaReturnKey)
        QTest::keyClick(r->searchInput(), Qt::Key_Return);
    else
        QTest::mouseClick(r->searchButton(), Qt::LeftButton);
    // Copied right after the key or click, without waiting: the address has to be handed over
    // within the event itself.
    const QList<QUrl> opened = urls.opened;
    if (expected.isEmpty()) {
        QVERIFY(opened.isEmpty());
        return;
    }
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().toEncoded(), expected);
    // A search that opened something gives up the focus of the input. The rows that open nothing
    // have returned above, so this is not checked for them.
    QVERIFY(!r->searchInput()->hasFocus());
    if (keyword.contains(u'&')) {
        // The engine sees the keyword split at "&".
        const QUrlQuery q(opened.first());
        QCOMPARE(q.queryItemValue(QStringLiteral("wd")), QStringLiteral("a"));
        QCOMPARE(q.queryItemValue(QStringLiteral("b")), QStringLiteral("c/d?"));
    }
}

// In each row loadsInPlace is the opposite of opened: a request is either shown by the banner or
// handed to the system. Handing over takes a tapped link, a scheme of http, https or mailto, and a
// system that both accepts and opens it. If one of these is missing, the banner loads the address
// itself.
void TestCompanionScreen::bannerRequestAndPolicy_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("systemCanOpen");
    QTest::addColumn<bool>("loadsInPlace");
    QTest::addColumn<bool>("opened");
    const int link = int(NavigationType::LinkClicked);
    const int other = int(NavigationType::Other);
    QTest::newRow("tapped http link") << QUrl("http://ad.test/offer") << link << true << false << true;
    QTest::newRow("tapped https link") << QUrl("https://ad.test/offer") << link << true << false << true;
    QTest::newRow("tapped mailto link") << QUrl("mailto:ads@ad.test") << link << true << false << true;
    QTest::newRow("system cannot open") << QUrl("https://ad.test/offer") << link << false << true << false;
    // The desktop takes the scheme but finds no browser when asked to open it.
    QTest::newRow("no browser") << QUrl("https://ad.test/offer") << link << true << true << false;
    QTest::newRow("page itself") << QUrl("http://banner.test/?appId=iphone") << other << true << true << false;
    QTest::newRow("redirect") << QUrl("https://ad.test/next") << other << true << true << false;
    QTest::newRow("tapped file link stays in the banner")
        << QUrl("file:///etc/passwd") << link << true << true << false;
    QTest::newRow("tapped custom scheme") << QUrl("tel:12345") << link << true << true << false;
}

// Installs a URL handler and a prompt presenter, lets the banner load its own page, then plays one
// navigation request into it and compares the answer with what the handler recorded.
void TestCompanionScreen::bannerRequestAndPolicy()
{
    QFETCH(QUrl, url);
    QFETCH(int, type);
    QFETCH(bool, systemCanOpen);
    QFETCH(bool, loadsInPlace);
    QFETCH(bool, opened);
    CompanionScreen s;
    AppConfig::instance().set(QStringLiteral("banner/host"), QStringLiteral("banner.test"));
    const bool noBrowser = QByteArray(QTest::currentDataTag()) == "no browser";
    // The callback answers whether the system can open an address, so a row can refuse it without
    // depending on the machine's own settings.
    RecordingUrlHandler urls([systemCanOpen](const QUrl &) { return systemCanOpen; });
    // Declared after urls and so destroyed before it. The handler is set back to urls further
    // down, before this object goes out of scope and leaves a dangling pointer.
    NoBrowser desktopWithoutBrowser;
    if (noBrowser)
        UrlOpener::setHandler(&desktopWithoutBrowser);
    RecordingPresenter presenter;
    PromptPresenter *const before = PromptPresenter::current();
    PromptPresenter::setCurrent(&presenter);
    RootView *r = s.root;
    r->switchConnected(true);
    // Waits for the banner's own request first, so that the simulated one meets a banner whose
    // page address is already set.
    QTRY_COMPARE(r->adBanner()->url(), QUrl(QStringLiteral("http://banner.test/?appId=iphone")));
    QCOMPARE(r->adBanner()->simulateNavigationRequest(url, NavigationType(type)), loadsInPlace);
    PromptPresenter::setCurrent(before);
    UrlOpener::setHandler(&urls);
    // In the "no browser" row the other handler received the call, so nothing is recorded here and
    // the expected value is false.
    QCOMPARE(urls.opened.contains(url), opened);
    // One behaviour: what the banner shows itself is not also said to have failed.
    QVERIFY2(!presenter.tips.contains(UrlOpener::notOpenedTip()), qPrintable(presenter.tips.join(u',')));
}

// Names a network interface that is not expected to exist, so the screen finds no Wi-Fi. Appearing
// and tapping Connect must both end in the same kind of alert.
void TestCompanionScreen::wifiAlertOnAppearWhenUnreachable()
{
    CompanionScreen s;
    RootView *r = s.root;
    QVERIFY(!lastAlert());
    AppConfig::instance().set(QStringLiteral("device/wifiInterface"), QStringLiteral("kelvara-none0"));
    r->viewDidAppear(false);
    // The second call checks that appearing again does not stack another alert on the one still
    // open.
    r->viewDidAppear(false);
    QCOMPARE(AlertView::visibleAlerts().size(), 1);
    AlertView *a = lastAlert();
    QCOMPARE(a->title(), QStringLiteral("提示"));
    QCOMPARE(a->message(),
        QStringLiteral("对不起，您的设备还没有连接到 Zemiro WIFI 请先回到系统WIFI设置将您的设备连接到 Zemiro WIFI"));
    QCOMPARE(a->buttonTitleAtIndex(0), QStringLiteral("OK"));
    QVERIFY(!a->dismissOnTapOutside());
    a->dismissWithClickedButtonIndex(0, false);
    // Connect does nothing more than the alert.
    QTest::mouseClick(r->connectButton(), Qt::LeftButton);
    QTRY_COMPARE(AlertView::visibleAlerts().size(), 1);
    // The hidden animation and a client random still at 0 show that the tap on Connect ended at
    // the alert and began no connection attempt.
    QVERIFY(!r->animateImage()->isVisible());
    QCOMPARE(r->zmClient()->randomClient(), quint16(0));
}

void TestCompanionScreen::scannedUrls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QByteArray>("opened"); // encoded; empty: no alert, nothing opened
    const QByteArray none;
    QTest::newRow("web address") << "https://example.com/a?b=1" << true << QByteArray("https://example.com/a?b=1");
    QTest::newRow("text after the address") << "http://example.com 扫码" << true << QByteArray("http://example.com");
    QTest::newRow("text after the address, not connected")
        << "http://example.com 扫码" << false << QByteArray("http://example.com");
    QTest::newRow("space in the host") << "http://a b/c" << true << QByteArray("http://a");
    QTest::newRow("tab in the host") << "http://a\tb/c" << false << QByteArray("http://a");
    QTest::newRow("space and Chinese in the path")
        << "http://example.com/路径 x" << true << QByteArray("http://example.com/%E8%B7%AF%E5%BE%84%20x");
    QTest::newRow("space in the query") << "http://pc/ä?q=a b#f" << false << QByteArray("http://pc/%C3%A4?q=a%20b#f");
    QTest::newRow("upper-case scheme and host") << "HTTP://A" << true << QByteArray("http://a");
    QTest::newRow("line break after it") << "https://example.com/x\n" << true << QByteArray("https://example.com/x");
    QTest::newRow("file") << "file:///etc/passwd" << true << none;
    QTest::newRow("ftp") << "ftp://files.example.com/x" << false << none;
    QTest::newRow("javascript") << "javascript:alert(1)" << true << none;
    QTest::newRow("mailto") << "mailto:a@example.com" << true << none;
    QTest::newRow("no host") << "http:///etc/passwd" << true << none;
    QTest::newRow("unclosed address literal") << "http://[::1" << false << none;
    QTest::newRow("only a scheme and text") << "https:// 扫码" << true << none;
}

// The URL branch and its texts for what a browser makes of the code's address; only web addresses
// are offered and opened.
void TestCompanionScreen::scannedUrls()
{
    QFETCH(QString, text);
    QFETCH(bool, connected);
    QFETCH(QByteArray, opened);
    CompanionScreen s;
    RecordingUrlHandler urls;
    if (connected)
        s.root->switchConnected(true);
    s.root->didScanUrl(text);
    AlertView *a = lastAlert();
    // An empty expectation means the scan has to pass without an alert, so the test ends here and
    // must not touch the null alert below.
    if (opened.isEmpty()) {
        QVERIFY(!a);
        QVERIFY(urls.opened.isEmpty());
        return;
    }
    QVERIFY(a);
    QCOMPARE(a->title(), QStringLiteral("提示"));
    if (connected) {
        // The message shows the scanned text in full, including what follows the address, although
        // only the cut and encoded address is opened later.
        QCOMPARE(a->message(), QStringLiteral("发现网址二维码: %1 ,是否打开?").arg(text));
        QCOMPARE(a->buttonTitleAtIndex(0), QStringLiteral("打开"));
        QCOMPARE(a->buttonTitleAtIndex(1), QStringLiteral("取消"));
    } else {
        QCOMPARE(a->message(), QStringLiteral("发现网址二维码，但您还未连接，可能无法打开网址。"));
        QCOMPARE(a->numberOfButtons(), 1);
    }
    // Nothing may open before the user answers. Button 0 is the one that opens in both forms, also
    // in the alert with a single button shown while not connected.
    QVERIFY(urls.opened.isEmpty());
    a->dismissWithClickedButtonIndex(0, false);
    QCOMPARE(urls.opened.size(), 1);
    QCOMPARE(urls.opened.first().toEncoded(), opened);
}

void TestCompanionScreen::separatorsShow_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<double>("ratio"); // 0: the window as grabbed
    for (const char *profile : { "short-phone", "phone", "tablet" }) {
        for (const double ratio : { 0.0, 1.0, 1.5, 2.0, 3.0 })
            QTest::addRow("%s/%s", profile, ratio == 0 ? "window" : qPrintable(QString::number(ratio)))
                << profile << ratio;
    }
}

// Both column lines cover whole device pixels of their colour at every pixel ratio: a third of
// the width falls between pixels, and half a point is less than one pixel at ratio 1.
void TestCompanionScreen::separatorsShow()
{
    QFETCH(QString, profile);
    QFETCH(double, ratio);
    // A tip count of 6 keeps the tip away, which could otherwise cover part of the panel in the
    // window picture.
    CompanionScreen s(profile, QStringLiteral("7.0"), 0, 6);
    RootView *r = s.root;
    r->switchConnected(true);
    r->updateOctsTimer()->stop();
    QWidget *panel = r->controllerConnected();
    QImage picture;
    if (ratio == 0) {
        QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
        const QImage window = s.window->grab().toImage();
        // From here on the real ratio replaces the marker 0, so the window row goes through the
        // same arithmetic as the others. copy() works in device pixels, hence the scaled origin
        // and size.
        ratio = window.devicePixelRatio();
        const QPoint origin = panel->mapTo(s.window.get(), QPoint(0, 0));
        picture = window.copy(QRect(origin * ratio, panel->size() * ratio));
    } else {
        QPixmap pm(panel->size() * ratio);
        pm.setDevicePixelRatio(ratio);
        // Red is neither the line nor the background colour, so a pixel the panel leaves unpainted
        // fails the check below instead of passing by chance.
        pm.fill(Qt::red);
        panel->render(&pm);
        picture = pm.toImage();
    }
    const bool tablet = profile == QLatin1String("tablet");
    // The row between captions and values shows only the background and the lines.
    const int y = int((tablet ? 54 : 30) * ratio);
    const QRgb line = Style::grey(0.855).rgb();
    const QRgb background = Style::grey(0.941).rgb();
    // On a phone, half a point gives 1 pixel at ratios 1, 1.5 and 2, and 2 pixels at 3, where 1.5
    // is rounded up. The lower bound of 1 keeps the line from vanishing at ratios below 1.
    const int lineWidth = std::max(1, int(std::lround((tablet ? 1.0 : 0.5) * ratio)));
    const double W = panel->width();
    QList<int> expected;
    for (const double x : { W / 3, 2 * W / 3 }) {
        // Rounds down to the pixel the position falls in. A phone at ratio 2 has 106.67 * 2 =
        // 213.3, so column 213, and 426 for the second line. The tablet at 1.5 gives 384 and 768,
        // each two pixels wide.
        const int first = int(std::floor(x * ratio));
        for (int i = 0; i < lineWidth; ++i)
            expected << first + i;
    }
    QList<int> found;
    for (int x = 0; x < picture.width(); ++x) {
        // Sets the alpha bits, because rgb() of a QColor reports full opacity while the picture's
        // format may not.
        const QRgb p = picture.pixel(x, y) | 0xff000000;
        if (p == line)
            found << x;
        else
            QVERIFY2(p == background, qPrintable(QStringLiteral("pixel %1 is %2").arg(x).arg(p, 0, 16)));
    }
    // Comparing the whole list catches a line that is shifted, too wide or missing, not only one
    // that is absent at the expected place.
    QCOMPARE(found, expected);
}

void TestCompanionScreen::pollTickRepaintsOnlyChangedLabels_data()
{
    QTest::addColumn<quint64>("storedTotal");
    QTest::addColumn<qint64>("up");
    QTest::addColumn<qint64>("down");
    QTest::addColumn<QStringList>("repainted");
    // The names are in alphabetical order because the log is sorted before the comparison.
    const QStringList all
        = { QStringLiteral("valueConnectTime"), QStringLiteral("valueSaveFlow"), QStringLiteral("valueTotleSaveFlow") };
    QTest::newRow("no traffic") << quint64(0) << qint64(0) << qint64(0)
                                << QStringList { QStringLiteral("valueConnectTime") };
    QTest::newRow("traffic") << quint64(0) << qint64(1024) << qint64(5) << all;
    // 5 << 30 is 5 GiB, so ten more bytes do not change the rounded total. The saved flow is small
    // enough to show them, and the time changes with each answer.
    QTest::newRow("total text unchanged")
        << (quint64(5) << 30) << qint64(10) << qint64(0)
        << QStringList { QStringLiteral("valueConnectTime"), QStringLiteral("valueSaveFlow") };
    QTest::newRow("negative counts") << quint64(0) << qint64(-1) << qint64(-7)
                                     << QStringList { QStringLiteral("valueConnectTime") };
}

namespace {

// Names the widgets of a window that get a paint event.
struct PaintLog final : QObject {
    QStringList painted;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted << watched->objectName();
        // False lets the event go on to the widget, so the labels really paint and the log does
        // not disturb what it watches.
        return false;
    }
};

} // namespace

// A traffic answer repaints the labels whose text changed, and nothing else of the window. The
// banner's page draws itself whenever its content moves, apart from the ticks.
void TestCompanionScreen::pollTickRepaintsOnlyChangedLabels()
{
    QFETCH(quint64, storedTotal);
    QFETCH(qint64, up);
    QFETCH(qint64, down);
    QFETCH(QStringList, repainted);
    CompanionScreen s(QStringLiteral("phone"), QStringLiteral("7.0"), storedTotal, 6);
    RootView *r = s.root;
    r->switchConnected(true);
    r->updateOctsTimer()->stop();
    // An answer before the log starts puts "150 B" in place of the initial text, so the logged
    // answer is compared with a connection already under way.
    r->session()->didOctsUpdate(100, 50);
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    PaintLog log;
    const QList<QWidget *> widgets = s.window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        // Leaves out the banner and everything inside it, whose own repaints would never let the
        // quiet period below come about reliably.
        if (w != r->adBanner() && !r->adBanner()->isAncestorOf(w))
            w->installEventFilter(&log);
    }
    // Whatever was still to paint from the switch comes first: wait for a quiet tenth of a second.
    for (int i = 0; i < 50; ++i) {
        log.painted.clear();
        QTest::qWait(100);
        if (log.painted.isEmpty())
            break;
    }
    QVERIFY2(log.painted.isEmpty(), qPrintable(log.painted.join(u' ')));
    r->session()->didOctsUpdate(up, down);
    // Changing a label only schedules its repaint, so the test waits for the one label that
    // changes with each answer. The further 50 ms give unwanted repaints time to show up.
    QTRY_VERIFY(log.painted.contains(QStringLiteral("valueConnectTime")));
    QTest::qWait(50);
    log.painted.sort();
    // The list keeps repeated names, so a label painted twice for one answer fails as well.
    QVERIFY2(log.painted == repainted, qPrintable(log.painted.join(u' ')));
}

void TestCompanionScreen::renderStates_data()
{
    QTest::addColumn<QString>("profile");
    QTest::newRow("short-phone") << "short-phone";
    QTest::newRow("phone") << "phone";
    QTest::newRow("tablet") << "tablet";
}

// Every state drawn on every device (written as pictures when KELVARA_SCREENSHOT_DIR is set).
void TestCompanionScreen::renderStates()
{
    QFETCH(QString, profile);
    CompanionScreen s(profile, QStringLiteral("7.0"), 123456789, 0);
    RootView *r = s.root;
    QVERIFY(!s.window->grab().isNull());
    saveScreenshot(s.window.get(), QStringLiteral("companion-%1-disconnected").arg(profile));
    r->startStateAnimation();
    // Waits for the third entry of the animation list, the one ending in _2, so that the
    // connecting picture shows the same frame on each run.
    QTRY_COMPARE(r->animateImage()->displayedImageName(), r->animateArray().at(2));
    saveScreenshot(s.window.get(), QStringLiteral("companion-%1-connecting").arg(profile));
    r->stopStateAnimation();
    r->switchConnected(true);
    r->updateOctsTimer()->stop();
    // Together 5,976,883 bytes, about 5.7 MiB, so the picture shows filled-in values instead of
    // zeros. The timer is stopped first to keep them from moving.
    r->session()->didOctsUpdate(734003, 5242880);
    QVERIFY(r->tips()->isPresented());
    QTest::qWait(300); // the tip's pop-in
    saveScreenshot(s.window.get(), QStringLiteral("companion-%1-connected-tip").arg(profile));
    r->switchConnected(false);
}

KELVARA_UI_TEST_MAIN(TestCompanionScreen)
#include "tst_companion_screen.moc"
