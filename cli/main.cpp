// kelvara-cli: the app's companion and portal operations from a terminal or a script.

#include "cli/KelvaraCli.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    const char c = 1;
    (void)!::write(g_signalPipe[1], &c, 1);
}

// Below the command line's own output only a wrong use of Qt would say anything; a user sees no
// debugging noise.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg || !qEnvironmentVariableIsEmpty("KELVARA_CLI_VERBOSE"))
        std::fprintf(stderr, "kelvara-cli: %s\n", qPrintable(message));
}

} // namespace

int main(int argc, char *argv[])
{
    qInstallMessageHandler(quietMessages);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvara-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));

    KelvaraCli cli;
    const std::optional<int> done = cli.start(app.arguments().mid(1));
    if (done)
        return *done;

    // Ctrl-C and SIGTERM reach the event loop through a pipe, so the logout runs as a normal step.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &cli, [&cli] {
            char buffer[16];
            while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) { }
            cli.interrupt();
        });
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    return app.exec();
}
