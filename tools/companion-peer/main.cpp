// kelvara-companion-peer: the PC side of the companion link for tests and local runs.

#include "CompanionPeerServer.h"

#include "link/LinkDatagram.h"
#include "link/QrPng.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// Ends the process with status 2 and never returns, so callers can use a checked value right after
// the check without an else branch.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "kelvara-companion-peer: %s\n", qPrintable(message));
    std::exit(2);
}

// Both bounds are inclusive. An empty value does not parse and ends the program, so options
// without a default must be tested with isSet before they are read here.
qint64 number(const QCommandLineParser &p, const QString &name, qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 v = p.value(name).toLongLong(&ok);
    if (!ok || v < min || v > max)
        fail(QStringLiteral("--%1 needs a number from %2 to %3").arg(name).arg(min).arg(max));
    return v;
}

QSet<quint16> types(const QString &list, const QString &option)
{
    QSet<quint16> out;
    // Empty items are skipped, so an option that was not given yields an empty set. Its meaning
    // depends on the user: for drop it is no type, for malformedOn it is all of them.
    for (const QString &item : list.split(u',', Qt::SkipEmptyParts)) {
        const quint16 t = LinkDatagram::typeFromName(item.trimmed());
        // A result of 0 stands for an unknown name, so it never enters the set.
        if (t == 0)
            fail(QStringLiteral("--%1: unknown message type \"%2\"").arg(option, item));
        out.insert(t);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvara-companion-peer"));

    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("The PC side of the Kelvara companion link (UDP). Answers link, login and traffic requests.\n"
                       "Prints \"listening ADDR:PORT\" first, then one line per exchange."));
    p.addHelpOption();
    p.addOptions({
        { QStringLiteral("listen"), QStringLiteral("Address and port to listen on (port 0: any free port)."),
            QStringLiteral("ADDR:PORT"), QStringLiteral("127.0.0.1:3000") },
        { QStringLiteral("res"), QStringLiteral("RES value answered to logins (default 1)."), QStringLiteral("N"),
            QStringLiteral("1") },
        { QStringLiteral("require-token"), QStringLiteral("A login must carry TOKEN=TEXT, else RES=2."),
            QStringLiteral("TEXT") },
        { QStringLiteral("up-rate"), QStringLiteral("Upstream octets per second reported to logged-in devices."),
            QStringLiteral("N"), QStringLiteral("0") },
        { QStringLiteral("down-rate"), QStringLiteral("Downstream octets per second reported to logged-in devices."),
            QStringLiteral("N"), QStringLiteral("0") },
        { QStringLiteral("fixed-octs"), QStringLiteral("Report exactly UP and DOWN octets in every traffic answer."),
            QStringLiteral("UP,DOWN") },
        { QStringLiteral("p-value"), QStringLiteral("Send this P text in every link answer instead of a random one."),
            QStringLiteral("N") },
        { QStringLiteral("drop"), QStringLiteral("Request types (numbers or names) left unanswered, comma separated."),
            QStringLiteral("TYPES") },
        { QStringLiteral("delay-ms"), QStringLiteral("Wait this long before each answer."), QStringLiteral("N"),
            QStringLiteral("0") },
        { QStringLiteral("malformed"),
            QStringLiteral(
                "Send a malformed answer instead of the good one: short, bad-magic, bad-version, bad-random, "
                "overlong-length, bad-base64, bad-padding, bad-utf8, huge-numbers, unknown-type, zero-p."),
            QStringLiteral("MODE") },
        { QStringLiteral("malformed-on"), QStringLiteral("Answer types the malformation applies to (default all)."),
            QStringLiteral("TYPES") },
        { QStringLiteral("qr-png"), QStringLiteral("Write a QR code PNG holding the --qr-text to PATH."),
            QStringLiteral("PATH") },
        { QStringLiteral("qr-text"), QStringLiteral("Text of the QR code (the login token)."), QStringLiteral("TEXT") },
        { QStringLiteral("stop-after-polls"),
            QStringLiteral("After N traffic answers, answer nothing at all (as if the companion had gone)."),
            QStringLiteral("N") },
        { QStringLiteral("end-session-after-polls"),
            QStringLiteral("After N traffic answers to a device, forget its login: its traffic queries go unanswered "
                           "until it logs in again."),
            QStringLiteral("N") },
        { QStringLiteral("show-text"),
            QStringLiteral("Show each request's text whole, as it came, not split at \"&\".") },
        { QStringLiteral("quiet"), QStringLiteral("Print only the listening line.") },
    });
    p.process(app);
    if (!p.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().first()));

    CompanionPeerServer::Options o;
    const QString listen = p.value(QStringLiteral("listen"));
    const qsizetype colon = listen.lastIndexOf(u':');
    bool portOk = false;
    const uint port = colon > 0 ? listen.mid(colon + 1).toUInt(&portOk) : 0;
    o.address = QHostAddress(colon > 0 ? listen.left(colon) : QString());
    if (o.address.isNull() || !portOk || port > 65535)
        fail(QStringLiteral("--listen needs ADDR:PORT, not \"%1\"").arg(listen));
    o.port = static_cast<quint16>(port);
    o.res = static_cast<qint32>(number(p, QStringLiteral("res"), INT32_MIN, INT32_MAX));
    if (p.isSet(QStringLiteral("require-token"))) {
        o.requireToken = true;
        o.requiredToken = p.value(QStringLiteral("require-token"));
    }
    o.upRate = number(p, QStringLiteral("up-rate"), 0, qint64(1) << 40);
    o.downRate = number(p, QStringLiteral("down-rate"), 0, qint64(1) << 40);
    if (p.isSet(QStringLiteral("fixed-octs"))) {
        const QStringList parts = p.value(QStringLiteral("fixed-octs")).split(u',');
        bool upOk = false;
        bool downOk = false;
        if (parts.size() == 2) {
            o.fixedUp = parts[0].toLongLong(&upOk);
            o.fixedDown = parts[1].toLongLong(&downOk);
        }
        if (!upOk || !downOk)
            fail(QStringLiteral("--fixed-octs needs UP,DOWN"));
        o.fixedOcts = true;
    }
    if (p.isSet(QStringLiteral("p-value"))) {
        o.pText = p.value(QStringLiteral("p-value"));
        if (o.pText.isEmpty())
            fail(QStringLiteral("--p-value needs a value"));
    }
    o.drop = types(p.value(QStringLiteral("drop")), QStringLiteral("drop"));
    o.delayMs = static_cast<int>(number(p, QStringLiteral("delay-ms"), 0, 600000));
    if (p.isSet(QStringLiteral("malformed"))
        && !CompanionPeerServer::parseMalformed(p.value(QStringLiteral("malformed")), &o.malformed))
        fail(QStringLiteral("unknown --malformed mode \"%1\"").arg(p.value(QStringLiteral("malformed"))));
    o.malformedOn = types(p.value(QStringLiteral("malformed-on")), QStringLiteral("malformed-on"));
    o.quiet = p.isSet(QStringLiteral("quiet"));
    o.showText = p.isSet(QStringLiteral("show-text"));
    if (p.isSet(QStringLiteral("stop-after-polls")))
        o.stopAfterPolls = static_cast<int>(number(p, QStringLiteral("stop-after-polls"), 0, INT32_MAX));
    if (p.isSet(QStringLiteral("end-session-after-polls")))
        o.endSessionAfterPolls = static_cast<int>(number(p, QStringLiteral("end-session-after-polls"), 1, INT32_MAX));

    if (p.isSet(QStringLiteral("qr-png"))) {
        if (!p.isSet(QStringLiteral("qr-text")))
            fail(QStringLiteral("--qr-png needs --qr-text"));
        QString error;
        if (!QrPng::write(p.value(QStringLiteral("qr-png")), p.value(QStringLiteral("qr-text")), &error))
            fail(error);
    }

    CompanionPeerServer server(o);
    QString error;
    if (!server.start(&error))
        fail(QStringLiteral("cannot listen on %1: %2").arg(listen, error));
    std::printf("listening %s:%u\n", qPrintable(server.address().toString()), static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    return app.exec();
}
