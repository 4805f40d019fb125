#include "portal/OvClient.h"

#include "platform/core/AppConfig.h"
#include "platform/core/Crypto.h"
#include "platform/core/ReachabilityService.h"
#include "platform/core/TcpConnections.h"

#include <QIODevice>
#include <QLocale>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <cstring>

namespace {

// What the HTTP thread may hold of an answer before the main thread has read it. Unlimited, a
// fast endless body piles up in memory far faster than it is read; portal answers are a few
// hundred bytes, so the limit costs them nothing.
constexpr qint64 kReadBufferBytes = 64 * 1024;

// Response headers longer than this make the answer too large. Qt's HTTP/1 reader keeps reading
// headers without a bound, and against a peer that sends them without end its thread reads one
// byte per system call and never gets back to its event loop: it does not see an abort, and every
// later request waits behind it. Headers are not seen before they are complete, so the connection
// is watched from outside while they are awaited, and ended when it has received more than this.
constexpr quint64 kMaxHeaderBytes = 64 * 1024;

constexpr int kHeaderWatchMs = 100;

// RFC 7578 4.2: a part name is a quoted string; quote and line breaks are percent-escaped.
QByteArray quotedPartName(const QString &name)
{
    QByteArray out = name.toUtf8();
    out.replace('%', "%25").replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return out;
}

// A request body that can be read once. Qt's HTTP layer sends a request again when its connection
// ends before the answer (a reset, an answer that is not HTTP), rewinding the body to do so; a body
// that cannot be rewound makes it fail the request instead. So a login, a logout or an upload
// reaches the portal at most once. QHttpMultiPart's body can be rewound, which is why the
// multipart body is put together here.
class OneShotBody final : public QIODevice
{
public:
    OneShotBody(QByteArray data, QObject *parent)
        : QIODevice(parent)
        , m_data(std::move(data))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return m_data.size() - m_position + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, m_data.size() - m_position);
        if (n <= 0)
            return -1;
        std::memcpy(data, m_data.constData() + m_position, size_t(n));
        m_position += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_position = 0;
};

} // namespace

// One request on the queue: what it reports to and what has come of its answer so far.
struct OvClient::Operation {
    QByteArray method;
    QUrl url;
    QPointer<QNetworkReply> reply;
    QByteArray answer;
    qint64 maxAnswerBytes = 0;
    // While the headers are awaited: what the connections to the portal's port had received when
    // the request was made, and how many checks in a row found one that took in too much.
    quint16 port = 0;
    QHash<int, quint64> received;
    QPointer<QTimer> headerWatch;
    int strikes = 0;
    Success success;
    Failure failure;
    bool done = false;
};

OvClient &OvClient::shareClient()
{
    // Lives for the whole process; never destroyed, so no reply outlives its manager at exit.
    static OvClient *const client = new OvClient;
    return *client;
}

OvClient::OvClient()
    : m_manager(new QNetworkAccessManager(this))
{
    m_headers.insert("Accept-Language", acceptLanguage());
    // Watching starts with the client, so that the first requests have a status to go by.
    networkReachabilityStatus();
}

OvClient::~OvClient() = default;

QUrl OvClient::baseUrl() const
{
    return AppConfig::instance().portalBaseUrl();
}

QUrl OvClient::resolvedUrl(const QString &path) const
{
    if (path.isEmpty())
        return baseUrl();
    return baseUrl().resolved(QUrl(path));
}

void OvClient::setDefaultHeader(const QByteArray &name, const QByteArray &value)
{
    if (value.isNull())
        m_headers.remove(name);
    else
        m_headers.insert(name, value);
}

QByteArray OvClient::defaultHeader(const QByteArray &name) const
{
    return m_headers.value(name);
}

void OvClient::setAcceptTextContent()
{
    m_jsonDecoder = false;
    setDefaultHeader("Accept", "application/text");
}

void OvClient::SetAcceptJsonDictionary()
{
    m_jsonDecoder = true;
    setDefaultHeader("Accept", "application/json");
}

void OvClient::setAcceptXML()
{
    m_xmlDecoder = true;
    setDefaultHeader("Accept", "application/xml");
}

void OvClient::setAcceptDataFile()
{
    m_jsonDecoder = false;
    setDefaultHeader("Accept", "*/*");
}

bool OvClient::decodes(const QByteArray &contentTypeHeader) const
{
    const QByteArray type = contentTypeHeader.split(';').value(0).trimmed().toLower();
    if (m_jsonDecoder && (type == "application/json" || type == "text/json" || type == "text/javascript"))
        return true;
    if (m_xmlDecoder && (type == "application/xml" || type == "text/xml"))
        return true;
    return false;
}

Reachability::Status OvClient::networkReachabilityStatus()
{
    return ReachabilityService::current().watchedStatus(baseUrl().host());
}

QByteArray OvClient::acceptLanguage()
{
    QStringList languages = QLocale::system().uiLanguages();
    // The POSIX locale names no language; say English rather than send a tag that is not one.
    for (QString &language : languages) {
        if (language == QLatin1String("C") || language == QLatin1String("POSIX"))
            language = QStringLiteral("en");
    }
    languages.removeDuplicates();
    return languages.join(QStringLiteral(", ")).toLatin1() + ", en-us;q=0.8";
}

QByteArray OvClient::parameterBytes(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::Bool:
        return value.toBool() ? "1" : "0";
    case QMetaType::Double:
    case QMetaType::Float:
        return QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return value.toString().toUtf8();
    }
}

QByteArray OvClient::formEncode(const QVariantMap &parameters)
{
    QByteArray out;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        if (!out.isEmpty())
            out += '&';
        out += it.key().toUtf8().toPercentEncoding();
        out += '=';
        out += parameterBytes(it.value()).toPercentEncoding();
    }
    return out;
}

void OvClient::setTimeoutsForTests(int formMs, int uploadMs)
{
    m_formTimeoutMs = formMs;
    m_uploadTimeoutMs = uploadMs;
}

void OvClient::enqueueFormRequest(
    const QByteArray &method, const QString &path, const QVariantMap &parameters, Success success, Failure failure)
{
    const QByteArray form = formEncode(parameters);
    QUrl target = resolvedUrl(path);
    QByteArray body;
    QNetworkRequest request;
    if (method == "GET" || method == "HEAD" || method == "DELETE") {
        if (!form.isEmpty()) {
            const QByteArray query = target.query(QUrl::FullyEncoded).toLatin1();
            target.setQuery(query.isEmpty() ? form : query + '&' + form, QUrl::StrictMode);
        }
    } else {
        body = form;
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    }
    send(method, target, request, body, m_formTimeoutMs, std::move(success), std::move(failure));
}

void OvClient::enqueueMultipartRequest(
    const QString &path, const QVariantMap &parameters, Success success, Failure failure)
{
    // multipart/form-data (RFC 7578): one part per parameter, named by its key, no file name and no
    // content type. A random boundary, as QHttpMultiPart makes one.
    const QByteArray boundary = "kelvara-" + Crypto::randomBytes(24).toBase64(QByteArray::Base64UrlEncoding);
    QByteArray body;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + quotedPartName(it.key())
            + "\"\r\n\r\n" + parameterBytes(it.value()) + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    QNetworkRequest request;
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=\"" + boundary + '"');
    send("POST", resolvedUrl(path), request, body, m_uploadTimeoutMs, std::move(success), std::move(failure));
}

void OvClient::send(const QByteArray &method, const QUrl &url, QNetworkRequest &request, const QByteArray &body,
    int timeoutMs, Success success, Failure failure)
{
    auto operation = std::make_shared<Operation>();
    operation->method = method;
    operation->url = url;
    operation->maxAnswerBytes = AppConfig::instance().maxAnswerBytes();
    operation->success = std::move(success);
    operation->failure = std::move(failure);
    m_operations.append(operation);

    // Login and logoff URLs come from the portal's answers: nothing but HTTP(S) is requested.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty()) {
        // Reported from the event loop, never from inside the caller's call.
        QMetaObject::invokeMethod(
            this,
            [this, operation] {
                fail(operation, { QString::fromUtf8(kBadUrlText), QNetworkReply::ProtocolUnknownError });
            },
            Qt::QueuedConnection);
        return;
    }

    operation->port = quint16(url.port(scheme == QLatin1String("https") ? 443 : 80));
    operation->received = TcpConnections::receivedFromPort(operation->port);

    request.setUrl(url);
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it)
        request.setRawHeader(it.key(), it.value());
    // A redirect is an answer like any other status outside 200-299: what the portal sent is
    // never sent on to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The body goes out straight from the one-shot device; buffered, Qt could rewind it.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    // Every request on a connection of its own, closed after its answer. On a kept connection that
    // the portal closes as a request goes out, Qt would send the request again; the one-shot body
    // turns that into a failure, so no connection is kept for a later request.
    request.setRawHeader("Connection", "close");
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    auto *device = new OneShotBody(body, nullptr);
    QNetworkReply *reply = m_manager->sendCustomRequest(request, method, device);
    device->setParent(reply);
    reply->setReadBufferSize(kReadBufferBytes);
    operation->reply = reply;

    // One deadline for the whole request; Qt's transfer time-out starts again at every byte, so a
    // trickling answer would never end.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply,
        [this, operation] { fail(operation, { QString::fromUtf8(kTimeoutText), QNetworkReply::TimeoutError }); });
    deadline->start(timeoutMs);
    operation->headerWatch = new QTimer(reply);
    connect(operation->headerWatch, &QTimer::timeout, reply, [this, operation] { watchHeaders(operation); });
    operation->headerWatch->start(kHeaderWatchMs);
    connect(reply, &QNetworkReply::metaDataChanged, reply, [this, operation] { onMetaData(operation); });
    connect(reply, &QNetworkReply::readyRead, reply, [this, operation] { onReadyRead(operation); });
    connect(reply, &QNetworkReply::finished, reply, [this, operation] { onFinished(operation); });
}

QHash<int, quint64> OvClient::ownConnections(const std::shared_ptr<Operation> &operation) const
{
    // The request's connection is a new one (no connection is kept for a later request): one that
    // was not there when the request was made, or a reused descriptor that counts less than before.
    QHash<int, quint64> own = TcpConnections::receivedFromPort(operation->port);
    for (auto it = own.begin(); it != own.end();) {
        const auto before = operation->received.constFind(it.key());
        if (before != operation->received.cend() && it.value() >= *before)
            it = own.erase(it);
        else
            ++it;
    }
    return own;
}

void OvClient::tooLarge(const std::shared_ptr<Operation> &operation)
{
    // Qt's HTTP thread reads a flooding answer as long as the kernel has more for it, and sees the
    // abort only after that: a reset of the connection stops it at once.
    const QHash<int, quint64> own = ownConnections(operation);
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        TcpConnections::reset(it.key());
    fail(operation, { QString::fromUtf8(kTooLargeText), QNetworkReply::UnknownContentError });
}

void OvClient::watchHeaders(const std::shared_ptr<Operation> &operation)
{
    if (operation->done)
        return;
    bool flooding = false;
    const QHash<int, quint64> own = ownConnections(operation);
    for (const quint64 received : own)
        flooding = flooding || received > kMaxHeaderBytes;
    // Twice in a row: the headers of a large answer may be complete with their signal still on
    // its way to this thread.
    operation->strikes = flooding ? operation->strikes + 1 : 0;
    if (operation->strikes >= 2)
        tooLarge(operation);
}

void OvClient::onMetaData(const std::shared_ptr<Operation> &operation)
{
    if (operation->headerWatch)
        operation->headerWatch->stop();
    if (operation->done)
        return;
    // A redirect ends here, before Qt's HTTP layer would rewind the body to follow a 307 or 308.
    const int status = operation->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status <= 399) {
        fail(operation, { QStringLiteral("Request failed: HTTP status %1").arg(status), status });
        return;
    }
    bool ok = false;
    const qint64 length = operation->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && length > operation->maxAnswerBytes)
        tooLarge(operation);
}

void OvClient::onReadyRead(const std::shared_ptr<Operation> &operation)
{
    if (operation->done)
        return;
    operation->answer += operation->reply->readAll();
    if (operation->answer.size() > operation->maxAnswerBytes)
        tooLarge(operation);
}

void OvClient::onFinished(const std::shared_ptr<Operation> &operation)
{
    if (operation->done)
        return;
    QNetworkReply *reply = operation->reply;
    if (reply->error() != QNetworkReply::NoError) {
        fail(operation, { reply->errorString(), reply->error() });
        return;
    }
    onReadyRead(operation);
    if (operation->done)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) {
        fail(operation, { QStringLiteral("Request failed: HTTP status %1").arg(status), status });
        return;
    }
    const bool rawBytes = !decodes(reply->rawHeader("Content-Type"));
    const QByteArray answer = std::move(operation->answer);
    const Success callback = std::move(operation->success);
    end(operation);
    if (callback)
        callback(answer, rawBytes);
}

void OvClient::fail(const std::shared_ptr<Operation> &operation, const OvError &error)
{
    if (operation->done)
        return;
    const Failure callback = std::move(operation->failure);
    end(operation);
    if (callback)
        callback(error);
}

void OvClient::end(const std::shared_ptr<Operation> &operation)
{
    operation->done = true;
    operation->success = nullptr;
    operation->failure = nullptr;
    operation->answer.clear();
    m_operations.removeOne(operation);
    if (QNetworkReply *reply = operation->reply) {
        // Marked done first: the finished signal that abort() sends finds nothing left to do.
        if (!reply->isFinished())
            reply->abort();
        // Not deleted here: this may run inside one of the reply's own signals.
        reply->deleteLater();
    }
}

void OvClient::cancelAllOperations(const QByteArray &method, const QString &path)
{
    const QString target = resolvedUrl(path).toString(QUrl::FullyEncoded);
    const QList<std::shared_ptr<Operation>> operations = m_operations;
    for (const auto &operation : operations) {
        if (operation->method == method && operation->url.toString(QUrl::FullyEncoded) == target)
            end(operation);
    }
}

qsizetype OvClient::operationCount() const
{
    return m_operations.size();
}
