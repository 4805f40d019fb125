#include "portal/OvClient.h"

#include "platform/core/AppConfig.h"
#include "platform/core/ReachabilityService.h"

#include <QHash>
#include <QLocale>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <curl/curl.h>

#include <climits>
#include <optional>

namespace {

Q_LOGGING_CATEGORY(lcTransport, "kelvara.portal.transport")

// The URL as the log shows it: a query may carry form fields.
QString loggedUrl(const QUrl &url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

} // namespace

// One request on the queue: its transfer, what it reports to and what has come of its answer.
struct OvClient::Operation {
    QByteArray method;
    QUrl url;
    QByteArray body;
    QVariantMap parts; // the parts of a multipart upload
    bool multipart = false;
    QString localAddress;
    Checked checked; // set for a check: every status is an answer
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    curl_mime *mime = nullptr;
    QByteArray answer;
    qint64 maxAnswerBytes = 0;
    qint64 headerBytes = 0;
    // Why one of the transfer's callbacks stopped it; libcurl then reports a write error.
    std::optional<OvError> stop;
    char curlMessage[CURL_ERROR_SIZE] = {};
    OvDone reported;
    bool done = false;
};

// libcurl's multi handle and what the event loop watches for it: one notifier per socket and
// direction that libcurl asks about, and one timer for the time-out it asks for.
struct OvClient::Transport {
    struct Watch {
        QPointer<QSocketNotifier> read;
        QPointer<QSocketNotifier> write;
    };

    CURLM *multi = nullptr;
    QTimer *timer = nullptr;
    QHash<curl_socket_t, Watch> sockets;

    static int onSocket(CURL *, curl_socket_t socket, int what, void *client, void *)
    {
        static_cast<OvClient *>(client)->watchSocket(socket, what);
        return 0;
    }

    static int onTimer(CURLM *, long timeoutMs, void *client)
    {
        QTimer *timer = static_cast<OvClient *>(client)->m_transport->timer;
        if (timeoutMs < 0)
            timer->stop();
        else
            timer->start(int(std::min<long>(timeoutMs, INT_MAX)));
        return 0;
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *userData)
    {
        auto *operation = static_cast<Operation *>(userData);
        const size_t bytes = size * count;
        operation->headerBytes += qint64(bytes);
        if (operation->headerBytes > kMaxHeaderBytes) {
            operation->stop = transferError(CURLE_FILESIZE_EXCEEDED);
            return 0;
        }
        const bool blockEnd = bytes <= 2 && (data[0] == '\r' || data[0] == '\n');
        if (!blockEnd)
            return bytes;
        long status = 0;
        curl_easy_getinfo(operation->easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 100 && status <= 199)
            return bytes; // an interim answer; the real one follows
        if (operation->checked)
            return bytes;
        // Anything but 200-299 ends here, before its body: a redirect is an answer like any other
        // status, and what the portal sent is never sent on to another host.
        if (status < 200 || status > 299) {
            operation->stop = statusError(int(status));
            return 0;
        }
        return bytes;
    }

    static size_t onBody(char *data, size_t size, size_t count, void *userData)
    {
        auto *operation = static_cast<Operation *>(userData);
        const size_t bytes = size * count;
        if (operation->answer.size() + qint64(bytes) > operation->maxAnswerBytes) {
            operation->stop = transferError(CURLE_FILESIZE_EXCEEDED);
            return 0;
        }
        operation->answer.append(data, qsizetype(bytes));
        return bytes;
    }
};

OvClient &OvClient::shareClient()
{
    // Lives for the whole process; never destroyed, so no transfer outlives its multi handle at exit.
    static OvClient *const client = new OvClient;
    return *client;
}

OvClient::OvClient()
    : m_transport(std::make_unique<Transport>())
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_transport->multi = curl_multi_init();
    m_transport->timer = new QTimer(this);
    m_transport->timer->setSingleShot(true);
    connect(m_transport->timer, &QTimer::timeout, this, [this] { socketAction(CURL_SOCKET_TIMEOUT, 0); });
    curl_multi_setopt(m_transport->multi, CURLMOPT_SOCKETFUNCTION, &Transport::onSocket);
    curl_multi_setopt(m_transport->multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_transport->multi, CURLMOPT_TIMERFUNCTION, &Transport::onTimer);
    curl_multi_setopt(m_transport->multi, CURLMOPT_TIMERDATA, this);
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

void OvClient::enqueueFormRequest(
    const QByteArray &method, const QString &path, const QVariantMap &parameters, OvDone done)
{
    auto operation = std::make_shared<Operation>();
    operation->method = method;
    operation->url = resolvedUrl(path);
    operation->reported = std::move(done);
    const QByteArray form = formEncode(parameters);
    if (method == "GET" || method == "HEAD" || method == "DELETE") {
        if (!form.isEmpty()) {
            const QByteArray query = operation->url.query(QUrl::FullyEncoded).toLatin1();
            operation->url.setQuery(query.isEmpty() ? form : query + '&' + form, QUrl::StrictMode);
        }
    } else {
        operation->body = form;
    }
    send(operation, AppConfig::instance().formTimeoutMs());
}

void OvClient::enqueueMultipartRequest(const QString &path, const QVariantMap &parameters, OvDone done)
{
    auto operation = std::make_shared<Operation>();
    operation->method = "POST";
    operation->url = resolvedUrl(path);
    operation->multipart = true;
    operation->parts = parameters;
    operation->reported = std::move(done);
    send(operation, AppConfig::instance().uploadTimeoutMs());
}

void OvClient::enqueueCheck(const QUrl &url, const QString &localAddress, Checked checked)
{
    auto operation = std::make_shared<Operation>();
    operation->method = "GET";
    operation->url = url;
    operation->localAddress = localAddress;
    operation->checked = std::move(checked);
    send(operation, kCheckTimeoutMs);
}

void OvClient::send(const std::shared_ptr<Operation> &operation, int timeoutMs)
{
    operation->maxAnswerBytes = AppConfig::instance().maxAnswerBytes();
    m_operations.append(operation);

    // Login and logoff URLs come from the portal's answers: nothing but HTTP(S) is requested.
    const QUrl &url = operation->url;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty()) {
        // Reported from the event loop, never from inside the caller's call.
        QMetaObject::invokeMethod(
            this,
            [this, operation] {
                fail(
                    operation, { QString::fromUtf8(kBadUrlText), CURLE_UNSUPPORTED_PROTOCOL, OvError::Kind::Unusable });
            },
            Qt::QueuedConnection);
        return;
    }

    CURL *easy = curl_easy_init();
    operation->easy = easy;
    Operation *op = operation.get();
    curl_easy_setopt(easy, CURLOPT_URL, url.toString(QUrl::FullyEncoded).toUtf8().constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, op->curlMessage);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // The portal is asked directly, as on the Wi-Fi it is the network's own host: never through a
    // proxy named in the environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    if (!operation->localAddress.isEmpty())
        curl_easy_setopt(easy, CURLOPT_INTERFACE, ("host!" + operation->localAddress.toUtf8()).constData());
    // One deadline for the whole request, and an end to one that has stalled well before it.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    // An answer that says it is longer than the bound ends at its headers.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(operation->maxAnswerBytes));
    // libcurl sends a request again, body and all, on a fresh connection when a kept one is reset
    // before any answer came (seen: a POST after another request to a portal that resets it
    // arrives twice). With a connection of its own for every request, a login, a logout or an
    // upload reaches the portal at most once; a new connection costs the portal one handshake.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transport::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, op);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transport::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, op);

    // No Accept of libcurl's own unless an answer-type switch set one, and no "Expect:
    // 100-continue", which would hold a body back for a second.
    curl_slist *headers = curl_slist_append(nullptr, "Expect:");
    if (!m_headers.contains("Accept"))
        headers = curl_slist_append(headers, "Accept:");
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it)
        headers = curl_slist_append(headers, QByteArray(it.key() + ": " + it.value()).constData());

    if (operation->multipart) {
        // multipart/form-data (RFC 7578): one part per parameter, named by its key, no file name and
        // no content type; a name's quote and line breaks percent-escaped.
        operation->mime = curl_mime_init(easy);
        for (auto it = operation->parts.cbegin(); it != operation->parts.cend(); ++it) {
            curl_mimepart *part = curl_mime_addpart(operation->mime);
            curl_mime_name(part, it.key().toUtf8().constData());
            const QByteArray bytes = parameterBytes(it.value());
            curl_mime_data(part, bytes.constData(), size_t(bytes.size()));
        }
        curl_easy_setopt(easy, CURLOPT_MIME_OPTIONS, long(CURLMIMEOPT_FORMESCAPE));
        curl_easy_setopt(easy, CURLOPT_MIMEPOST, operation->mime);
    } else if (operation->method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (operation->method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (operation->method == "DELETE") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else {
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded; charset=utf-8");
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(operation->body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, operation->body.constData());
        if (operation->method != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, operation->method.constData());
    }
    operation->headers = headers;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_multi_add_handle(m_transport->multi, easy);
}

void OvClient::watchSocket(int socket, int what)
{
    Transport::Watch &watch = m_transport->sockets[socket];
    const auto ensure = [this, socket](QPointer<QSocketNotifier> &notifier, QSocketNotifier::Type type, int events) {
        if (!notifier) {
            notifier = new QSocketNotifier(qintptr(socket), type, this);
            connect(notifier, &QSocketNotifier::activated, this,
                [this, events](QSocketDescriptor fd) { socketAction(int(qintptr(fd)), events); });
        }
        notifier->setEnabled(true);
    };
    const auto drop = [](QPointer<QSocketNotifier> &notifier) {
        if (!notifier)
            return;
        // This may run inside the notifier's own signal.
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    };
    if (what == CURL_POLL_REMOVE) {
        drop(watch.read);
        drop(watch.write);
        m_transport->sockets.remove(socket);
        return;
    }
    if (what & CURL_POLL_IN)
        ensure(watch.read, QSocketNotifier::Read, CURL_CSELECT_IN);
    else if (watch.read)
        watch.read->setEnabled(false);
    if (what & CURL_POLL_OUT)
        ensure(watch.write, QSocketNotifier::Write, CURL_CSELECT_OUT);
    else if (watch.write)
        watch.write->setEnabled(false);
}

void OvClient::socketAction(int socket, int events)
{
    int running = 0;
    curl_multi_socket_action(m_transport->multi, curl_socket_t(socket), events, &running);
    reportFinished();
}

void OvClient::reportFinished()
{
    // Reported after libcurl has returned: a callback may start or cancel requests.
    QList<std::pair<std::shared_ptr<Operation>, CURLcode>> ended;
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_transport->multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        for (const auto &operation : std::as_const(m_operations)) {
            if (operation->easy == message->easy_handle) {
                ended.append({ operation, message->data.result });
                break;
            }
        }
    }
    for (const auto &[operation, result] : ended)
        finished(operation, result);
}

OvError OvClient::statusError(int status)
{
    return { QString::fromUtf8(kStatusText).arg(status), status, OvError::Kind::Unusable };
}

OvError OvClient::transferError(int curlCode)
{
    switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: // refused, no route, network down
    case CURLE_INTERFACE_FAILED:
        return { QString::fromUtf8(kNoConnectionText), curlCode, OvError::Kind::NoNetwork };
    case CURLE_OPERATION_TIMEDOUT:
        return { QString::fromUtf8(kTimeoutText), curlCode, OvError::Kind::TimedOut };
    case CURLE_FILESIZE_EXCEEDED:
        return { QString::fromUtf8(kTooLargeText), curlCode, OvError::Kind::Unusable };
    default:
        return { QString::fromUtf8(kBadAnswerText), curlCode, OvError::Kind::Unusable };
    }
}

void OvClient::finished(const std::shared_ptr<Operation> &operation, int curlCode)
{
    if (operation->done)
        return;
    if (operation->stop) {
        qCInfo(lcTransport) << operation->method << loggedUrl(operation->url) << "stopped:" << operation->stop->domain;
        fail(operation, *operation->stop);
        return;
    }
    if (curlCode != CURLE_OK) {
        const QString message = QString::fromUtf8(operation->curlMessage);
        qCInfo(lcTransport) << operation->method << loggedUrl(operation->url) << "failed:" << curlCode
                            << (message.isEmpty() ? QString::fromUtf8(curl_easy_strerror(CURLcode(curlCode)))
                                                  : message);
        fail(operation, transferError(curlCode));
        return;
    }
    long status = 0;
    curl_easy_getinfo(operation->easy, CURLINFO_RESPONSE_CODE, &status);
    if (operation->checked) {
        const Checked checked = std::move(operation->checked);
        const qint64 bytes = operation->answer.size();
        end(operation);
        checked(int(status), bytes);
        return;
    }
    if (status < 200 || status > 299) {
        fail(operation, statusError(int(status)));
        return;
    }
    const char *contentType = nullptr;
    curl_easy_getinfo(operation->easy, CURLINFO_CONTENT_TYPE, &contentType);
    QVariantMap answer;
    if (operation->multipart || !decodes(QByteArray(contentType)))
        answer.insert(QString::fromLatin1(OvResult::kRawBodyKey), operation->answer);
    const OvDone callback = std::move(operation->reported);
    end(operation);
    if (callback)
        callback(OvResult::accepted(std::move(answer)));
}

void OvClient::fail(const std::shared_ptr<Operation> &operation, const OvError &error)
{
    if (operation->done)
        return;
    const OvDone callback = std::move(operation->reported);
    const Checked checked = std::move(operation->checked);
    end(operation);
    if (callback)
        callback(OvResult::failed(error));
    if (checked)
        checked(0, 0);
}

void OvClient::end(const std::shared_ptr<Operation> &operation)
{
    operation->done = true;
    operation->reported = nullptr;
    operation->checked = nullptr;
    operation->answer.clear();
    m_operations.removeOne(operation);
    if (operation->easy) {
        curl_multi_remove_handle(m_transport->multi, operation->easy);
        curl_easy_cleanup(operation->easy);
        operation->easy = nullptr;
    }
    curl_mime_free(operation->mime);
    operation->mime = nullptr;
    curl_slist_free_all(operation->headers);
    operation->headers = nullptr;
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
