#pragma once

#include "platform/core/Reachability.h"
#include "portal/OvError.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The one HTTP client of the portal side, bound to the portal base URL: one QNetworkAccessManager
// with the default headers, the answer decoder choice, the queue of running requests and the
// reachability of the portal host. Everything runs on the main thread.
//
// Every request holds against a hostile answer: it ends at its deadline whatever trickles in, an
// answer longer than the bound ends it as soon as the bound is passed, redirects are not followed
// and nothing is sent twice.
class OvClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OvClient)

public:
    using Success = std::function<void(const QByteArray &body, bool rawBytes)>;
    using Failure = std::function<void(const OvError &error)>;

    static constexpr int kFormTimeoutMs = 30000;
    static constexpr int kUploadTimeoutMs = 10000;

    static OvClient &shareClient();

    // http://<portal host>:<portal port>/ from the settings, read at every request so that a
    // changed setting takes effect at once.
    QUrl baseUrl() const;
    // A bare path is appended to the base URL, an absolute URL replaces it, an empty one is the base.
    QUrl resolvedUrl(const QString &path) const;

    void setDefaultHeader(const QByteArray &name, const QByteArray &value);
    QByteArray defaultHeader(const QByteArray &name) const;

    void setAcceptTextContent();
    void SetAcceptJsonDictionary();
    void setAcceptXML();
    void setAcceptDataFile();
    // With a decoder, an answer of its content type is decoded instead of handed on as raw bytes.
    bool hasJsonDecoder() const { return m_jsonDecoder; }
    bool hasXmlDecoder() const { return m_xmlDecoder; }

    // The portal host's reachability; Unknown until first determined.
    Reachability::Status networkReachabilityStatus();

    // Starts a request and keeps it on the queue until it ends. Exactly one of the callbacks is
    // called once, on the main thread; neither if the request is cancelled.
    void enqueueFormRequest(
        const QByteArray &method, const QString &path, const QVariantMap &parameters, Success success, Failure failure);
    void enqueueMultipartRequest(const QString &path, const QVariantMap &parameters, Success success, Failure failure);
    // Cancels every queued or running request with this method whose full URL is the resolved path.
    void cancelAllOperations(const QByteArray &method, const QString &path);
    qsizetype operationCount() const;

    // key=value pairs joined by "&", keys and values percent-escaped UTF-8, in key order.
    static QByteArray formEncode(const QVariantMap &parameters);
    // The text a parameter value is sent as: strings as they are, numbers in decimal.
    static QByteArray parameterBytes(const QVariant &value);
    static QByteArray acceptLanguage();

    // Tests shorten the time-outs to see them fire.
    void setTimeoutsForTests(int formMs, int uploadMs);

    static constexpr const char *kTimeoutText = "请求超时";
    static constexpr const char *kTooLargeText = "服务器应答过大";
    static constexpr const char *kBadUrlText = "请求地址无效";

private:
    struct Operation;

    OvClient();
    ~OvClient() override;

    void send(const QByteArray &method, const QUrl &url, QNetworkRequest &request, const QByteArray &body,
        int timeoutMs, Success success, Failure failure);
    QHash<int, quint64> ownConnections(const std::shared_ptr<Operation> &operation) const;
    void tooLarge(const std::shared_ptr<Operation> &operation);
    void watchHeaders(const std::shared_ptr<Operation> &operation);
    void onMetaData(const std::shared_ptr<Operation> &operation);
    void onReadyRead(const std::shared_ptr<Operation> &operation);
    void onFinished(const std::shared_ptr<Operation> &operation);
    void end(const std::shared_ptr<Operation> &operation);
    void fail(const std::shared_ptr<Operation> &operation, const OvError &error);
    bool decodes(const QByteArray &contentTypeHeader) const;

    QNetworkAccessManager *m_manager = nullptr;
    QHash<QByteArray, QByteArray> m_headers;
    bool m_jsonDecoder = false;
    bool m_xmlDecoder = false;
    QList<std::shared_ptr<Operation>> m_operations;
    int m_formTimeoutMs = kFormTimeoutMs;
    int m_uploadTimeoutMs = kUploadTimeoutMs;
};
