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
    // The action has to be owned by a shared pointer from the start, since shared_from_this throws
    // on an object without one.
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
    // With no window to tell the user in, the request is sent anyway and fails in transport.
    const PromptPresenter *presenter = PromptPresenter::current();
    return !presenter || !presenter->hasKeyWindow();
}

void OvBasicAction::postRequestResult(OvDone result)
{
    formRequest("POST", std::move(result));
}

void OvBasicAction::getRequestResult(OvDone result)
{
    formRequest("GET", std::move(result));
}

void OvBasicAction::formRequest(const QByteArray &method, OvDone result)
{
    if (!checkNetStatus()) {
        OvResult refused = OvResult::failed({ QString::fromUtf8(kNoNetworkDomain), 1, OvError::Kind::NoNetwork });
        refused.notReachable = true;
        if (result)
            result(refused);
        return;
    }
    m_resultInfo = std::move(result);
    auto self = shared_from_this();
    m_client->enqueueFormRequest(method, m_basicPath, m_parameter, [self](const OvResult &r) {
        if (r.kind != OvResult::Kind::Accepted || !r.answer) {
            self->report(r);
            return;
        }
        // A decoder that took the answer left no bytes to read XML from.
        const auto body = r.answer->constFind(QString::fromLatin1(kSuccessInfoKey));
        if (body == r.answer->cend()) {
            self->report(OvResult::failed({ QString::fromUtf8(kNotXmlDomain), 0, OvError::Kind::Unusable }));
            return;
        }
        self->parseAnswer(body->toByteArray());
    });
}

void OvBasicAction::postDataRequestResult(OvDone result)
{
    m_resultInfo = std::move(result);
    auto self = shared_from_this();
    m_client->enqueueMultipartRequest(m_basicPath, m_parameter, [self](const OvResult &r) { self->report(r); });
}

void OvBasicAction::report(const OvResult &result)
{
    if (m_resultInfo)
        m_resultInfo(result);
}

void OvBasicAction::cancelPostRequest()
{
    // The request is picked by method and path, so other actions' POST requests to the same path
    // are meant as well.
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
        parseErrorOccurred(
            { QString::fromUtf8(kNotXmlDomain), static_cast<int>(reader.error()), OvError::Kind::Unusable });
    }
}

void OvBasicAction::parserDidStartDocument()
{
    m_dicResult.clear();
}

void OvBasicAction::didStartElement(const QString &name)
{
    // Nesting is not kept: texts are filed under the latest opened name, and a name that occurs
    // twice keeps its last text.
    m_startElementName = name;
}

void OvBasicAction::foundCharacters(const QString &text)
{
    // Line breaks and indents between elements arrive as characters too. Without this check, the
    // break after a closing tag would overwrite the value just stored. It also means an element
    // with blank text is absent from the result.
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
        m_dicResult.insert(m_startElementName, trimmed);
}

void OvBasicAction::parserDidEndDocument()
{
    report(OvResult::accepted(m_dicResult));
}

void OvBasicAction::parseErrorOccurred(const OvError &error)
{
    report(OvResult::failed(error));
}
