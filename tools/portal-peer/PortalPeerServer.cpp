#include "PortalPeerServer.h"

#include "platform/core/Crypto.h"

#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>

#include <cstdio>

namespace {

// One section of a multipart body. The two flags record whether its headers had a file name and a
// content type, which handleRequest shows in the log.
struct Part {
    QByteArray body;
    bool hasFileName = false;
    bool hasContentType = false;
};

// Parses "a=1&b=2" text from a query or a body. A key without "=" gets an empty value, and the
// last of several equal keys wins. The map is sorted, so the log lists fields by key and not in
// the order sent.
QMap<QString, QByteArray> parseForm(const QByteArray &body)
{
    QMap<QString, QByteArray> fields;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        QByteArray key = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // Plus signs must become blanks before percent decoding; the other way round a literal
        // plus sent as %2B would be lost. "a+b%2Bc" gives "a b+c".
        key.replace('+', ' ');
        value.replace('+', ' ');
        fields.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(key)), QByteArray::fromPercentEncoding(value));
    }
    return fields;
}

// Finds the boundary parameter of a Content-Type header. The name is matched without regard to
// case but the value keeps its case, since the delimiter in the body must match it byte for byte.
// Without the parameter the result is empty, which parseMultipart refuses.
QByteArray boundaryOf(const QByteArray &contentType)
{
    for (QByteArray piece : contentType.split(';')) {
        piece = piece.trimmed();
        if (piece.toLower().startsWith("boundary=")) {
            QByteArray b = piece.mid(9);
            // The value may be quoted; the quotes are not part of the boundary.
            if (b.size() >= 2 && b.startsWith('"') && b.endsWith('"'))
                b = b.mid(1, b.size() - 2);
            return b;
        }
    }
    return {};
}

// multipart/form-data (RFC 7578); answers false for a body that does not follow it.
bool parseMultipart(const QByteArray &body, const QByteArray &boundary, QMap<QString, Part> *parts)
{
    if (boundary.isEmpty())
        return false;
    const QByteArray delimiter = "--" + boundary;
    // Anything before the first delimiter is a preamble and is skipped.
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return false;
    while (true) {
        // At the top of each round pos stands on a delimiter. What follows it decides: "--" ends
        // the body, a line break starts another part, and anything else is an error. Parts read
        // before an error stay in *parts, and the caller still uses them.
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            return true;
        if (body.mid(pos, 2) != "\r\n")
            return false;
        pos += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        if (headersEnd < 0)
            return false;
        // The line break before a delimiter belongs to the delimiter, not to the data, so it is
        // part of the search. A part without a following delimiter is cut off and fails the parse.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headersEnd + 4);
        if (next < 0)
            return false;
        Part part;
        QString name;
        for (const QByteArray &line : body.mid(pos, headersEnd - pos).split('\n')) {
            // The split leaves a carriage return at the end of each line, and trimming removes it.
            const QByteArray header = line.trimmed();
            // The lower-case copy is used for matching and the original for the value. Both have
            // the same length, so an offset found in one holds in the other.
            const QByteArray lower = header.toLower();
            if (lower.startsWith("content-type:"))
                part.hasContentType = true;
            if (lower.startsWith("content-disposition:")) {
                part.hasFileName = lower.contains("filename=");
                const qsizetype n = lower.indexOf("name=\"");
                if (n >= 0) {
                    const qsizetype end = header.indexOf('"', n + 6);
                    QByteArray raw = header.mid(n + 6, end - n - 6);
                    // Names are percent-decoded, so a client may send non-ASCII names in that
                    // form.
                    name = QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
                }
            }
        }
        // The 4 skips the blank line after the headers. With headersEnd at 50 and next at 60, the
        // body is the 6 bytes from 54 to 59.
        part.body = body.mid(headersEnd + 4, next - headersEnd - 4);
        // A part without a name is stored under the empty key, and a repeated name replaces the
        // earlier part.
        parts->insert(name, part);
        // Steps over the line break only, so that pos stands on the delimiter again for the next
        // round.
        pos = next + 2;
    }
}

// Values on one log line: printable text as it is (blanks and controls escaped), anything long or
// binary as a byte count.
QByteArray logValue(const QByteArray &value)
{
    const QString text = QString::fromUtf8(value);
    // Invalid UTF-8 turns into replacement characters when decoded, so it does not come back as
    // the same bytes; that is the test for binary data. A value of exactly 256 bytes is still
    // shown.
    if (value.size() > 256 || text.toUtf8() != value)
        return "<" + QByteArray::number(value.size()) + " bytes>";
    QByteArray out;
    for (QChar c : text) {
        // Blanks separate the fields of a log line and "=" separates key from value, so both are
        // escaped, as is "%" to keep the escapes themselves unambiguous. "a b=c" becomes
        // "a%20b%3Dc".
        if (c == u'%' || c == u' ' || c == u'=' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QUrl::toPercentEncoding(QString(c));
        else
            out += QString(c).toUtf8();
    }
    return out;
}

// Makes a part name usable as a piece of a file name. Only ASCII letters, digits, "-" and "_"
// survive, so dots and slashes cannot lead out of the directory: "../a b" becomes "___a_b". The
// result has 1 to 64 characters.
QString safeFileName(const QString &name)
{
    QString out;
    for (QChar c : name)
        out += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'-' || c == u'_' ? c : u'_';
    return out.isEmpty() ? QStringLiteral("_") : out.left(64);
}

// Returns 16 random bytes as 32 hex digits, without the dashes of the usual UUID form.
QString newUuid()
{
    return QString::fromLatin1(Crypto::randomBytes(16).toHex());
}

} // namespace

PortalPeerServer::PortalPeerServer(Options options, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_options(std::move(options))
{ }

// Takes the path without a leading slash. The host is fixed to loopback, so the links handed out
// work only for a client on the same machine.
QString PortalPeerServer::selfUrl(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path);
}

// A bare 404 for requests the server leaves unhandled. handleRequest takes each request it gets,
// so an unknown path is normally answered by the 404 XML in answerFor.
void PortalPeerServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

bool PortalPeerServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QString path = request.url().path();
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    const QByteArray contentType = request.value("content-type");
    const bool multipart = contentType.toLower().startsWith("multipart/form-data");

    QMap<QString, QByteArray> fields;
    QMap<QString, Part> parts;
    QByteArray line = (request.method() == QHttpServerRequest::Method::Post ? "POST"
            : request.method() == QHttpServerRequest::Method::Get           ? "GET"
                                                                            : "OTHER");
    line += " /" + path.toUtf8();
    if (multipart) {
        line += " multipart";
        if (!parseMultipart(request.body(), boundaryOf(contentType), &parts))
            line += " <malformed>";
        for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
            fields.insert(it.key(), it->body);
            line += ' ' + logValue(it.key().toUtf8()) + '=' + logValue(it->body);
            if (it->hasFileName)
                line += "[filename]";
            if (it->hasContentType)
                line += "[content-type]";
        }
    } else {
        line += " form";
        fields = parseForm(
            request.method() == QHttpServerRequest::Method::Get ? request.url().query().toUtf8() : request.body());
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            // The login field is a secret even when enciphered.
            const QByteArray shown = it.key() == QLatin1String("password") ? "<hidden>" : logValue(it.value());
            line += ' ' + logValue(it.key().toUtf8()) + '=' + shown;
        }
    }
    line += " ;;";
    for (const char *header : { "content-type", "user-agent", "accept-language", "accept", "accept-encoding" })
        line += ' ' + QByteArray(header) + '=' + logValue(request.value(header));
    std::printf("%s\n", line.constData());
    std::fflush(stdout);

    if (m_options.reset.contains(path)) {
        // Linger zero: the close sends a reset instead of an orderly end.
        linger l { 1, 0 };
        ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
        socket->abort();
        return true;
    }
    if (m_options.trickle.contains(path)) {
        // An answer that is well on its way but never done: one byte at a time, for ever.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<?xml version=\"1.0\"?><PortalResponse>");
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
        timer->start(m_options.trickleMs);
        return true;
    }
    if (m_options.endlessBody.contains(path)) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n");
        const int size = m_options.chunkBytes;
        const QByteArray chunk = QByteArray::number(size, 16) + "\r\n" + QByteArray(size, 'x') + "\r\n";
        pump(socket, [chunk] { return chunk; });
        return true;
    }
    if (m_options.endlessHeaders.contains(path)) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n");
        const QByteArray filler = "X-Filler: " + QByteArray(1000, 'h') + "\r\n";
        pump(socket, [filler] { return filler.repeated(64); });
        return true;
    }
    if (m_options.notHttp.contains(path)) {
        socket->write("SSH-2.0-OpenSSH_9.2\r\nProtocol mismatch.\r\n");
        socket->disconnectFromHost();
        return true;
    }
    if (const auto location = m_options.redirect.constFind(path); location != m_options.redirect.cend()) {
        // The body is a login answer a client must not take: a redirect is not an answer.
        const QByteArray body = "<?xml version=\"1.0\"?><PortalResponse><ResponseCode>200</ResponseCode>"
                                "<Uuid>from-redirect</Uuid><LogoffURL>"
            + location->toHtmlEscaped().toUtf8() + "</LogoffURL></PortalResponse>";
        socket->write("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + location->toUtf8()
            + "\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        return true;
    }
    if (m_options.hang.contains(path)) {
        // Headers and the start of a body that runs until the connection closes, which it never does.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n"
                      "<?xml version=\"1.0\"?><PortalResponse><ResponseCode>200</ResponseCode>");
        return true;
    }

    std::optional<Answer> web;
    if (request.method() == QHttpServerRequest::Method::Get)
        web = page(path, fields);
    const Answer answer = web ? *web : answerFor(path, fields, multipart, request);
    const int delayMs = m_options.slow.value(path, m_options.delayMs);
    if (delayMs <= 0) {
        makeResponder(request, socket)
            .write(answer.body, { { "Content-Type", answer.contentType } },
                static_cast<QHttpServerResponder::StatusCode>(answer.status));
        return true;
    }
    QPointer<QTcpSocket> target(socket);
    QTimer::singleShot(delayMs, this, [target, answer] {
        if (target)
            writeRaw(target, answer);
    });
    return true;
}

// Writes a whole response by hand for the delayed case. The length is counted in bytes of the
// encoded body, and a status other than 200 gets the generic reason "Error".
void PortalPeerServer::writeRaw(QTcpSocket *socket, const Answer &answer)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + (answer.status == 200 ? " OK" : " Error");
    head += "\r\nContent-Type: " + answer.contentType + "\r\nContent-Length: " + QByteArray::number(answer.body.size());
    head += "\r\n\r\n";
    socket->write(head + answer.body);
}

// Sends pieces from next for as long as the connection lasts. The caller has already written the
// start of the response, and next must return data each time.
void PortalPeerServer::pump(QTcpSocket *socket, std::function<QByteArray()> next)
{
    constexpr qint64 kQueued = 256 * 1024;
    auto fill = [socket, next] {
        // The limit keeps an endless answer from filling memory when the client reads slowly:
        // writing stops at 256 kB queued, with at most one piece beyond that. It also ends the
        // loop, so control returns to the event loop. Each bytesWritten signal tops the queue up
        // again.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kQueued)
            socket->write(next());
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, fill);
    fill();
}

PortalPeerServer::Answer PortalPeerServer::xml(
    const QString &path, const QList<QPair<QString, QString>> &elements) const
{
    const QSet<QString> omitted = m_options.omit.value(path);
    QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PortalResponse>\n";
    const auto forced = m_options.codes.constFind(path);
    for (const auto &[name, text] : elements) {
        if (omitted.contains(name))
            continue;
        const QString value
            = name == QLatin1String("ResponseCode") && forced != m_options.codes.cend() ? *forced : text;
        body += "  <" + name.toUtf8() + '>' + value.toHtmlEscaped().toUtf8() + "</" + name.toUtf8() + ">\n";
    }
    if (const int padding = m_options.pad.value(path); padding > 0)
        body += "  <Padding>" + QByteArray(padding, 'p') + "</Padding>\n";
    body += "</PortalResponse>\n";
    return { 200, "text/xml; charset=utf-8", body };
}

PortalPeerServer::Answer PortalPeerServer::answerFor(
    const QString &path, const QMap<QString, QByteArray> &fields, bool multipart, const QHttpServerRequest &request)
{
    if (m_options.status500.contains(path))
        return { 500, "text/xml; charset=utf-8",
            "<?xml version=\"1.0\"?><PortalResponse><ResponseCode>500</ResponseCode></PortalResponse>" };
    if (m_options.malformed.contains(path))
        return { 200, "text/xml; charset=utf-8", "<?xml version=\"1.0\"?><PortalResponse><ResponseCode>200</Respo" };
    if (m_options.empty.contains(path))
        return { 200, "text/xml; charset=utf-8", QByteArray() };
    if (m_options.html.contains(path))
        return { 200, "text/html; charset=utf-8",
            "<!DOCTYPE html><html><head><title>WLAN</title></head><body><h1>欢迎使用 WLAN</h1>"
            "<form method='post' action='/login.do'><input name='username'><input name='password' type='password'>"
            "<br><input type='submit'></form></body></html>" };
    if (m_options.laughs.contains(path)) {
        QByteArray body = "<?xml version=\"1.0\"?>\n<!DOCTYPE PortalResponse [\n<!ENTITY l0 \"lol\">\n";
        for (int i = 1; i <= 9; ++i) {
            body += "<!ENTITY l" + QByteArray::number(i) + " \"";
            for (int j = 0; j < 10; ++j)
                body += "&l" + QByteArray::number(i - 1) + ';';
            body += "\">\n";
        }
        body += "]>\n<PortalResponse><ResponseCode>&l9;</ResponseCode></PortalResponse>\n";
        return { 200, "text/xml; charset=utf-8", body };
    }
    if (path == QLatin1String("generate_204"))
        return { 204, "text/plain", QByteArray() };
    if (m_options.huge.contains(path)) {
        QByteArray body = "<?xml version=\"1.0\"?><PortalResponse><Padding>";
        body += QByteArray(8 * 1024 * 1024, 'x');
        body += "</Padding><ResponseCode>200</ResponseCode></PortalResponse>";
        return { 200, "text/xml; charset=utf-8", body };
    }

    if (path == QLatin1String("showlogin.do")) {
        const QString uuid = newUuid();
        Session session;
        session.userIp = fields.contains(QStringLiteral("wlanuserip"))
            ? QString::fromUtf8(fields.value(QStringLiteral("wlanuserip")))
            : request.remoteAddress().toString();
        session.acName = fields.contains(QStringLiteral("acname"))
            ? QString::fromUtf8(fields.value(QStringLiteral("acname")))
            : QStringLiteral("BPSS_BRAS_1");
        m_sessions.insert(uuid, session);
        return xml(path,
            { { QStringLiteral("ResponseCode"), QStringLiteral("100") },
                { QStringLiteral("LoginURL"), selfUrl(QStringLiteral("login.do")) }, { QStringLiteral("Uuid"), uuid },
                { QStringLiteral("UserIP"), session.userIp }, { QStringLiteral("AccessName"), session.acName } });
    }
    if (path == QLatin1String("login.do") || (path.isEmpty() && !multipart))
        return login(path, fields);
    if (path == QLatin1String("logoff.do"))
        return logoff(path, fields);
    if (path == QLatin1String("checkmodel.do"))
        return xml(path,
            { { QStringLiteral("ResponseCode"), QStringLiteral("200") },
                { QStringLiteral("Supported"), QStringLiteral("1") } });
    if (path == QLatin1String("update.php"))
        return xml(path,
            { { QStringLiteral("ResponseCode"), QStringLiteral("200") },
                { QStringLiteral("NeedUpdate"), QString::number(m_options.needUpdate) },
                { QStringLiteral("UpdateContent"), m_options.updateContent },
                { QStringLiteral("UpdateURL"), m_options.updateUrl } });
    if (path.isEmpty() && multipart)
        return upload(path, fields);
    return { 404, "text/xml; charset=utf-8",
        "<?xml version=\"1.0\"?><PortalResponse><ResponseCode>404</ResponseCode></PortalResponse>" };
}

// Checks the credentials, then moves the session to a new uuid whatever the outcome. The password
// field is hex text of an AES-CBC cipher whose key is the MD5 of the configured login key.
PortalPeerServer::Answer PortalPeerServer::login(const QString &path, const QMap<QString, QByteArray> &fields)
{
    const QString account = QString::fromUtf8(fields.value(QStringLiteral("username")));
    const QString uuid = QString::fromUtf8(fields.value(QStringLiteral("uuid")));
    QString code = QStringLiteral("200");
    const auto cipher = QByteArray::fromHex(fields.value(QStringLiteral("password")));
    const auto plain = Crypto::aesCbcDecrypt(Crypto::md5(m_options.loginKey), QByteArray(16, '\0'), cipher);
    // The first failing test sets the code: 404 for an unknown uuid, 400 for a password that does
    // not decipher, 403 for an unknown account and 401 for a wrong password. An empty uuid passes
    // the first test, so a login works without showlogin.do before it.
    if (!uuid.isEmpty() && !m_sessions.contains(uuid))
        code = QStringLiteral("404");
    else if (!plain || cipher.isEmpty())
        code = QStringLiteral("400");
    else if (!m_options.accounts.contains(account))
        code = QStringLiteral("403");
    else if (m_options.accounts.value(account).toUtf8() != *plain)
        code = QStringLiteral("401");

    // A forced code replaces the result but not the effect: the session goes online and LogoffURL
    // is sent even if the forced code stands for a failure.
    const bool forced = m_options.codes.contains(path);
    if (forced)
        code = m_options.codes.value(path);
    // take() removes the entry, so the old uuid is used up after one attempt. For an unknown uuid
    // it returns a fresh Session, which is then stored under the new one. After a failed login the
    // client must retry with the uuid it was just given.
    Session session = m_sessions.take(uuid);
    const QString next = newUuid();
    QList<QPair<QString, QString>> elements { { QStringLiteral("ResponseCode"), code },
        { QStringLiteral("Uuid"), next } };
    if (code == QLatin1String("200") || forced) {
        session.account = account;
        session.online = true;
        elements.append({ QStringLiteral("LogoffURL"), selfUrl(QStringLiteral("logoff.do")) });
    }
    m_sessions.insert(next, session);
    return xml(path, elements);
}

// Code 150 needs a session that is online; otherwise the code is 404. A configured code overrides
// both.
PortalPeerServer::Answer PortalPeerServer::logoff(const QString &path, const QMap<QString, QByteArray> &fields)
{
    const QString uuid = QString::fromUtf8(fields.value(QStringLiteral("uuid")));
    QString code = m_sessions.value(uuid).online ? QStringLiteral("150") : QStringLiteral("404");
    code = m_options.codes.value(path, code);
    QString next = uuid;
    // Decided on the final code, so a forced 150 ends the session too. With any other code the
    // session stays and the same uuid goes back, so the client can try again with it.
    if (code == QLatin1String("150")) {
        m_sessions.remove(uuid);
        next = newUuid();
    }
    return xml(path, { { QStringLiteral("ResponseCode"), code }, { QStringLiteral("Uuid"), next } });
}

std::optional<PortalPeerServer::Answer> PortalPeerServer::page(
    const QString &path, const QMap<QString, QByteArray> &query)
{
    const auto html = [](const QByteArray &title, const QByteArray &style, const QByteArray &body) {
        return Answer { 200, "text/html; charset=utf-8",
            "<!DOCTYPE html><html><head><meta charset='utf-8'><meta name='viewport' content='width=device-width'>"
            "<title>"
                + title + "</title><style>body{margin:0;font-family:sans-serif}" + style + "</style></head><body>"
                + body + "</body></html>" };
    };
    const auto escaped = [](const QByteArray &value) { return QString::fromUtf8(value).toHtmlEscaped().toUtf8(); };

    if (path == QLatin1String("logo.svg"))
        return Answer { 200, "image/svg+xml",
            "<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48' viewBox='0 0 48 48'>"
            "<circle cx='24' cy='24' r='22' fill='#147dd1'/><path d='M12 22a17 17 0 0 1 24 0M16 27a11 11 0 0 1 16 0' "
            "stroke='#fff' stroke-width='3' fill='none' stroke-linecap='round'/><circle cx='24' cy='32' r='3' "
            "fill='#fff'/></svg>" };
    if (path.isEmpty() && query.contains(QStringLiteral("appId")))
        return html("banner",
            "html,body{height:100%}body{display:flex;align-items:center;gap:10px;padding:0 12px;box-sizing:border-box;"
            "background:linear-gradient(90deg,#147dd1,#2aa5e6);color:#fff}img{width:40px;height:40px}"
            "a{color:#fff;font-weight:bold;text-decoration:none}div{font-size:12px;opacity:.85}",
            "<img src='/logo.svg' alt=''><span><a id='link' href='/s?wd=Kelvara&amp;ch=4'>"
            "本地横幅</a><div>kelvara-portal-peer · appId="
                + escaped(query.value(QStringLiteral("appId"))) + "</div></span>");
    if (path.isEmpty() && query.contains(QStringLiteral("version")))
        return html("carrier",
            "body{background:#f3f6fa;color:#1f2b3a}.hero{display:flex;gap:12px;align-items:center;"
            "background:linear-gradient(#2a93e6,#147dd1);color:#fff;padding:22px 16px}.hero h1{margin:0;font-size:20px}"
            ".card{background:#fff;margin:12px;border-radius:10px;padding:12px 14px;box-shadow:0 1px 3px "
            "rgba(0,0,0,.08)}"
            "a{color:#147dd1;text-decoration:none}img{width:48px;height:48px}",
            "<div class='hero'><img id='logo' src='/logo.svg' alt=''><div><h1>"
            "欢迎使用 WLAN</h1>Dorvik</div></div>"
            "<div class='card'>本地运营商页面"
            " (kelvara-portal-peer)</div><div class='card'><a id='link' href='/s?wd=WLAN&amp;ch=4'>WLAN</a></div>"
            "<div class='card' id='version'>"
                + escaped(query.value(QStringLiteral("version"))) + "</div>");
    if (path == QLatin1String("s")) {
        const QByteArray word = escaped(query.value(QStringLiteral("wd")));
        return html(word,
            "body{background:#fff;color:#222;padding:12px}h1{font-size:18px}.r{margin:10px 0;padding-bottom:8px;"
            "border-bottom:1px solid #eee}",
            "<h1 id='query'>" + word + "</h1><div class='r'>kelvara-portal-peer: " + word
                + "</div><div class='r'>ch=" + escaped(query.value(QStringLiteral("ch")))
                + " tn=" + escaped(query.value(QStringLiteral("tn"))) + "</div>");
    }
    return std::nullopt;
}

// Stores the parts of a multipart request if a directory is configured and reports what came in.
// The total counts the bytes of all part bodies: parts of 100 and 20 bytes give Received 120.
PortalPeerServer::Answer PortalPeerServer::upload(const QString &path, const QMap<QString, QByteArray> &parts)
{
    // Counts up even when nothing is stored, so the number in the answer tells uploads apart in
    // either case.
    const int number = ++m_uploads;
    if (!m_options.uploadDir.isEmpty()) {
        QDir().mkpath(m_options.uploadDir);
        for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
            // The number in front keeps uploads from overwriting each other within one run: part
            // "log" of the third upload becomes "upload-3-log".
            QFile file(QDir(m_options.uploadDir)
                           .filePath(QStringLiteral("upload-%1-%2").arg(number).arg(safeFileName(it.key()))));
            // A part whose file cannot be opened is skipped; the answer still reports 200 and
            // includes its size.
            if (file.open(QIODevice::WriteOnly))
                file.write(it.value());
        }
    }
    qint64 total = 0;
    for (const QByteArray &p : parts)
        total += p.size();
    return xml(path,
        { { QStringLiteral("ResponseCode"), QStringLiteral("200") },
            { QStringLiteral("Received"), QString::number(total) },
            { QStringLiteral("Upload"), QString::number(number) } });
}
