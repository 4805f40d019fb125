#include "portal/OvBasicAction.h"

#include "platform/core/PromptPresenter.h"
#include "portal/OvClient.h"

#include <QLoggingCategory>
#include <QXmlStreamReader>

namespace {
Q_LOGGING_CATEGORY(lcAnswer, "kelvara.portal.answer")
}

std::shared_ptr<OvBasicAction> OvBasicAction::create()
{
    return std::shared_ptr<OvBasicAction>(new OvBasicAction);
}

OvBasicAction::OvBasicAction()
    : m_client(&OvClient::shareClient())
{
    m_client->setDefaultHeader("User-Agent", "Tavrel Client");
}

OvBasicAction::~OvBasicAction() = default;

bool OvBasicAction::checkNetStatus()
{
    if (m_client->networkReachabilityStatus() != Reachability::Status::NotReachable)
        return true;
    PromptPresenter *presenter = PromptPresenter::current();
    if (!presenter || !presenter->hasKeyWindow())
        return true; // sent anyway; it fails in transport
    presenter->hideAllHUDsOnKeyWindow();
    presenter->showSoftTip(QString::fromUtf8(kNoNetworkTip));
    return false;
}

void OvBasicAction::postRequestResult(SuccessInfo success, ErrorInfo error)
{
    formRequest("POST", std::move(success), std::move(error));
}

void OvBasicAction::getRequestResult(SuccessInfo success, ErrorInfo error)
{
    formRequest("GET", std::move(success), std::move(error));
}

void OvBasicAction::formRequest(const QByteArray &method, SuccessInfo success, ErrorInfo error)
{
    if (!checkNetStatus()) {
        if (error)
            error({ QString::fromUtf8(kNoNetworkDomain), 1, OvError::Kind::NoNetwork });
        return;
    }
    m_successInfo = std::move(success);
    m_errorInfo = std::move(error);
    auto self = shared_from_this();
    m_client->enqueueFormRequest(
        method, m_basicPath, m_parameter,
        [self](const QByteArray &body, bool rawBytes) {
            if (rawBytes) {
                self->parseAnswer(body);
            } else if (self->m_errorInfo) {
                self->m_errorInfo({ QString::fromUtf8(kNotXmlDomain), 0, OvError::Kind::Unusable });
            }
        },
        [self](const OvError &e) {
            if (self->m_errorInfo)
                self->m_errorInfo(e);
        });
}

void OvBasicAction::postDataRequestResult(SuccessInfo success, ErrorInfo error)
{
    m_successInfo = std::move(success);
    m_errorInfo = std::move(error);
    auto self = shared_from_this();
    m_client->enqueueMultipartRequest(
        m_basicPath, m_parameter,
        [self](const QByteArray &body, bool) {
            if (self->m_successInfo)
                self->m_successInfo({ { QString::fromLatin1(kSuccessInfoKey), body } });
        },
        [self](const OvError &e) {
            if (self->m_errorInfo)
                self->m_errorInfo(e);
        });
}

void OvBasicAction::cancelPostRequest()
{
    m_client->cancelAllOperations("POST", m_basicPath);
}

void OvBasicAction::cancelGetRequest()
{
    m_client->cancelAllOperations("GET", m_basicPath);
}

void OvBasicAction::parseAnswer(const QByteArray &body)
{
    startParseXml(std::make_unique<QXmlStreamReader>(body));
}

void OvBasicAction::startParseXml(std::unique_ptr<QXmlStreamReader> parser)
{
    m_xmlParser = std::move(parser);
    QXmlStreamReader &reader = *m_xmlParser;
    // Namespaces are not processed: a prefixed name stays as written.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            parserDidStartDocument();
            break;
        case QXmlStreamReader::StartElement:
            didStartElement(reader.qualifiedName().toString());
            break;
        case QXmlStreamReader::Characters:
            foundCharacters(reader.text().toString());
            break;
        case QXmlStreamReader::EndDocument:
            parserDidEndDocument();
            return;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        // The reader's own words are English and about the XML: the log keeps them, the user is
        // told the answer could not be read.
        qCInfo(lcAnswer) << "portal answer is not well-formed XML:" << reader.errorString();
        parseErrorOccurred({ QString::fromUtf8(kNotXmlDomain), static_cast<int>(reader.error()), OvError::Kind::Unusable });
    }
}

void OvBasicAction::parserDidStartDocument()
{
    m_dicResult.clear();
}

void OvBasicAction::didStartElement(const QString &name)
{
    m_startElementName = name;
}

void OvBasicAction::foundCharacters(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
        m_dicResult.insert(m_startElementName, trimmed);
}

void OvBasicAction::parserDidEndDocument()
{
    if (m_successInfo)
        m_successInfo(m_dicResult);
}

void OvBasicAction::parseErrorOccurred(const OvError &error)
{
    if (m_errorInfo)
        m_errorInfo(error);
}
