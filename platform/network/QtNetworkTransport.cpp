#include "platform/network/QtNetworkTransport.h"

#include <QHttpMultiPart>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

static_assert(int(HttpTransport::ConnectionRefusedError) == int(QNetworkReply::ConnectionRefusedError));
static_assert(int(HttpTransport::TimeoutError) == int(QNetworkReply::TimeoutError));
static_assert(int(HttpTransport::OperationCanceledError) == int(QNetworkReply::OperationCanceledError));
static_assert(int(HttpTransport::UnknownNetworkError) == int(QNetworkReply::UnknownNetworkError));
static_assert(int(HttpTransport::UnknownContentError) == int(QNetworkReply::UnknownContentError));
static_assert(int(HttpTransport::ProtocolUnknownError) == int(QNetworkReply::ProtocolUnknownError));

using Outcome = HttpTransport::Outcome;
using Response = HttpTransport::Response;

// Largest piece read at once. The reply's own read buffer is left unlimited: a limited one costs
// a thread round trip per piece (about half the time of a small exchange on loopback), and the bound
// is checked against Content-Length and at every read, so the buffer never gets far past it.
constexpr qint64 kReadBufferBytes = 64 * 1024;

// One request: bounds the answer and reports exactly once.
class ReplyCall final : public QObject, public HttpTransport::Call
{
public:
    ReplyCall(QNetworkReply *reply, qint64 maxBytes, HttpTransport::Callback callback)
        : m_reply(reply)
        , m_maxBytes(maxBytes)
        , m_callback(std::move(callback))
    {
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &ReplyCall::onMetaData);
        connect(m_reply, &QNetworkReply::readyRead, this, &ReplyCall::onReadyRead);
        connect(m_reply, &QNetworkReply::finished, this, &ReplyCall::onFinished);
    }

    ~ReplyCall() override
    {
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            // Not deleted here: the call may be destroyed while the reply is emitting.
            m_reply->deleteLater();
        }
    }

private:
    void onMetaData()
    {
        bool ok = false;
        const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && length > m_maxBytes)
            report(Outcome::TooLarge);
    }

    void onReadyRead() { readAvailable(); }

    bool readAvailable()
    {
        while (m_reply && m_reply->bytesAvailable() > 0) {
            const QByteArray chunk = m_reply->read(qMin<qint64>(kReadBufferBytes, m_maxBytes - m_answer.size() + 1));
            if (chunk.isEmpty())
                break;
            m_answer += chunk;
            if (m_answer.size() > m_maxBytes) {
                report(Outcome::TooLarge);
                return false;
            }
        }
        return true;
    }

    void onFinished()
    {
        const QNetworkReply::NetworkError error = m_reply->error();
        // Only the transfer time-out aborts a reply that the caller did not end itself.
        if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
            report(Outcome::TimedOut);
            return;
        }
        if (error != QNetworkReply::NoError) {
            report(Outcome::Failed, error, m_reply->errorString());
            return;
        }
        if (readAvailable())
            report(Outcome::Finished, QNetworkReply::NoError);
    }

    void report(Outcome outcome, int error = QNetworkReply::UnknownNetworkError, const QString &text = {})
    {
        Response response;
        response.outcome = outcome;
        response.error = error;
        response.errorText = text;
        response.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        response.contentType = m_reply->rawHeader("Content-Type");
        if (outcome == Outcome::Finished)
            response.body = std::move(m_answer);
        m_answer.clear();
        // Done: nothing more from this reply, and a reply still running is ended.
        m_reply->disconnect(this);
        if (outcome != Outcome::Finished && !m_reply->isFinished())
            m_reply->abort();
        const HttpTransport::Callback callback = std::move(m_callback);
        m_callback = nullptr;
        // Last: the callback may destroy this call.
        if (callback)
            callback(response);
    }

    QPointer<QNetworkReply> m_reply;
    QByteArray m_answer;
    qint64 m_maxBytes = 0;
    HttpTransport::Callback m_callback;
};

// Reports an outcome from the event loop, for a request that could not be sent at all.
class FailedCall final : public QObject, public HttpTransport::Call
{
public:
    FailedCall(Response response, HttpTransport::Callback callback)
    {
        QMetaObject::invokeMethod(
            this, [response, callback = std::move(callback)] { callback(response); }, Qt::QueuedConnection);
    }
};

} // namespace

QtNetworkTransport::QtNetworkTransport()
    : m_manager(new QNetworkAccessManager(this))
{
}

QtNetworkTransport::~QtNetworkTransport() = default;

std::unique_ptr<HttpTransport::Call> QtNetworkTransport::start(const Request &request, Callback callback)
{
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        Response response;
        response.error = ProtocolUnknownError;
        response.errorText = QStringLiteral("not an http or https address");
        return std::make_unique<FailedCall>(response, std::move(callback));
    }
    QNetworkRequest r(request.url);
    r.setTransferTimeout(request.timeoutMs);
    for (const auto &[name, value] : request.headers)
        r.setRawHeader(name, value);

    QNetworkReply *reply = nullptr;
    if (request.multipart) {
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const Part &p : request.parts) {
            QHttpPart part;
            for (const auto &[name, value] : p.headers)
                part.setRawHeader(name, value);
            part.setBody(p.body);
            multipart->append(part);
        }
        reply = m_manager->post(r, multipart);
        multipart->setParent(reply); // sent from while the reply runs
    } else if (request.method == "GET") {
        reply = m_manager->get(r);
    } else {
        reply = m_manager->sendCustomRequest(r, request.method, request.body);
    }
    return std::make_unique<ReplyCall>(reply, request.maxAnswerBytes, std::move(callback));
}
