#pragma once

#include "platform/core/Reachability.h"
#include "portal/OvResult.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

// The one HTTP client of the portal side, bound to the portal base URL: libcurl's multi interface
// driven by the Qt event loop on the main thread (socket notifiers and one timer, no thread of its
// own), with the default headers, the answer decoder choice, the queue of running requests and
// the reachability of the portal host.
//
// Every request holds against a hostile answer, each bound kept by libcurl's own callbacks and
// options: headers and body are counted as they arrive and the transfer stops at the first byte
// past the bound, one deadline ends the request whatever trickles in, redirects are not followed
// and a request body goes out at most once.
class OvClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OvClient)

public:
    // The answer of a check: its status and the size of its body; status 0 when none came.
    using Checked = std::function<void(int status, qint64 bodyBytes)>;

    static constexpr int kCheckTimeoutMs = 10000;

    static OvClient &shareClient();

    // http://<portal host>:<portal port>/ from the settings, read at every request so that a
    // changed setting takes effect at once.
    QUrl baseUrl() const;
    // A bare path is appended to the base URL, an absolute URL replaces it, an empty one is the base.
    QUrl resolvedUrl(const QString &path) const;

    void setDefaultHeader(const QByteArray &name, const QByteArray &value);

    // The four answer-type switches: each sets the Accept header and adds or removes a decoder.
    // The app calls none of them; an answer a decoder takes is no XML to the request.
    void setAcceptTextContent();
    void SetAcceptJsonDictionary();
    void setAcceptXML();
    void setAcceptDataFile();

    // The portal host's reachability; Unknown until first determined.
    Reachability::Status networkReachabilityStatus();

    // Starts a request and keeps it on the queue until it ends; done is called once, on the main
    // thread, and not at all if the request is cancelled. An answer with a status of 200-299 is
    // accepted with its body under OvResult::kRawBodyKey, unless a decoder took it (form requests
    // only): then the answer holds no body.
    void enqueueFormRequest(const QByteArray &method, const QString &path, const QVariantMap &parameters, OvDone done);
    void enqueueMultipartRequest(const QString &path, const QVariantMap &parameters, OvDone done);
    // A GET of url sent from localAddress, whose answer is judged by its status and size alone;
    // any status reaches checked, a redirect included. Cancelled like a GET of url.
    void enqueueCheck(const QUrl &url, const QString &localAddress, Checked checked);
    // Cancels every queued or running request with this method whose full URL is the resolved path.
    void cancelAllOperations(const QByteArray &method, const QString &path);
    qsizetype operationCount() const;

    // key=value pairs joined by "&", keys and values percent-escaped UTF-8, in key order.
    static QByteArray formEncode(const QVariantMap &parameters);
    // The text a parameter value is sent as: strings as they are, numbers in decimal.
    static QByteArray parameterBytes(const QVariant &value);
    static QByteArray acceptLanguage();

    // Headers of one answer longer than this make it too large.
    static constexpr qint64 kMaxHeaderBytes = 64 * 1024;
    // A transfer that moves less than kLowSpeedBytes a second for kLowSpeedSeconds has stalled.
    static constexpr long kLowSpeedBytes = 1;
    static constexpr long kLowSpeedSeconds = 20;

    static constexpr const char *kNoConnectionText = "无法连接服务器";
    static constexpr const char *kTimeoutText = "请求超时";
    static constexpr const char *kStatusText = "服务器应答错误（HTTP %1）";
    static constexpr const char *kTooLargeText = "服务器应答过大";
    static constexpr const char *kBadAnswerText = "服务器应答无效";
    static constexpr const char *kBadUrlText = "请求地址无效";

private:
    struct Operation;
    struct Transport;

    OvClient();
    ~OvClient() override;

    // The error a finished transfer's libcurl result stands for: its kind and our text; libcurl's
    // own message goes to the app log only.
    static OvError transferError(int curlCode);
    static OvError statusError(int status);

    void send(const std::shared_ptr<Operation> &operation, int timeoutMs);
    // The event loop's answers to what libcurl asked it to watch (see Transport).
    void watchSocket(int socket, int what);
    void socketAction(int socket, int events);
    void reportFinished();
    void finished(const std::shared_ptr<Operation> &operation, int curlCode);
    void end(const std::shared_ptr<Operation> &operation);
    void fail(const std::shared_ptr<Operation> &operation, const OvError &error);
    bool decodes(const QByteArray &contentTypeHeader) const;

    std::unique_ptr<Transport> m_transport;
    QHash<QByteArray, QByteArray> m_headers;
    bool m_jsonDecoder = false;
    bool m_xmlDecoder = false;
    QList<std::shared_ptr<Operation>> m_operations;
};
