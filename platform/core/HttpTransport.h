#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QtPlugin>

#include <functional>
#include <limits>
#include <memory>

// HTTP(S) requests behind a plugin (kelvara_network), so that the app does not load Qt Network and
// what it brings (Kerberos, libproxy, the resolver) before its first frame: the plugin is loaded
// on the first request. Everything runs on the main thread.
class HttpTransport
{
public:
    // The HTTP client's error codes (QNetworkReply::NetworkError numbering), kept so that the
    // codes shown and checked before the plugin existed keep their values.
    enum Error : int {
        NoError = 0,
        ConnectionRefusedError = 1,
        TimeoutError = 4,
        OperationCanceledError = 5,
        UnknownNetworkError = 99,
        UnknownContentError = 299,
        ProtocolUnknownError = 301,
    };

    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // One part of a multipart/form-data body.
    struct Part {
        Headers headers;
        QByteArray body;
    };

    struct Request {
        QByteArray method = "GET";
        QUrl url; // http or https
        Headers headers;
        QByteArray body; // for methods other than GET; unused when multipart
        bool multipart = false; // POST of multipart/form-data made of parts
        QList<Part> parts;
        int timeoutMs = 30000; // no progress for this long ends the request as TimedOut
        qint64 maxAnswerBytes = std::numeric_limits<qint64>::max(); // a longer answer ends as TooLarge
    };

    enum class Outcome {
        Finished, // an answer came: status, contentType and body hold it (any status)
        TimedOut,
        TooLarge, // announced or received, the answer is longer than maxAnswerBytes
        Failed, // error and errorText say why (refused, reset, HTTP error statuses as the client sees them)
    };

    struct Response {
        Outcome outcome = Outcome::Failed;
        int error = UnknownNetworkError;
        QString errorText;
        int status = 0;
        QByteArray contentType;
        QByteArray body;
    };

    using Callback = std::function<void(const Response &)>;

    // A running request. Destroying it aborts the request, and its callback is not called any more;
    // it may be destroyed from inside its callback.
    class Call
    {
    public:
        virtual ~Call() = default;
    };

    virtual ~HttpTransport() = default;

    // Starts a request. The callback is called exactly once, from the event loop (never from inside
    // start()), unless the call is destroyed before.
    virtual std::unique_ptr<Call> start(const Request &request, Callback callback) = 0;
};

#define KelvaraHttpTransport_iid "com.kelvara.HttpTransport/1.0"
Q_DECLARE_INTERFACE(HttpTransport, KelvaraHttpTransport_iid)
