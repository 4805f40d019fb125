#include <QPaintEvent>
#include <QTest>
#include <QTimer>

#include "common/UiTestMain.h"
#include "platform/ui/ImageButton.h"

#include "common/CompanionPeer.h"
#include "platform/ui/PopTipView.h"
#include "platform/ui/WebView.h"
#include "tst_companion_fixture.h"

using namespace companiontest;

// What a connect does before the connected look reaches the window, and what waits for it.
class TestCompanionPerfOrder : public QObject
{
    Q_OBJECT

private slots:
    void bannerWaitsForTheConnectedLook();
    void tipCountWaitsForTheConnectedLook();
    void tipCountWrittenWhenTheScreenGoesFirst();
};

namespace {

// Notes, at the connected panel's first paint, whether the banner had been asked for already.
struct FirstPaint final : QObject {
    RootView *root = nullptr;
    bool painted = false;
    bool bannerRequestedBefore = false;
    qint32 storedTipsCount = -1;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted && root->gConnected()) {
            painted = true;
            bannerRequestedBefore = !root->adBanner()->url().isEmpty();
            storedTipsCount = global_Datas::sharedData().readTipsCount();
        }
        return false;
    }
};

// Starts the peer, taps "连接" and waits for the connected panel's first paint, noted by watch.
void tapConnectUntilPainted(CompanionScreen &s, CompanionPeer &peer, FirstPaint &watch)
{
    QVERIFY2(peer.startAsCompanion(), qPrintable(peer.errorString()));
    watch.root = s.root;
    s.root->controllerConnected()->installEventFilter(&watch);
    QTest::mouseClick(s.root->connectButton(), Qt::LeftButton);
    QTRY_VERIFY(watch.painted);
}

} // namespace

void TestCompanionPerfOrder::bannerWaitsForTheConnectedLook()
{
    CompanionScreen s;
    CompanionPeer peer;
    FirstPaint watch;
    tapConnectUntilPainted(s, peer, watch);
    if (QTest::currentTestFailed())
        return;
    RootView *r = s.root;
    QVERIFY(!watch.bannerRequestedBefore);
    // ...and it is asked for right after, without any further event.
    QTRY_VERIFY(!r->adBanner()->url().isEmpty());
    QVERIFY(r->updateOctsTimer()->isActive());
}

void TestCompanionPerfOrder::tipCountWaitsForTheConnectedLook()
{
    CompanionScreen s(QStringLiteral("phone"), QStringLiteral("7.0"), 0, 3);
    CompanionPeer peer;
    FirstPaint watch;
    tapConnectUntilPainted(s, peer, watch);
    if (QTest::currentTestFailed())
        return;
    RootView *r = s.root;
    QVERIFY(r->tips()->isPresented());
    QCOMPARE(watch.storedTipsCount, 3);
    QTRY_COMPARE(global_Datas::sharedData().readTipsCount(), 4);

    // A second connect counts from the written value: shown again, one more.
    r->stopUpdateOcts();
    r->switchConnected(false);
    r->switchConnected(true);
    QVERIFY(r->tips()->isPresented());
    QTRY_COMPARE(global_Datas::sharedData().readTipsCount(), 5);
}

void TestCompanionPerfOrder::tipCountWrittenWhenTheScreenGoesFirst()
{
    CompanionScreen s(QStringLiteral("phone"), QStringLiteral("7.0"), 0, 5);
    RootView *r = s.root;
    r->switchConnected(true);
    r->switchConnected(false);
    // Once more before the event loop ran: still the sixth showing, not a second fifth one.
    r->switchConnected(true);
    QVERIFY(!r->tips()->isPresented());
    s.window.reset();
    QCOMPARE(global_Datas::sharedData().readTipsCount(), 6);
}

KELVARA_UI_TEST_MAIN(TestCompanionPerfOrder)
#include "tst_companionperf_order.moc"
