// The companion session's watch over a running connection, against the companion peer on
// 127.0.0.1 with the product's 5-second time-outs: the peer is stopped (SIGSTOP: it hears nothing
// and answers nothing, its socket keeps what arrives) and started again (SIGCONT).

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/types.h>

#include "common/CompanionPeer.h"
#include "common/Sandbox.h"
#include "common/StatisticsFile.h"
#include "companion/CompanionSession.h"
#include "companion/global_Datas.h"
#include "link/ZemiroClient.h"
#include "platform/core/AppConfig.h"

namespace {

constexpr quint64 kStoredTotal = 5000;
constexpr quint64 kOctsPerAnswer = 128; // the peer's --fixed-octs 100,28

// A session logged in to a fresh peer, its poll running, over a statistics file holding
// kStoredTotal.
struct Watched {
    Sandbox sandbox;
    CompanionPeer peer;
    std::unique_ptr<CompanionSession> session;

    bool start(QString *error)
    {
        if (!peer.startAsCompanion({ QStringLiteral("--fixed-octs"), QStringLiteral("100,28") })) {
            *error = peer.errorString();
            return false;
        }
        testsupport::makeStatisticsFile(kStoredTotal);
        session = std::make_unique<CompanionSession>();
        CompanionSession *s = session.get();
        QObject::connect(s, &CompanionSession::loginFinished, s, [s](qint32 res) {
            if (res == 1)
                s->setConnected(true);
        });
        s->connectDevice();
        return true;
    }
    ~Watched()
    {
        if (peer.processId() > 0)
            ::kill(pid_t(peer.processId()), SIGCONT);
        session.reset();
        AppConfig::instance().reset();
    }
    void pausePeer() const { ::kill(pid_t(peer.processId()), SIGSTOP); }
    void resumePeer() const { ::kill(pid_t(peer.processId()), SIGCONT); }
    quint64 answered() const { return session->traffic().connectionOcts() / kOctsPerAnswer; }
};

} // namespace

class TestCompanionWatch : public QObject
{
    Q_OBJECT

private slots:
    void stoppedCompanionIsLostWithinFourSeconds();
    void shortSilenceKeepsConnection();
};

void TestCompanionWatch::stoppedCompanionIsLostWithinFourSeconds()
{
    Watched w;
    QString error;
    QVERIFY2(w.start(&error), qPrintable(error));
    CompanionSession *s = w.session.get();
    QTRY_VERIFY(s->gConnected());
    QTRY_VERIFY_WITH_TIMEOUT(w.answered() >= 2, 5000);
    QSignalSpy lost(s, &CompanionSession::linkLost);
    QSignalSpy ticks(s, &CompanionSession::trafficUpdated);

    QElapsedTimer sinceStop;
    w.pausePeer();
    sinceStop.start();
    const quint64 answeredBefore = w.answered();
    const qint32 timeBefore = s->traffic().linkTimes();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 10000);
    // Well before a single poll's 5-second time-out: the cadence noticed it, not the time-out.
    QVERIFY2(sinceStop.elapsed() < 5000, qPrintable(QString::number(sinceStop.elapsed())));
    // The answer awaited when the peer stopped may still have come in; none after that.
    const quint64 answered = w.answered();
    QVERIFY(answered - answeredBefore <= 1);
    // The connect time went on through the two missed polls before the third ended the link.
    QCOMPARE(s->traffic().linkTimes(), qint32(answered) + 2);
    QVERIFY(s->traffic().linkTimes() > timeBefore);
    QVERIFY(ticks.count() >= 2);
    QVERIFY(!s->gConnected());
    QVERIFY(!s->updateOctsTimer()->isActive());
    QVERIFY(s->totalSaved());
    QCOMPARE(global_Datas::sharedData().readTotalOcts(), kStoredTotal + answered * kOctsPerAnswer);
    QCOMPARE(s->traffic().totalOcts(), kStoredTotal + answered * kOctsPerAnswer);
    // The logout went out with the loss: its link request is what the client now awaits.
    QCOMPARE(s->zmClient()->tagTimeout(), quint16(ZemiroClient::TimeoutLinkLogout));

    // The companion comes back within that logout's time-out: it answers the link, hears the
    // logout and ends the login it was still sharing.
    QSignalSpy loggedOut(s, &CompanionSession::loggedOut);
    w.resumePeer();
    QTRY_VERIFY_WITH_TIMEOUT(w.peer.hasLine({ QStringLiteral("reqLogout"), QStringLiteral("logged out") }), 5000);
    QTRY_COMPARE(loggedOut.count(), 1);
    QCOMPARE(global_Datas::sharedData().readTotalOcts(), kStoredTotal + answered * kOctsPerAnswer);
    // Nothing polls after the loss.
    const int links = w.peer.countLines(QStringLiteral("reqLink"));
    QTest::qWait(1500);
    QCOMPARE(w.peer.countLines(QStringLiteral("reqLink")), links);
    QCOMPARE(lost.count(), 1);
}

void TestCompanionWatch::shortSilenceKeepsConnection()
{
    Watched w;
    QString error;
    QVERIFY2(w.start(&error), qPrintable(error));
    CompanionSession *s = w.session.get();
    QTRY_VERIFY(s->gConnected());
    QTRY_VERIFY_WITH_TIMEOUT(w.answered() >= 1, 5000);
    QSignalSpy lost(s, &CompanionSession::linkLost);

    // Stopped for less than two ticks: at most two polls are missed.
    w.pausePeer();
    QTRY_VERIFY_WITH_TIMEOUT(s->failedPolls() >= 1, 3000);
    const qint32 timeWhileSilent = s->traffic().linkTimes();
    w.resumePeer();
    const quint64 answered = w.answered();
    QTRY_VERIFY_WITH_TIMEOUT(w.answered() >= answered + 2, 5000);
    QCOMPARE(s->failedPolls(), 0);
    QVERIFY(s->gConnected());
    QVERIFY(s->updateOctsTimer()->isActive());
    QCOMPARE(lost.count(), 0);
    // The missed second stays in the connect time.
    QVERIFY(s->traffic().linkTimes() > qint32(w.answered()));
    QVERIFY(s->traffic().linkTimes() > timeWhileSilent);
}

QTEST_GUILESS_MAIN(TestCompanionWatch)
#include "tst_companion_watch.moc"
