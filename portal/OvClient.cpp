#include "portal/OvClient.h"

#include "platform/core/AppConfig.h"

#include <QHttpMultiPart>
#include <QLocale>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

namespace {

// Largest piece read at once. The reply's own read buffer is left unlimited: a limited one costs
// a thread round trip per piece (about half the time of a small exchange on loopback), and the bound
// is checked against Content-Length and at every read, so the buffer never gets far past it.
constexpr qint64 kReadBufferBytes = 64 * 1024;

const char kTimeoutText[] = "请求超时";
const char kTooLargeText[] = "服务器应答过大";
const char kBadUrlText[] = "请求地址无效";

// RFC 7578 4.2: a part name is a quoted string; quote and line breaks are percent-escaped.
QByteArray quotedPartName(const QString &name)
{
    QByteArray out = name.toUtf8();
    out.replace('%', "%25").replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return out;
}

} // namespace

// One request on the client's queue: sends it, bounds the answer, reports exactly once.
class OvRequestOperation final : public QObject
{
public:
    QByteArray method;
    QUrl url;
    QNetworkRequest request;
    QByteArray body;
    QHttpMultiPart *multipart = nullptr;
    OvClient::Success success;
    OvClient::Failure failure;

    void start(QNetworkAccessManager *manager);
    void cancel();

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    bool readAvailable();
    void fail(const OvError &error);
    void succeed(bool rawBytes);
    void release();

    QNetworkReply *m_reply = nullptr;
    QByteArray m_answer;
    qint64 m_maxBytes = 0;
    bool m_done = false;
};

void OvRequestOperation::start(QNetworkAccessManager *manager)
{
    m_maxBytes = AppConfig::instance().maxAnswerBytes();
    const QString scheme = url.scheme().toLower();
    // Login and logoff URLs come from the portal's answers: nothing but HTTP(S) is requested.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                fail({ QString::fromUtf8(kBadUrlText), QNetworkReply::ProtocolUnknownError });
            },
            Qt::QueuedConnection);
        return;
    }
    if (multipart)
        m_reply = manager->post(request, multipart);
    else if (method == "GET")
        m_reply = manager->get(request);
    else
        m_reply = manager->sendCustomRequest(request, method, body);
    m_reply->setParent(this);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &OvRequestOperation::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &OvRequestOperation::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &OvRequestOperation::onFinished);
}

void OvRequestOperation::cancel()
{
    if (m_done)
        return;
    m_done = true;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    release();
}

void OvRequestOperation::onMetaData()
{
    if (m_done)
        return;
    bool ok = false;
    const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && length > m_maxBytes)
        fail({ QString::fromUtf8(kTooLargeText), QNetworkReply::UnknownContentError });
}

void OvRequestOperation::onReadyRead()
{
    if (!m_done)
        readAvailable();
}

bool OvRequestOperation::readAvailable()
{
    while (m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(qMin<qint64>(kReadBufferBytes, m_maxBytes - m_answer.size() + 1));
        if (chunk.isEmpty())
            break;
        m_answer += chunk;
        if (m_answer.size() > m_maxBytes) {
            fail({ QString::fromUtf8(kTooLargeText), QNetworkReply::UnknownContentError });
            return false;
        }
    }
    return true;
}

void OvRequestOperation::onFinished()
{
    if (m_done)
        return;
    const QNetworkReply::NetworkError error = m_reply->error();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        // Only the transfer time-out aborts a reply we did not cancel ourselves.
        fail({ QString::fromUtf8(kTimeoutText), QNetworkReply::TimeoutError });
        return;
    }
    if (error != QNetworkReply::NoError) {
        fail({ m_reply->errorString(), error });
        return;
    }
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) {
        fail({ QStringLiteral("Request failed: HTTP status %1").arg(status), status });
        return;
    }
    if (!readAvailable())
        return;
    const QByteArray contentType = m_reply->rawHeader("Content-Type");
    succeed(!OvClient::shareClient().decodes(contentType));
}

void OvRequestOperation::fail(const OvError &error)
{
    if (m_done)
        return;
    m_done = true;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    const OvClient::Failure callback = std::move(failure);
    release();
    if (callback)
        callback(error);
}

void OvRequestOperation::succeed(bool rawBytes)
{
    m_done = true;
    m_reply->disconnect(this);
    const OvClient::Success callback = std::move(success);
    const QByteArray answer = std::move(m_answer);
    release();
    if (callback)
        callback(answer, rawBytes);
}

void OvRequestOperation::release()
{
    success = nullptr;
    failure = nullptr;
    OvClient::shareClient().finished(this);
}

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
    watchReachability();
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

void OvClient::watchReachability()
{
    const QString host = baseUrl().host();
    if (!m_reachability || m_reachability->host() != host)
        m_reachability = std::make_unique<Reachability>(host);
}

Reachability::Status OvClient::networkReachabilityStatus()
{
    watchReachability();
    return m_reachability->status();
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
    auto *operation = new OvRequestOperation;
    operation->method = method;
    const QByteArray form = formEncode(parameters);
    QUrl target = resolvedUrl(path);
    if (method == "GET" || method == "HEAD" || method == "DELETE") {
        if (!form.isEmpty()) {
            const QByteArray query = target.query(QUrl::FullyEncoded).toLatin1();
            target.setQuery(query.isEmpty() ? form : query + '&' + form, QUrl::StrictMode);
        }
    } else {
        operation->body = form;
        operation->request.setHeader(
            QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8"));
    }
    operation->url = target;
    operation->request.setUrl(target);
    operation->request.setTransferTimeout(m_formTimeoutMs);
    operation->success = std::move(success);
    operation->failure = std::move(failure);
    start(operation);
}

void OvClient::enqueueMultipartRequest(
    const QString &path, const QVariantMap &parameters, Success success, Failure failure)
{
    auto *operation = new OvRequestOperation;
    operation->method = "POST";
    operation->url = resolvedUrl(path);
    operation->request.setUrl(operation->url);
    operation->request.setTransferTimeout(m_uploadTimeoutMs);
    operation->multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType, operation);
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=\"" + quotedPartName(it.key()) + '"');
        part.setBody(parameterBytes(it.value()));
        operation->multipart->append(part);
    }
    operation->success = std::move(success);
    operation->failure = std::move(failure);
    start(operation);
}

void OvClient::start(OvRequestOperation *operation)
{
    operation->setParent(this);
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it)
        operation->request.setRawHeader(it.key(), it.value());
    m_operations.append(operation);
    operation->start(m_manager);
}

void OvClient::finished(OvRequestOperation *operation)
{
    m_operations.removeOne(operation);
    operation->deleteLater();
}

void OvClient::cancelAllOperations(const QByteArray &method, const QString &path)
{
    const QString target = resolvedUrl(path).toString(QUrl::FullyEncoded);
    const QList<OvRequestOperation *> operations = m_operations;
    for (OvRequestOperation *operation : operations) {
        if (operation->method == method && operation->url.toString(QUrl::FullyEncoded) == target)
            operation->cancel();
    }
}

qsizetype OvClient::operationCount() const
{
    return m_operations.size();
}
