#include <QDir>
#include <QFile>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "common/TestSupport.h"

// The app under a real Wayland compositor at phone sizes: weston's headless output, drawn by its
// CPU renderer, with the desktop shell (weston 10's kiosk shell shows nothing on an output without
// an input seat, which the headless backend has not). The app runs on Qt's Wayland plugin and is
// judged from the compositor's own screenshot of the output.
class TestAppWayland final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startScreenFillsTheOutput_data();
    void startScreenFillsTheOutput();

private:
    struct Compositor {
        std::unique_ptr<QTemporaryDir> runtime;
        std::unique_ptr<QProcess> process;
        QString socket;
        ~Compositor()
        {
            if (process && process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(10000))
                    process->kill();
                process->waitForFinished(5000);
            }
        }
    };
    // Starts weston on an output of width x height points at the given scale.
    static bool startCompositor(Compositor &c, int width, int height, int scale);
    // The output as the compositor shows it now.
    static QImage screenshot(const Compositor &c);
    static QProcessEnvironment environment(const Compositor &c);
};

void TestAppWayland::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("weston-screenshooter")).isEmpty())
        QSKIP("weston is not installed (Debian's weston package; scripts/install-deps.sh installs it)");
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    if (platforms.entryList({ QStringLiteral("libqwayland*") }).isEmpty())
        QSKIP("Qt's Wayland platform plugin is not installed (Debian's qt6-wayland)");
    QVERIFY2(QFile::exists(QStringLiteral(KELVARA_BINARY_DIR "/app/Kelvara")), "build the Kelvara executable first");
}

bool TestAppWayland::startCompositor(Compositor &c, int width, int height, int scale)
{
    // Its own runtime folder (made private, as Wayland wants it) and a socket name of its own,
    // so compositors of tests running side by side never meet.
    c.runtime = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kelvara-weston-XXXXXX"));
    if (!c.runtime->isValid())
        return false;
    c.socket = QStringLiteral("kelvara-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(width * 10 + scale);
    c.process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), c.runtime->path());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    c.process->setProcessEnvironment(env);
    c.process->setWorkingDirectory(c.runtime->path());
    c.process->setProcessChannelMode(QProcess::MergedChannels);
    testsupport::tieToTest(*c.process);
    // --debug lets weston-screenshooter, a client the compositor did not start, take pictures.
    c.process->start(QStringLiteral("weston"),
        { QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
            QStringLiteral("--width=%1").arg(width), QStringLiteral("--height=%1").arg(height),
            QStringLiteral("--scale=%1").arg(scale), QStringLiteral("--socket=") + c.socket,
            QStringLiteral("--no-config"), QStringLiteral("--idle-time=0"), QStringLiteral("--debug") });
    if (!c.process->waitForStarted(10000))
        return false;
    const QString lock = c.runtime->filePath(c.socket);
    QDeadlineTimer ready(20000);
    while (!QFile::exists(lock) && !ready.hasExpired() && c.process->state() == QProcess::Running)
        QTest::qWait(50);
    // The shell's own clients (panel, background) come up just after the socket.
    QTest::qWait(500);
    return QFile::exists(lock) && c.process->state() == QProcess::Running;
}

QProcessEnvironment TestAppWayland::environment(const Compositor &c)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), c.runtime->path());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), c.socket);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    return env;
}

QImage TestAppWayland::screenshot(const Compositor &c)
{
    QDir dir(c.runtime->path());
    for (const QString &old : dir.entryList({ QStringLiteral("wayland-screenshot-*.png") }))
        dir.remove(old);
    QProcess shooter;
    shooter.setProcessEnvironment(environment(c));
    shooter.setWorkingDirectory(c.runtime->path());
    testsupport::tieToTest(shooter);
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(20000))
        return {};
    const QStringList shots = dir.entryList({ QStringLiteral("wayland-screenshot-*.png") });
    return shots.isEmpty() ? QImage() : QImage(dir.filePath(shots.first())).convertToFormat(QImage::Format_RGB32);
}

void TestAppWayland::startScreenFillsTheOutput_data()
{
    QTest::addColumn<int>("width"); // the output in points
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("scale"); // pixels per point
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("scaledToWidth");

    QTest::newRow("phone 360x720") << 360 << 720 << 1 << QStringLiteral("auto") << QStringList() << true;
    QTest::newRow("phone 720x1440 at scale 2") << 360 << 720 << 2 << QStringLiteral("auto") << QStringList() << true;
    QTest::newRow("4-inch profile, --fullscreen")
        << 360 << 720 << 1 << QStringLiteral("phone") << QStringList { QStringLiteral("--fullscreen") } << true;
    // Larger than the output: the compositor refuses such a window when its size is fixed.
    QTest::newRow("tablet profile on a phone")
        << 360 << 720 << 1 << QStringLiteral("tablet") << QStringList { QStringLiteral("--fullscreen") } << false;
}

void TestAppWayland::startScreenFillsTheOutput()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, scale);
    QFETCH(QString, profile);
    QFETCH(QStringList, arguments);
    QFETCH(bool, scaledToWidth);

    Compositor compositor;
    QVERIFY2(startCompositor(compositor, width, height, scale),
        qPrintable(QStringLiteral("weston did not start: ") + QString::fromLocal8Bit(compositor.process->readAll())));
    const QImage desktop = screenshot(compositor);
    QCOMPARE(desktop.size(), QSize(width * scale, height * scale));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile ini(dir.filePath(QStringLiteral("settings.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[device]\nprofile=" + profile.toLatin1() + "\n");
    ini.close();

    QProcess app;
    QProcessEnvironment env = environment(compositor);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("KELVARA_SETTINGS"), ini.fileName());
    env.insert(QStringLiteral("KELVARA_SANDBOX"), dir.filePath(QStringLiteral("sandbox")));
    app.setProcessEnvironment(env);
    testsupport::tieToTest(app);
    // Stays a minute after its first frame: long enough for the picture, ended by the test.
    app.start(QStringLiteral(KELVARA_BINARY_DIR "/app/Kelvara"),
        arguments + QStringList { QStringLiteral("--quit-after-frame"), QStringLiteral("60000") });
    QVERIFY(app.waitForStarted(10000));
    QByteArray out;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (out += app.readAllStandardOutput()).contains("first frame") || app.state() != QProcess::Running,
        qPrintable(QString::fromLocal8Bit(out + app.readAllStandardError())), 20000);
    // The compositor's configure and the repaint at the output's size follow the first frame.
    QTest::qWait(1500);
    const QString errors = QString::fromLocal8Bit(app.readAllStandardError());
    QVERIFY2(app.state() == QProcess::Running, qPrintable(QStringLiteral("the app ended: ") + errors));
    QVERIFY2(!errors.contains(QStringLiteral("protocol error")), qPrintable(errors));

    const QImage shot = screenshot(compositor);
    app.kill();
    app.waitForFinished(10000);
    QCOMPARE(shot.size(), desktop.size());

    // Nothing of the desktop is left: no panel, no background beside or below the app.
    qint64 desktopPixels = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(desktop.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            desktopPixels += a[x] == b[x];
    }
    QVERIFY2(desktopPixels * 100 < qint64(shot.width()) * shot.height(),
        qPrintable(QStringLiteral("%1 pixels still show the desktop").arg(desktopPixels)));

    if (!scaledToWidth)
        return;
    // The frame reaches across the whole width: drawn at its own 320 points, the strip beside it
    // would hold the margin's one colour only. The start screen's cards reach the right edge
    // within 10 points of the frame's 320.
    const QRgb margin = shot.pixel(shot.width() - 1, shot.height() - 1);
    bool drawnNearRightEdge = false;
    for (int y = 0; y < shot.height() / 2 && !drawnNearRightEdge; ++y) {
        for (int x = shot.width() * 92 / 100; x < shot.width() * 96 / 100; ++x)
            drawnNearRightEdge = drawnNearRightEdge || shot.pixel(x, y) != margin;
    }
    QVERIFY2(drawnNearRightEdge, "the start screen is drawn at its own size in a corner");
}

QTEST_GUILESS_MAIN(TestAppWayland)
#include "tst_app_wayland.moc"
