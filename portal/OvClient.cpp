#include "portal/OvClient.h"

#include "platform/core/AppConfig.h"

#include "platform/core/HttpTransport.h"
#include "platform/core/PluginLoader.h"
#include "platform/core/ReachabilityService.h"

#include <QLocale>
#include <QMetaObject>

namespace {

const char kTimeoutText[] = "请求超时";
const char kTooLargeText[] = "服务器应答过大";
const char kBadUrlText[] = "请求地址无效";
const char kNoNetworkText[] = "网络组件无法加载，请重新安装应用";

// RFC 7578 4.2: a part name is a quoted string; quote and line breaks are percent-escaped.
QByteArray quotedPartName(const QString &name)
{
    QByteArray out = name.toUtf8();
    out.replace('%', "%25").replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return out;
}

QString g_transportPlugin = QStringLiteral("kelvara_network");

// The HTTP plugin, loaded on the first request (after the first frame: nothing at start-up sends).
HttpTransport *transport(QString *error)
{
    return qobject_cast<HttpTransport *>(PluginLoader::instance(g_transportPlugin, error));
}

} // namespace

// One request on the client's queue: sends it, reports exactly once.
class OvRequestOperation final : public QObject
{
public:
    HttpTransport::Request request;
    OvClient::Success success;
    OvClient::Failure failure;

    void start();
    void cancel();

private:
    void onResponse(const HttpTransport::Response &response);
    void fail(const OvError &error);
    void failLater(const OvError &error);
    void succeed(const QByteArray &answer, bool rawBytes);
    void release();

    std::unique_ptr<HttpTransport::Call> m_call;
    bool m_done = false;
};

void OvRequestOperation::start()
{
    request.maxAnswerBytes = AppConfig::instance().maxAnswerBytes();
    const QUrl &url = request.url;
    const QString scheme = url.scheme().toLower();
    // Login and logoff URLs come from the portal's answers: nothing but HTTP(S) is requested.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty()) {
        failLater({ QString::fromUtf8(kBadUrlText), HttpTransport::ProtocolUnknownError });
        return;
    }
    QString error;
    HttpTransport *http = transport(&error);
    if (!http) {
        qWarning("portal: no HTTP client: %s", qPrintable(error));
        failLater({ QString::fromUtf8(kNoNetworkText), HttpTransport::UnknownNetworkError });
        return;
    }
    m_call = http->start(request, [this](const HttpTransport::Response &response) { onResponse(response); });
}

void OvRequestOperation::failLater(const OvError &error)
{
    // Reported from the event loop, never from inside the caller's call.
    QMetaObject::invokeMethod(this, [this, error] { fail(error); }, Qt::QueuedConnection);
}

void OvRequestOperation::cancel()
{
    if (m_done)
        return;
    m_done = true;
    m_call.reset();
    release();
}

void OvRequestOperation::onResponse(const HttpTransport::Response &response)
{
    if (m_done)
        return;
    switch (response.outcome) {
    case HttpTransport::Outcome::TimedOut:
        fail({ QString::fromUtf8(kTimeoutText), HttpTransport::TimeoutError });
        return;
    case HttpTransport::Outcome::TooLarge:
        fail({ QString::fromUtf8(kTooLargeText), HttpTransport::UnknownContentError });
        return;
    case HttpTransport::Outcome::Failed:
        fail({ response.errorText, response.error });
        return;
    case HttpTransport::Outcome::Finished:
        break;
    }
    if (response.status < 200 || response.status > 299) {
        fail({ QStringLiteral("Request failed: HTTP status %1").arg(response.status), response.status });
        return;
    }
    succeed(response.body, !OvClient::shareClient().decodes(response.contentType));
}

void OvRequestOperation::fail(const OvError &error)
{
    if (m_done)
        return;
    m_done = true;
    const OvClient::Failure callback = std::move(failure);
    release();
    if (callback)
        callback(error);
}

void OvRequestOperation::succeed(const QByteArray &answer, bool rawBytes)
{
    m_done = true;
    const OvClient::Success callback = std::move(success);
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

void OvClient::setTransportPluginForTests(const QString &name)
{
    g_transportPlugin = name.isEmpty() ? QStringLiteral("kelvara_network") : name;
}

void OvClient::enqueueFormRequest(
    const QByteArray &method, const QString &path, const QVariantMap &parameters, Success success, Failure failure)
{
    auto *operation = new OvRequestOperation;
    operation->request.method = method;
    const QByteArray form = formEncode(parameters);
    QUrl target = resolvedUrl(path);
    if (method == "GET" || method == "HEAD" || method == "DELETE") {
        if (!form.isEmpty()) {
            const QByteArray query = target.query(QUrl::FullyEncoded).toLatin1();
            target.setQuery(query.isEmpty() ? form : query + '&' + form, QUrl::StrictMode);
        }
    } else {
        operation->request.body = form;
        operation->request.headers.append(
            { QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8") });
    }
    operation->request.url = target;
    operation->request.timeoutMs = m_formTimeoutMs;
    operation->success = std::move(success);
    operation->failure = std::move(failure);
    start(operation);
}

void OvClient::enqueueMultipartRequest(
    const QString &path, const QVariantMap &parameters, Success success, Failure failure)
{
    auto *operation = new OvRequestOperation;
    operation->request.method = "POST";
    operation->request.url = resolvedUrl(path);
    operation->request.timeoutMs = m_uploadTimeoutMs;
    operation->request.multipart = true;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        HttpTransport::Part part;
        part.headers.append(
            { QByteArrayLiteral("Content-Disposition"), "form-data; name=\"" + quotedPartName(it.key()) + '"' });
        part.body = parameterBytes(it.value());
        operation->request.parts.append(part);
    }
    operation->success = std::move(success);
    operation->failure = std::move(failure);
    start(operation);
}

void OvClient::start(OvRequestOperation *operation)
{
    operation->setParent(this);
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it)
        operation->request.headers.append({ it.key(), it.value() });
    m_operations.append(operation);
    operation->start();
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
        if (operation->request.method == method && operation->request.url.toString(QUrl::FullyEncoded) == target)
            operation->cancel();
    }
}

qsizetype OvClient::operationCount() const
{
    return m_operations.size();
}
