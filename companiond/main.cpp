// kelvara-companion: shares the PC's connection with the phones on its hotspot that log in
// through the Kelvara companion link, and tells each one the traffic it used.

#include "companiond/CompanionService.h"
#include "companiond/CompanionState.h"
#include "companiond/NeighbourTable.h"
#include "companiond/NftGate.h"
#include "link/QrPng.h"
#include "platform/core/Crypto.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The way from a signal handler into the event loop: onSignal() writes to [1] and the notifier in
// main() watches [0]. Both are -1 until pipe2() has run, so the handlers are installed after it.
int g_signalPipe[2] = { -1, -1 };

// Only async-signal-safe calls are allowed here, which rules out QCoreApplication::quit() but not
// write(). The pipe is non-blocking, so a full one loses the byte instead of hanging the handler,
// and the bytes already waiting do the job.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// std::exit() does not destroy main()'s locals. Every call comes before the event loop starts.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "kelvara-companion: %s\n", qPrintable(message));
    std::exit(2);
}

// Flushed line by line: stdout into a pipe is otherwise held back in a buffer, and a program
// waiting for the token would not see it.
void print(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// CAP_NET_ADMIN in the effective set, whether from root or from the unit's ambient set.
bool hasNetAdmin()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Files under /proc have no size: read to the end rather than asking atEnd().
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("CapEff:")) {
            bool ok = false;
            const qulonglong caps = line.mid(7).trimmed().toULongLong(&ok, 16);
            // Capabilities are numbered by bit, and bit 12 is 0x1000: a mask of 0000000000003000
            // passes, 0000000000002000 does not. Text that is not hexadecimal counts as not having
            // it.
            return ok && (caps & (1ull << 12)); // CAP_NET_ADMIN
        }
    }
    return false;
}

// Eight letters and digits a person can read off a screen and type without mix-ups.
QString freshToken()
{
    // I, O, 0 and 1 are left out, which leaves 32 characters. As 32 divides 256, a random byte
    // picks each with equal chance; a length such as 30 would favour the first ones. Byte 200
    // gives 200 % 32 = 8, a "J". The cast keeps bytes from 128 up from becoming negative indexes.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    const QByteArray bytes = Crypto::randomBytes(8);
    QString token;
    for (const char b : bytes)
        token += QLatin1Char(alphabet[static_cast<unsigned char>(b) % 32]);
    return token;
}

// Takes the first IPv4 address in the interface's list. An unknown name and an interface without
// one both give a null address, which the caller must check.
QHostAddress interfaceAddress(const QString &name)
{
    const QNetworkInterface interface = QNetworkInterface::interfaceFromName(name);
    for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
            return entry.ip();
    }
    return {};
}

// STATE_DIRECTORY can hold several folders separated by colons; the first is taken. When it is
// unset or empty, the user's data folder serves.
QString defaultStateFolder()
{
    // systemd's StateDirectory= hands the folder over in STATE_DIRECTORY.
    const QString fromUnit = qEnvironmentVariable("STATE_DIRECTORY").section(u':', 0, 0);
    if (!fromUnit.isEmpty())
        return fromUnit;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("kelvara-companion"));
}

// Loads before changing anything and stops if that fails, rather than saving over a file it could
// not read. For an ID given to both options unbar() has the last word, as its loop runs second.
int editState(const QString &folder, const QStringList &bar, const QStringList &unbar)
{
    CompanionState state(folder);
    QString error;
    if (!state.load(&error))
        fail(error);
    for (const QString &id : bar)
        state.bar(id);
    for (const QString &id : unbar)
        state.unbar(id);
    if (!state.save(&error))
        fail(error);
    print(QStringLiteral("state written to %1").arg(state.path()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvara-companion"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Shares this PC's connection with the Kelvara phones on its hotspot that log in, and counts their traffic.\n"
        "Prints \"listening ADDR:PORT\" and \"token TOKEN\" first, then one line per login and logout."));
    p.addHelpOption();
    p.addOptions({
        { QStringLiteral("hotspot-if"),
            QStringLiteral("The hotspot interface (NetworkManager's shared hotspot, hostapd)."), QStringLiteral("IF") },
        { QStringLiteral("uplink"), QStringLiteral("The interface that carries the PC's own connection."),
            QStringLiteral("IF") },
        { QStringLiteral("port"), QStringLiteral("UDP port on the hotspot address (default 3000)."),
            QStringLiteral("N"), QStringLiteral("3000") },
        { QStringLiteral("listen"), QStringLiteral("Listen on this address and port instead (trials; port 0: any)."),
            QStringLiteral("ADDR:PORT") },
        { QStringLiteral("state-dir"), QStringLiteral("Folder of the remembered and barred IDs."),
            QStringLiteral("DIR") },
        { QStringLiteral("qr-png"),
            QStringLiteral("Where to write the token's QR code (default: in the state folder)."),
            QStringLiteral("PATH") },
        { QStringLiteral("idle-timeout"),
            QStringLiteral("Put out a device that has not polled for this long (default 30)."),
            QStringLiteral("SECONDS"), QStringLiteral("30") },
        { QStringLiteral("open"),
            QStringLiteral("Let every login that is not barred in (a trial; nothing is remembered).") },
        { QStringLiteral("no-gate"),
            QStringLiteral("Only speak the protocol: no nftables table, nothing shared (trials).") },
        { QStringLiteral("bar"), QStringLiteral("Bar a device ID (RES=3) in the state file, then exit."),
            QStringLiteral("ID") },
        { QStringLiteral("unbar"), QStringLiteral("Lift the bar of a device ID, then exit."), QStringLiteral("ID") },
    });
    // Prints the help or an unknown-option error and exits by itself, so what follows sees only
    // known options.
    p.process(app);
    if (!p.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().first()));

    const QString stateFolder
        = p.isSet(QStringLiteral("state-dir")) ? p.value(QStringLiteral("state-dir")) : defaultStateFolder();
    // Handled before the gate checks, since editing the file needs neither interfaces nor
    // CAP_NET_ADMIN.
    if (p.isSet(QStringLiteral("bar")) || p.isSet(QStringLiteral("unbar")))
        return editState(stateFolder, p.values(QStringLiteral("bar")), p.values(QStringLiteral("unbar")));

    const bool gated = !p.isSet(QStringLiteral("no-gate"));
    const QString hotspot = p.value(QStringLiteral("hotspot-if"));
    const QString uplink = p.value(QStringLiteral("uplink"));
    if (gated) {
        if (!NftGate::validInterfaceName(hotspot) || !NftGate::validInterfaceName(uplink))
            fail(QStringLiteral("needs --hotspot-if IF and --uplink IF (or --no-gate for a protocol trial)"));
        if (!hasNetAdmin())
            fail(QStringLiteral("needs CAP_NET_ADMIN to gate the hotspot: run it as root or through its systemd unit, "
                                "or with --no-gate for a protocol trial"));
    }

    CompanionService::Options o;
    bool ok = false;
    const int idle = p.value(QStringLiteral("idle-timeout")).toInt(&ok);
    // The upper bound also keeps the milliseconds in range: 86400 * 1000 is 86,400,000, well
    // within an int.
    if (!ok || idle < 1 || idle > 86400)
        fail(QStringLiteral("--idle-timeout needs a number of seconds from 1 to 86400"));
    o.idleTimeoutMs = idle * 1000;
    o.open = p.isSet(QStringLiteral("open"));
    o.stateFolder = stateFolder;
    if (p.isSet(QStringLiteral("listen"))) {
        const QString listen = p.value(QStringLiteral("listen"));
        // The last colon, so that an IPv6 address keeps its own: "::1:3000" is ::1 and port 3000.
        // Without a colon, or with nothing before it, the address stays null and the test below
        // refuses it, whatever ok still holds from the idle time-out.
        const qsizetype colon = listen.lastIndexOf(u':');
        const uint port = colon > 0 ? listen.mid(colon + 1).toUInt(&ok) : 0;
        o.address = QHostAddress(colon > 0 ? listen.left(colon) : QString());
        if (o.address.isNull() || !ok || port > 65535)
            fail(QStringLiteral("--listen needs ADDR:PORT, not \"%1\"").arg(listen));
        o.port = static_cast<quint16>(port);
    } else {
        if (hotspot.isEmpty())
            fail(QStringLiteral("needs --hotspot-if IF (or --listen ADDR:PORT)"));
        o.address = interfaceAddress(hotspot);
        if (o.address.isNull())
            fail(QStringLiteral("%1 has no IPv4 address: is the hotspot up?").arg(hotspot));
        const uint port = p.value(QStringLiteral("port")).toUInt(&ok);
        if (!ok || port > 65535)
            fail(QStringLiteral("--port needs a number from 0 to 65535"));
        o.port = static_cast<quint16>(port);
    }
    o.token = freshToken();

    std::unique_ptr<NftGate> gate;
    if (gated) {
        // An idle time of 30 seconds gives a time-out of 300, and anything below 6 is raised to
        // 60. NftGate::read() renews at half of that, so below 150 or 30 seconds left.
        NftGate::Options g;
        g.hotspotInterface = hotspot;
        g.uplinkInterface = uplink;
        // Ten idle periods: never reached while the service runs, gone soon after it died.
        g.safetyTimeoutSeconds = std::max(60, idle * 10);
        gate = std::make_unique<NftGate>(g);
    }
    // The service gets a plain pointer to the gate, null with --no-gate. gate is declared before
    // the service and so destroyed after it, which keeps the pointer valid for the service's whole
    // life.
    CompanionService service(
        o, gate.get(), [hotspot](const QString &ip) { return NeighbourTable::hardwareAddress(hotspot, ip); });
    QObject::connect(&service, &CompanionService::logLine, &app, print);

    // Close-on-exec keeps the pipe out of the nft child processes.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        fail(QStringLiteral("cannot make a pipe"));
    // A signal that arrives before app.exec() is not lost: its byte waits in the pipe and ends the
    // loop soon after it starts.
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    for (const int s : { SIGTERM, SIGINT, SIGHUP })
        std::signal(s, onSignal);

    QString error;
    if (!CompanionState(stateFolder).makeFolder(&error) || !service.start(&error))
        fail(error);
    print(QStringLiteral("listening %1:%2").arg(service.address().toString()).arg(service.port()));
    print(QStringLiteral("token %1").arg(o.token));
    const QString qrPath = p.isSet(QStringLiteral("qr-png")) ? p.value(QStringLiteral("qr-png"))
                                                             : QDir(stateFolder).filePath(QStringLiteral("token.png"));
    // Failure here is not fatal: the token was printed above and can be typed in.
    if (QDir().mkpath(QFileInfo(qrPath).absolutePath()) && QrPng::write(qrPath, o.token, &error))
        print(QStringLiteral("qr %1").arg(qrPath));
    else
        print(QStringLiteral("cannot write the QR code: %1").arg(error));
    if (!gated)
        print(QStringLiteral("no gate: logins are answered, nothing is shared or counted"));

    // SIGTERM, SIGINT and SIGHUP end the loop by way of quit() instead of killing the process, so
    // stop() runs for them as well.
    const int status = app.exec();
    service.stop();
    return status;
}
