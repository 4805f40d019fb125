#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "app/Bootstrap.h"
#include "app/ui/KelvaraApplication.h"
#include "app/ui/OvAppDelegate.h"
#include "app/ui/RootViewController.h"
#include "platform/core/AppConfig.h"
#include "platform/core/AppLog.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/ScreenFit.h"

namespace {

QString optionValue(const QStringList &args, const QString &name)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

// Runs once when the start screen has been painted for the first time.
class FirstFrameWatcher final : public QObject
{
public:
    FirstFrameWatcher(QWidget *screen, std::function<void()> action)
        : QObject(screen)
        , m_action(std::move(action))
    {
        screen->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_fired) {
            m_fired = true;
            watched->removeEventFilter(this);
            // Let this paint reach the screen first.
            QTimer::singleShot(0, this, [action = std::move(m_action)] { action(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
    bool m_fired = false;
};

} // namespace

// Hidden self-test of the crash hook: an exception escaping an event handler, or a thread.
[[noreturn]] __attribute__((noinline)) void kelvaraRaiseCrashTest(const QString &where)
{
    throw std::runtime_error("crash test from " + where.toStdString());
}

int main(int argc, char *argv[])
{
    KelvaraApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvara"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kelvara")); // matches kelvara.desktop
    AppLog::install(QStringLiteral("Kelvara"));
    if (!AppConfig::instance().isValid()) {
        std::fprintf(stderr, "Kelvara: %s\n", qPrintable(AppConfig::instance().errorString()));
        return 1;
    }
    Bootstrap::setUpApp();
    const QStringList args = app.arguments();
    // --fullscreen: the window takes the whole screen, as it does by itself on a phone.
    ScreenFit::apply(args.contains(QStringLiteral("--fullscreen")));

    OvAppDelegate delegate;
    delegate.applicationDidFinishLaunchingWithOptions();
    // The icon (a picture for the window system's task list) waits for the first frame: drawing
    // it loads the icon engine, which the start screen does not need.
    new FirstFrameWatcher(
        delegate.viewController(), [] { QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/kelvara.svg"))); });

    if (args.contains(QStringLiteral("--exit")) && !args.contains(QStringLiteral("--screenshot")))
        QTimer::singleShot(0, &app, &QCoreApplication::quit);

    const QString crashTest = optionValue(args, QStringLiteral("--crash-test"));
    if (crashTest == QLatin1String("thread")) {
        QTimer::singleShot(
            0, &app, [] { std::thread([] { kelvaraRaiseCrashTest(QStringLiteral("a worker thread")); }).join(); });
    } else if (!crashTest.isEmpty()) {
        QTimer::singleShot(0, &app, [] { kelvaraRaiseCrashTest(QStringLiteral("an event handler")); });
    }

    // --screenshot PATH: save the start screen once it is painted (with --exit: then quit).
    // --quit-after-frame MS: print "first frame" once the start screen is painted, quit MS
    // milliseconds later (start-up measurements).
    const QString screenshot = optionValue(args, QStringLiteral("--screenshot"));
    const QString quitAfter = optionValue(args, QStringLiteral("--quit-after-frame"));
    if (!screenshot.isEmpty() || !quitAfter.isEmpty()) {
        const bool exitAfterShot = args.contains(QStringLiteral("--exit"));
        const int quitDelay = quitAfter.isEmpty() ? -1 : quitAfter.toInt();
        QPointer<AppWindow> window = delegate.window();
        new FirstFrameWatcher(delegate.viewController(), [window, screenshot, exitAfterShot, quitDelay] {
            if (!screenshot.isEmpty() && window) {
                QDir().mkpath(QFileInfo(screenshot).absolutePath());
                const bool saved = window->grab().save(screenshot);
                std::fprintf(stderr, "Kelvara: %s %s\n", saved ? "screenshot saved to" : "could not save screenshot to",
                    qPrintable(screenshot));
                if (exitAfterShot)
                    QCoreApplication::quit();
            }
            if (quitDelay >= 0) {
                std::fputs("first frame\n", stdout);
                std::fflush(stdout);
                QTimer::singleShot(quitDelay, qApp, &QCoreApplication::quit);
            }
        });
    }
    return app.exec();
}
