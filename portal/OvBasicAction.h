#pragma once

#include "portal/OvResult.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class OvClient;
class QXmlStreamReader;

// One portal request: a form POST (or GET) of `parameter` to `basicPath`, whose XML answer becomes
// a flat dictionary from element name to trimmed text; or a multipart upload whose answer is handed
// back raw. Made, started once and let go: the running request keeps the action alive. Reports
// through one callback: the dictionary accepted, or the failure with its error.
class OvBasicAction final : public std::enable_shared_from_this<OvBasicAction>
{
public:
    static std::shared_ptr<OvBasicAction> create();
    ~OvBasicAction();

    OvBasicAction(const OvBasicAction &) = delete;
    OvBasicAction &operator=(const OvBasicAction &) = delete;

    QString basicPath() const { return m_basicPath; }
    void setBasicPath(const QString &path) { m_basicPath = path; }
    QVariantMap parameter() const { return m_parameter; }
    void setParameter(const QVariantMap &parameter) { m_parameter = parameter; }
    OvClient *client() const { return m_client; }
    OvDone resultInfo() const { return m_resultInfo; }
    void setResultInfo(OvDone callback) { m_resultInfo = std::move(callback); }
    QXmlStreamReader *xmlParser() const { return m_xmlParser.get(); }
    const QVariantMap &dicResult() const { return m_dicResult; }
    QString startElementName() const { return m_startElementName; }

    // Whether a request may be sent: not when the network is known to be down and there is a key
    // window to say so in (without one the request goes and fails in transport).
    bool checkNetStatus();

    // With no network (checkNetStatus false) the result, marked notReachable, comes before these
    // return; telling the user is the caller's business.
    void postRequestResult(OvDone result);
    void getRequestResult(OvDone result);
    // No network check; the accepted dictionary is { "success info": raw answer body }.
    void postDataRequestResult(OvDone result);

    void cancelPostRequest();
    void cancelGetRequest();

    // Parses an answer body with the stored callbacks, as a successful request does.
    void parseAnswer(const QByteArray &body);
    void startParseXml(std::unique_ptr<QXmlStreamReader> parser);

    // What the one who asked tells the user when the network check refused a request.
    static constexpr const char *kNoNetworkTip = "亲！你网络有问题";
    static constexpr const char *kNoNetworkDomain = "网络有问题";
    static constexpr const char *kNotXmlDomain = "解析XML错误";
    static constexpr const char *kSuccessInfoKey = OvResult::kRawBodyKey;

private:
    OvBasicAction();

    void formRequest(const QByteArray &method, OvDone result);
    void report(const OvResult &result);
    void parserDidStartDocument();
    void didStartElement(const QString &name);
    void foundCharacters(const QString &text);
    void parserDidEndDocument();
    void parseErrorOccurred(const OvError &error);

    QString m_basicPath;
    QVariantMap m_parameter;
    OvClient *m_client = nullptr;
    OvDone m_resultInfo;
    std::unique_ptr<QXmlStreamReader> m_xmlParser;
    QVariantMap m_dicResult;
    QString m_startElementName;
};
