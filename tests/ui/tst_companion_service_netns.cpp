// The companion screen against kelvara-companion for real: the test's main thread joins a phone's
// network namespace (tests/common/HotspotLab), so the screen's socket, its Wi-Fi lookups and its
// gateway are the phone's, and the service shares the PC namespace's uplink.

#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "common/HotspotLab.h"
#include "common/TestSupport.h"
#include "common/UiTestMain.h"
#include "platform/ui/ImageButton.h"
#include "tst_companion_fixture.h"

#include <csignal>
#include <unistd.h>

using namespace companiontest;

namespace {

const QString kCompanion = QStringLiteral(KELVARA_BINARY_DIR "/companiond/kelvara-companion");
constexpr qint64 kMiB = qint64(1) << 20;

} // namespace

class TestCompanionServiceNetns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void screenCountsAFetchThroughTheService();
};

void TestCompanionServiceNetns::initTestCase()
{
    const QString reason = HotspotLab::skipReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void TestCompanionServiceNetns::screenCountsAFetchThroughTheService()
{
    HotspotLab lab;
    QString error;
    QVERIFY2(lab.build(&error), qPrintable(error));
    QTemporaryDir state;
    QProcess service;
    testsupport::tieToTest(service);
    // --open: the screen's plain login is let in without a token first.
    service.start(QStringLiteral("ip"),
        { QStringLiteral("netns"), QStringLiteral("exec"), lab.pc(), kCompanion, QStringLiteral("--hotspot-if"),
            QString::fromLatin1(HotspotLab::kHotspot), QStringLiteral("--uplink"),
            QString::fromLatin1(HotspotLab::kUplink), QStringLiteral("--state-dir"), state.path(),
            QStringLiteral("--open") });
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT((said += service.readAllStandardOutput()).contains("token "), said.constData(), 20000);

    {
        HotspotLab::ThreadIn phone(lab.phone(0));
        QVERIFY(phone.entered());
        CompanionScreen s;
        // The phone's own Wi-Fi and its gateway, as on a real phone.
        AppConfig::instance().set(QStringLiteral("device/wifiInterface"), QStringLiteral("eth0"));
        AppConfig::instance().set(QStringLiteral("companion/host"), QString());
        s.usePort(3000);
        s.root->zmClient()->setTimeoutInterval(5.0);
        RootView *r = s.root;
        QTest::mouseClick(r->connectButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(r->gConnected(), 10000);
        QTRY_VERIFY(
            (said += service.readAllStandardOutput()).contains("RES=1 (open " + HotspotLab::phoneMac(0).toLatin1()));
        QTest::qWait(2500); // the poll's first answers: the login exchange itself is not forwarded
        const quint64 before = r->gUpOcts() + r->gDownOcts();
        const QString textBefore = r->valueSaveFlow()->text();

        QCOMPARE(lab.fetch(0, kMiB), kMiB);
        QTRY_VERIFY_WITH_TIMEOUT(r->gUpOcts() + r->gDownOcts() - before >= quint64(kMiB), 8000);
        QTest::qWait(2500);
        const quint64 grown = r->gUpOcts() + r->gDownOcts() - before;
        QVERIFY2(grown < quint64(kMiB + kMiB / 20), qPrintable(QString::number(grown)));
        QVERIFY(r->valueSaveFlow()->isVisible());
        QVERIFY2(r->valueSaveFlow()->text() != textBefore && r->valueSaveFlow()->text().endsWith(QLatin1String("MB")),
            qPrintable(r->valueSaveFlow()->text()));
        QVERIFY(r->gDownOcts() > r->gUpOcts());
    }
    ::kill(pid_t(service.processId()), SIGTERM);
    QVERIFY(service.waitForFinished(20000));
    QVERIFY(!HotspotLab::tables(lab.pc()).contains(QStringLiteral("inet kelvara")));
}

KELVARA_UI_TEST_MAIN(TestCompanionServiceNetns)
#include "tst_companion_service_netns.moc"
