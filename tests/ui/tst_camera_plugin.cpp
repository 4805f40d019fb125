// The camera reader takes camera and decoder from the camera plugin, loaded when a reader first
// starts (not when the scan screen is built); without the plugin the reader says so and reads
// nothing, pictures included.

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "common/UiTestMain.h"
#include "common/WithoutPlugins.h"
#include "platform/core/AppConfig.h"
#include "platform/ui/CameraReaderView.h"
#include "platform/ui/ImageView.h"
#include "scan/ui/ScanView.h"
#include "tst_companion_fixture.h"

using namespace companiontest;

namespace {

// Checks when the camera libraries enter the process and what a reader does without them.
// Libraries are looked up by name in the process's own memory map, and a map that can't be opened
// counts as not mapped. The first test therefore needs a process where no reader has started yet,
// and checks before and after start(). The second reruns itself through runWithoutPlugins and
// judges the real checks by the exit code.
bool isMapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

class TestCameraPlugin : public QObject
{
    Q_OBJECT

private slots:
    void loadedWhenTheReaderStarts();
    void withoutPluginTheReaderSaysSo();
};

void TestCameraPlugin::loadedWhenTheReaderStarts()
{
    AppConfig::instance().set(QStringLiteral("device/profile"), QStringLiteral("phone"));
    ScanView scan;
    scan.loadViewIfNeeded();
    QVERIFY(scan.deviceReader());
    // This must come before start(), which maps both libraries. The view is already loaded here,
    // so building it is covered too.
    QVERIFY2(!isMapped("kelvara_camera") && !isMapped("libzbar"), "building the scan screen loaded the camera");
    scan.show();
    scan.deviceReader()->start();
    QVERIFY(isMapped("kelvara_camera") && isMapped("libzbar"));
    QSignalSpy read(scan.deviceReader(), &CameraReaderView::readerViewDidReadSymbols);
    scan.deviceReader()->injectFrame(frameForReader(scan.deviceReader(), QStringLiteral("ZemiroToken=plugin")));
    QTRY_COMPARE(read.count(), 1);
    QCOMPARE(read.first().first().toStringList(), QStringList { QStringLiteral("ZemiroToken=plugin") });
    AppConfig::instance().reset();
}

void TestCameraPlugin::withoutPluginTheReaderSaysSo()
{
    // The ordinary run stops in this branch: it passes on its own function name and prints the
    // other run's output if the code isn't 0. Only the run without plugins reaches the checks
    // below.
    if (!testsupport::isRunWithoutPlugins()) {
        QString output;
        const int code = testsupport::runWithoutPlugins(QString::fromLatin1(QTest::currentTestFunction()), &output);
        QVERIFY2(code == 0, qPrintable(output));
        return;
    }
    CameraReaderView reader;
    reader.resize(320, 480);
    reader.show();
    QSignalSpy read(&reader, &CameraReaderView::readerViewDidReadSymbols);
    reader.start();
    // A missing plugin doesn't make start() fail: the reader counts as running but has no camera.
    QVERIFY(reader.isRunning());
    QVERIFY(!reader.hasCamera());
    auto *note = reader.findChild<QLabel *>(QStringLiteral("noCameraLabel"));
    QVERIFY(note && note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("扫码组件未安装\n无法读取二维码"));
    // Nothing to read a picture with, so no button offering it.
    QVERIFY(!reader.findChild<QPushButton *>(QStringLiteral("readPictureButton")));

    const QImage code = qrImage(QStringLiteral("ZemiroToken=x"), 6);
    reader.injectFrame(frameForReader(&reader, QStringLiteral("ZemiroToken=x")));
    QVERIFY(note->isVisible());
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("code.png"));
    QVERIFY(code.save(picture));
    QVERIFY(!reader.readPictureFile(picture));
    QVERIFY(CameraReaderView::decodeImage(code, code.rect()).isEmpty());
    QString error;
    QVERIFY(!CameraReaderView::cameraPlugin(&error));
    QVERIFY(error.contains(QStringLiteral("kelvara_camera")));
    // Lets a queued read signal arrive, so that the zero below means none was sent.
    QCoreApplication::processEvents();
    QCOMPARE(read.count(), 0);
    reader.stop();
}

KELVARA_UI_TEST_MAIN(TestCameraPlugin)
#include "tst_camera_plugin.moc"
