#pragma once

#include "portal/OvError.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class OvClient;
class QXmlStreamReader;

// One portal request: a form POST (or GET) of `parameter` to `basicPath`, whose XML answer becomes
// a flat dictionary from element name to trimmed text; or a multipart upload whose answer is handed
// back raw. Made, started once and let go: the running request keeps the action alive.
class OvBasicAction final : public std::enable_shared_from_this<OvBasicAction>
{
public:
    using SuccessInfo = std::function<void(const QVariantMap &result)>;
    using ErrorInfo = std::function<void(const OvError &error)>;

    static std::shared_ptr<OvBasicAction> create();
    ~OvBasicAction();

    OvBasicAction(const OvBasicAction &) = delete;
    OvBasicAction &operator=(const OvBasicAction &) = delete;

    QString basicPath() const { return m_basicPath; }
    void setBasicPath(const QString &path) { m_basicPath = path; }
    QVariantMap parameter() const { return m_parameter; }
    void setParameter(const QVariantMap &parameter) { m_parameter = parameter; }
    OvClient *client() const { return m_client; }
    SuccessInfo successInfo() const { return m_successInfo; }
    void setSuccessInfo(SuccessInfo callback) { m_successInfo = std::move(callback); }
    ErrorInfo errorInfo() const { return m_errorInfo; }
    void setErrorInfo(ErrorInfo callback) { m_errorInfo = std::move(callback); }
    QXmlStreamReader *xmlParser() const { return m_xmlParser.get(); }
    const QVariantMap &dicResult() const { return m_dicResult; }
    QString startElementName() const { return m_startElementName; }

    // Whether a request may be sent. With no network and a key window, hides every HUD, shows the
    // soft tip and answers false.
    bool checkNetStatus();

    // With no network (checkNetStatus false) the error callback runs before these return.
    void postRequestResult(SuccessInfo success, ErrorInfo error);
    void getRequestResult(SuccessInfo success, ErrorInfo error);
    // No network check; the success dictionary is { "success info": raw answer body }.
    void postDataRequestResult(SuccessInfo success, ErrorInfo error);

    void cancelPostRequest();
    void cancelGetRequest();

    // Parses an answer body with the stored callbacks, as a successful request does.
    void parseAnswer(const QByteArray &body);
    void startParseXml(std::unique_ptr<QXmlStreamReader> parser);

    static constexpr const char *kNoNetworkTip = "亲！你网络有问题";
    static constexpr const char *kNoNetworkDomain = "网络有问题";
    static constexpr const char *kNotXmlDomain = "解析XML错误";
    static constexpr const char *kSuccessInfoKey = "success info";

private:
    OvBasicAction();

    void formRequest(const QByteArray &method, SuccessInfo success, ErrorInfo error);
    void parserDidStartDocument();
    void didStartElement(const QString &name);
    void foundCharacters(const QString &text);
    void parserDidEndDocument();
    void parseErrorOccurred(const OvError &error);

    QString m_basicPath;
    QVariantMap m_parameter;
    OvClient *m_client = nullptr;
    SuccessInfo m_successInfo;
    ErrorInfo m_errorInfo;
    std::unique_ptr<QXmlStreamReader> m_xmlParser;
    QVariantMap m_dicResult;
    QString m_startElementName;
};
