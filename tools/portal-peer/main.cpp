// kelvara-portal-peer: the carrier's portal and update services for tests and local runs.

#include "PortalPeerServer.h"

#include "platform/core/AppConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>

#include <cstdio>

namespace {

// Prints the message to stderr and ends the process with exit code 2. As it never returns, callers
// can use a value straight after their check without an else branch. std::exit does not unwind the
// stack, so the locals of main are not destroyed on this way out.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "kelvara-portal-peer: %s\n", qPrintable(message));
    std::exit(2);
}

// Reads an option as a whole number within min and max, both included. An empty or non-numeric
// value leaves ok false and ends the program just as an out-of-range one does, so an option read
// here needs a default if it may be left out. With limits 0 and 2, "2" is returned while "3" and
// "x" fail.
int number(const QCommandLineParser &p, const QString &name, int min, int max)
{
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < min || v > max)
        fail(QStringLiteral("--%1 needs a number from %2 to %3").arg(name).arg(min).arg(max));
    return v;
}

// Turns option values into lookup keys by dropping one leading slash, so "/login.do" and
// "login.do" become the same key and duplicates collapse. The root path "/" becomes the empty
// string.
QSet<QString> paths(const QStringList &values)
{
    QSet<QString> out;
    for (QString v : values) {
        if (v.startsWith(u'/'))
            v.remove(0, 1);
        out.insert(v);
    }
    return out;
}

// PATH:N entries of a repeatable option, N from 0 to max.
QHash<QString, int> pathNumbers(const QCommandLineParser &p, const QString &name, const QString &unit, int max)
{
    QHash<QString, int> out;
    for (const QString &entry : p.values(name)) {
        const qsizetype colon = entry.lastIndexOf(u':');
        bool ok = false;
        const int n = colon < 0 ? -1 : entry.mid(colon + 1).toInt(&ok);
        if (!ok || n < 0 || n > max)
            fail(QStringLiteral("--%1 needs PATH:%2 with %2 from 0 to %3").arg(name, unit).arg(max));
        out.insert(*paths({ entry.left(colon) }).cbegin(), n);
    }
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvara-portal-peer"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local portal and update service for Kelvara (see README.md)."));
    parser.addHelpOption();
    const QList<QCommandLineOption> options = {
        { QStringLiteral("port"), QStringLiteral("TCP port on 127.0.0.1 (0 = any free port)."), QStringLiteral("port"),
            QStringLiteral("0") },
        { QStringLiteral("account"), QStringLiteral("An account that may log in, ACCOUNT:PASSWORD (repeatable)."),
            QStringLiteral("account") },
        { QStringLiteral("need-update"), QStringLiteral("NeedUpdate of the update answer: 0, 1 or 2."),
            QStringLiteral("n"), QStringLiteral("0") },
        { QStringLiteral("update-content"), QStringLiteral("UpdateContent of the update answer."),
            QStringLiteral("text") },
        { QStringLiteral("update-url"), QStringLiteral("UpdateURL of the update answer."), QStringLiteral("url") },
        { QStringLiteral("upload-dir"), QStringLiteral("Folder that keeps uploaded crash-log parts."),
            QStringLiteral("dir") },
        { QStringLiteral("delay-ms"), QStringLiteral("Wait this long before every answer."), QStringLiteral("ms"),
            QStringLiteral("0") },
        { QStringLiteral("slow"), QStringLiteral("Wait MS before answering PATH, PATH:MS (repeatable)."),
            QStringLiteral("path:ms") },
        { QStringLiteral("status500"), QStringLiteral("Answer PATH with HTTP status 500 (repeatable)."),
            QStringLiteral("path") },
        { QStringLiteral("malformed"), QStringLiteral("Answer PATH with XML that is not well-formed (repeatable)."),
            QStringLiteral("path") },
        { QStringLiteral("huge"), QStringLiteral("Answer PATH with an 8 MiB body (repeatable)."),
            QStringLiteral("path") },
        { QStringLiteral("empty"), QStringLiteral("Answer PATH with status 200 and an empty body (repeatable)."),
            QStringLiteral("path") },
        { QStringLiteral("hang"), QStringLiteral("Answer PATH with a body that never ends (repeatable)."),
            QStringLiteral("path") },
        { QStringLiteral("reset"), QStringLiteral("Reset the connection of a request to PATH (repeatable)."),
            QStringLiteral("path") },
        { QStringLiteral("trickle"), QStringLiteral("Answer PATH one byte at a time, never ending (repeatable)."),
            QStringLiteral("path") },
        { QStringLiteral("trickle-ms"), QStringLiteral("Time between two trickled bytes."), QStringLiteral("ms"),
            QStringLiteral("2000") },
        { QStringLiteral("endless-body"),
            QStringLiteral("Answer PATH with a chunked body that never ends, sent fast (repeatable)."),
            QStringLiteral("path") },
        { QStringLiteral("chunk-bytes"), QStringLiteral("Size of each chunk of an endless body."),
            QStringLiteral("bytes"), QStringLiteral("65536") },
        { QStringLiteral("html"), QStringLiteral("Answer PATH with an HTML sign-in page (repeatable)."),
            QStringLiteral("path") },
        { QStringLiteral("laughs"),
            QStringLiteral("Answer PATH with XML whose entities expand without end (repeatable)."),
            QStringLiteral("path") },
        { QStringLiteral("pad"),
            QStringLiteral("Pad the well-formed answers to PATH by BYTES, PATH:BYTES (repeatable)."),
            QStringLiteral("path:bytes") },
        { QStringLiteral("endless-headers"),
            QStringLiteral("Answer PATH with header lines that never end, sent fast (repeatable)."),
            QStringLiteral("path") },
        { QStringLiteral("not-http"),
            QStringLiteral("Answer PATH with bytes that are not HTTP, then close (repeatable)."),
            QStringLiteral("path") },
        { QStringLiteral("redirect"), QStringLiteral("Answer PATH with a 307 to URL, PATH=URL (repeatable)."),
            QStringLiteral("path=url") },
        { QStringLiteral("code"), QStringLiteral("ResponseCode of every answer to PATH, PATH:CODE (repeatable)."),
            QStringLiteral("path:code") },
        { QStringLiteral("login-code"), QStringLiteral("Short for --code login.do:CODE --code /:CODE."),
            QStringLiteral("code") },
        { QStringLiteral("logoff-code"), QStringLiteral("Short for --code logoff.do:CODE."), QStringLiteral("code") },
        { QStringLiteral("omit"),
            QStringLiteral("Leave ELEMENT out of the answers to PATH, PATH:ELEMENT (repeatable)."),
            QStringLiteral("path:element") },
    };
    parser.addOptions(options);
    parser.process(app);

    const AppConfig &config = AppConfig::instance();
    if (!config.isValid())
        fail(config.errorString());

    PortalPeerServer::Options o;
    for (const QString &a : parser.values(QStringLiteral("account"))) {
        const qsizetype colon = a.indexOf(u':');
        if (colon <= 0)
            fail(QStringLiteral("--account needs ACCOUNT:PASSWORD"));
        o.accounts.insert(a.left(colon), a.mid(colon + 1));
    }
    o.needUpdate = number(parser, QStringLiteral("need-update"), 0, 2);
    o.updateContent = parser.value(QStringLiteral("update-content"));
    o.updateUrl = parser.value(QStringLiteral("update-url"));
    o.uploadDir = parser.value(QStringLiteral("upload-dir"));
    o.delayMs = number(parser, QStringLiteral("delay-ms"), 0, 600000);
    o.slow = pathNumbers(parser, QStringLiteral("slow"), QStringLiteral("MS"), 600000);
    o.status500 = paths(parser.values(QStringLiteral("status500")));
    o.malformed = paths(parser.values(QStringLiteral("malformed")));
    o.huge = paths(parser.values(QStringLiteral("huge")));
    o.empty = paths(parser.values(QStringLiteral("empty")));
    o.hang = paths(parser.values(QStringLiteral("hang")));
    o.reset = paths(parser.values(QStringLiteral("reset")));
    o.trickle = paths(parser.values(QStringLiteral("trickle")));
    o.trickleMs = number(parser, QStringLiteral("trickle-ms"), 1, 600000);
    o.endlessBody = paths(parser.values(QStringLiteral("endless-body")));
    o.endlessHeaders = paths(parser.values(QStringLiteral("endless-headers")));
    o.chunkBytes = number(parser, QStringLiteral("chunk-bytes"), 1, 16 * 1024 * 1024);
    o.html = paths(parser.values(QStringLiteral("html")));
    o.laughs = paths(parser.values(QStringLiteral("laughs")));
    o.pad = pathNumbers(parser, QStringLiteral("pad"), QStringLiteral("BYTES"), 64 * 1024 * 1024);
    o.notHttp = paths(parser.values(QStringLiteral("not-http")));
    for (const QString &entry : parser.values(QStringLiteral("redirect"))) {
        const qsizetype eq = entry.indexOf(u'=');
        if (eq < 0)
            fail(QStringLiteral("--redirect needs PATH=URL"));
        o.redirect.insert(paths({ entry.left(eq) }).values().value(0), entry.mid(eq + 1));
    }
    for (const QString &entry : parser.values(QStringLiteral("code"))) {
        const qsizetype colon = entry.lastIndexOf(u':');
        if (colon < 0)
            fail(QStringLiteral("--code needs PATH:CODE"));
        QString path = entry.left(colon);
        if (path.startsWith(u'/'))
            path.remove(0, 1);
        o.codes.insert(path, entry.mid(colon + 1));
    }
    if (parser.isSet(QStringLiteral("login-code"))) {
        o.codes.insert(QStringLiteral("login.do"), parser.value(QStringLiteral("login-code")));
        o.codes.insert(QString(), parser.value(QStringLiteral("login-code")));
    }
    if (parser.isSet(QStringLiteral("logoff-code")))
        o.codes.insert(QStringLiteral("logoff.do"), parser.value(QStringLiteral("logoff-code")));
    for (const QString &entry : parser.values(QStringLiteral("omit"))) {
        const qsizetype colon = entry.lastIndexOf(u':');
        if (colon < 0)
            fail(QStringLiteral("--omit needs PATH:ELEMENT"));
        QString path = entry.left(colon);
        if (path.startsWith(u'/'))
            path.remove(0, 1);
        o.omit[path].insert(entry.mid(colon + 1));
    }
    o.loginKey = config.loginKey();

    const int port = number(parser, QStringLiteral("port"), 0, 65535);
    PortalPeerServer server(std::move(o));
    auto *tcp = new QTcpServer(&server);
    if (!tcp->listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
        fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(tcp->errorString()));
    server.bind(tcp);
    server.setPort(tcp->serverPort());
    std::printf("listening 127.0.0.1:%u\n", static_cast<unsigned>(tcp->serverPort()));
    std::fflush(stdout);
    return app.exec();
}
