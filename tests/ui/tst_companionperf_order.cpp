#include <QPaintEvent>
#include <QTest>
#include <QTimer>

#include "platform/ui/ImageButton.h"

#include "common/CompanionPeer.h"
#include "platform/ui/WebView.h"
#include "tst_companion_fixture.h"

using namespace companiontest;

// What a connect does before the connected look reaches the window, and what waits for it.
class TestCompanionPerfOrder : public QObject
{
    Q_OBJECT

private slots:
    void bannerWaitsForTheConnectedLook();
};

namespace {

// Notes, at the connected panel's first paint, whether the banner had been asked for already.
struct FirstPaint final : QObject {
    RootView *root = nullptr;
    bool painted = false;
    bool bannerRequestedBefore = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted && root->gConnected()) {
            painted = true;
            bannerRequestedBefore = !root->adBanner()->url().isEmpty();
        }
        return false;
    }
};

} // namespace

void TestCompanionPerfOrder::bannerWaitsForTheConnectedLook()
{
    CompanionScreen s;
    CompanionPeer peer;
    QString error;
    QVERIFY2(peer.start({}, &error), qPrintable(error));
    s.usePort(peer.port());
    RootView *r = s.root;
    FirstPaint watch;
    watch.root = r;
    r->controllerConnected()->installEventFilter(&watch);

    QTest::mouseClick(r->connectButton(), Qt::LeftButton);
    QTRY_VERIFY(watch.painted);
    QVERIFY(!watch.bannerRequestedBefore);
    // ...and it is asked for right after, without any further event.
    QTRY_VERIFY(!r->adBanner()->url().isEmpty());
    QVERIFY(r->updateOctsTimer()->isActive());
}

QTEST_MAIN(TestCompanionPerfOrder)
#include "tst_companionperf_order.moc"
