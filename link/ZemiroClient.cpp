#include "link/ZemiroClient.h"

#include "link/LinkDatagram.h"
#include "link/ZemiroClientDelegate.h"
#include "platform/core/Crypto.h"
#include "platform/core/UdpSocket.h"

#include <QTimer>

#include <cmath>

namespace {

constexpr double kSendTimeoutSeconds = 5.0;

// The answer whose arrival ends the wait armed under a time-out code.
quint16 awaitedAnswer(quint16 code)
{
    switch (code) {
    case ZemiroClient::TimeoutLinkLogin:
    case ZemiroClient::TimeoutLinkGetOcts:
    case ZemiroClient::TimeoutLinkLogout:
        return LinkDatagram::AckLink;
    case ZemiroClient::TimeoutLogin:
        return LinkDatagram::AckAuth;
    case ZemiroClient::TimeoutGetOcts:
        return LinkDatagram::AckOcts;
    default:
        return 0;
    }
}

} // namespace

ZemiroClient::ZemiroClient(const QString &clientName, const QString &clientID, quint16 clientType, QObject *parent)
    : ZemiroClient(clientName, clientID, clientType, &Crypto::random32, parent)
{ }

ZemiroClient::ZemiroClient(
    const QString &clientName, const QString &clientID, quint16 clientType, RandomSource random, QObject *parent)
    : QObject(parent)
    , m_random(random ? std::move(random) : RandomSource(&Crypto::random32))
    , m_clientName(clientName)
    , m_clientID(clientID)
    , m_clientType(clientType)
    , magic(LinkDatagram::kMagic)
    , version(LinkDatagram::kVersion)
    , reqLink(LinkDatagram::ReqLink)
    , ackLink(LinkDatagram::AckLink)
    , reqLogin(LinkDatagram::ReqLogin)
    , reqLogout(LinkDatagram::ReqLogout)
    , ackAuth(LinkDatagram::AckAuth)
    , ackOcts(LinkDatagram::AckOcts)
    , reqOcts(LinkDatagram::ReqOcts)
{
    checkTimeoutTimer = new QTimer(this);
    checkTimeoutTimer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early or late; the time-outs last 5.0 s.
    checkTimeoutTimer->setTimerType(Qt::PreciseTimer);
    connect(checkTimeoutTimer, &QTimer::timeout, this, &ZemiroClient::fireTimeout);
    if (!udpSocket)
        setupSocket();
}

ZemiroClient::~ZemiroClient() = default;

void ZemiroClient::setupSocket()
{
    udpSocket = new UdpSocket(this);
    connect(udpSocket, &UdpSocket::didReceiveData, this, &ZemiroClient::handleDatagram);
    // What cannot be an answer is dropped before it takes a place in the socket's queue, so a burst
    // of strays cannot push the answer out.
    udpSocket->setReceiveFilter([this](const QByteArray &data, const QString &from, quint16 fromPort) {
        const std::optional<LinkDatagram::Header> header = LinkDatagram::readHeader(data);
        return isFromCompanion(from, fromPort) && header && header->magic == static_cast<quint32>(magic);
    });
    // A bind failure is not reported: such a client never hears an answer and runs into its time-outs.
    if (udpSocket->bindToPort(0, nullptr))
        udpSocket->beginReceiving(nullptr);
}

void ZemiroClient::setHost(const QString &host)
{
    if (m_host != host)
        m_host = host;
}

void ZemiroClient::setIp(const QString &ip)
{
    if (m_ip != ip)
        m_ip = ip;
}

void ZemiroClient::setPort(quint16 port)
{
    if (m_port != port)
        m_port = port;
}

void ZemiroClient::setTimeoutInterval(double seconds)
{
    m_timeoutMs = std::isfinite(seconds) && seconds > 0 ? static_cast<int>(std::lround(seconds * 1000.0)) : 5000;
}

quint16 ZemiroClient::localPort() const
{
    return udpSocket->localPort();
}

long ZemiroClient::socketTag() const
{
    return udpSocket->tag();
}

quint16 ZemiroClient::randomFactorFrom(quint32 x)
{
    const quint32 r = (x % 65535u) + 1u;
    return static_cast<quint16>(((r % 256u) * 256u) + (r / 256u));
}

quint16 ZemiroClient::getRandomFactor()
{
    return randomFactorFrom(Crypto::random32());
}

quint16 ZemiroClient::drawRandomFactor()
{
    // The previous exchange's answers may still be on their way (a poll's link answer while a tap
    // links for a login); a factor equal to its A would take them for this exchange's.
    quint16 factor = 0;
    do
        factor = randomFactorFrom(m_random());
    while (factor == m_randomClient);
    return factor;
}

void ZemiroClient::link4Login()
{
    startLink(TagLogin, TimeoutLinkLogin);
}

void ZemiroClient::link4LoginWithToken()
{
    startLink(TagLoginWithToken, TimeoutLinkLogin);
}

void ZemiroClient::link4Logout()
{
    startLink(TagLogout, TimeoutLinkLogout);
}

void ZemiroClient::link4GetOcts()
{
    startLink(TagGetOcts, TimeoutLinkGetOcts);
}

void ZemiroClient::startLink(long purpose, quint16 timeoutCode)
{
    m_connected = false;
    m_randomServer = 0;
    m_randomClient = drawRandomFactor();
    const QByteArray datagram = LinkDatagram::build(0, reqLink, QStringLiteral("A=%1").arg(m_randomClient));
    udpSocket->setTag(purpose);
    udpSocket->sendData(datagram, m_host, m_port, kSendTimeoutSeconds, reqLink);
    stopTimeoutCheck();
    startTimeoutCheck(timeoutCode);
}

void ZemiroClient::sendRequest(quint16 type, const QString &plain)
{
    udpSocket->setTag(TagNone);
    const QByteArray datagram = LinkDatagram::build(m_randomServer, type, plain);
    // A payload too long for the length field is not sent; the time-out reports the missing answer.
    if (!datagram.isEmpty())
        udpSocket->sendData(datagram, m_host, m_port, kSendTimeoutSeconds, type);
}

QString ZemiroClient::deviceQuery() const
{
    return QStringLiteral("IP=%1&ID=%2&DEV_NAME=%3&DEV_TYPE=%4")
        .arg(m_ip, m_clientID, m_clientName, QString::number(m_clientType));
}

void ZemiroClient::sendLoginRequest()
{
    if (!m_connected || m_randomServer == 0)
        return;
    sendRequest(reqLogin, deviceQuery());
    stopTimeoutCheck();
    startTimeoutCheck(TimeoutLogin);
}

void ZemiroClient::sendLoginWithTokenRequest(const QString &token)
{
    if (!m_connected || m_randomServer == 0)
        return;
    sendRequest(reqLogin, deviceQuery() + QStringLiteral("&TOKEN=") + token);
    stopTimeoutCheck();
    startTimeoutCheck(TimeoutLogin);
}

void ZemiroClient::sendLogoutRequest()
{
    if (!m_connected || m_randomServer == 0)
        return;
    sendRequest(reqLogout, deviceQuery());
    // No answer to a logout is awaited.
    if (m_delegate)
        m_delegate->didLogout();
}

void ZemiroClient::sendGetOcts()
{
    if (!m_connected || m_randomServer == 0)
        return;
    sendRequest(reqOcts, QStringLiteral("IP=%1").arg(m_ip));
    stopTimeoutCheck();
    startTimeoutCheck(TimeoutGetOcts);
}

void ZemiroClient::startTimeoutCheck(quint16 code)
{
    checkTimeoutTimer->stop();
    m_tagTimeout = code;
    checkTimeoutTimer->start(m_timeoutMs);
}

void ZemiroClient::stopTimeoutCheck()
{
    checkTimeoutTimer->stop();
    m_tagTimeout = TimeoutNone;
}

void ZemiroClient::fireTimeout()
{
    const quint16 code = m_tagTimeout;
    m_tagTimeout = TimeoutNone;
    if (m_delegate)
        m_delegate->didTimeout(code);
}

bool ZemiroClient::isFromCompanion(const QString &fromAddress, quint16 fromPort) const
{
    // The companion answers from the port it is asked on; a datagram from another port of its
    // address comes from some other program on that machine, which must not be counted.
    const QString expected = UdpSocket::normalizedAddress(m_host);
    return !expected.isEmpty() && fromPort == m_port && UdpSocket::normalizedAddress(fromAddress) == expected;
}

void ZemiroClient::handleDatagram(const QByteArray &data, const QString &fromAddress, quint16 fromPort)
{
    if (!isFromCompanion(fromAddress, fromPort))
        return;
    const std::optional<LinkDatagram::Header> header = LinkDatagram::readHeader(data);
    if (!header)
        return;
    if (header->magic != static_cast<quint32>(magic) || header->version != version || header->random != m_randomClient)
        return;
    const std::optional<QString> text = LinkDatagram::payloadText(data, *header);
    if (!text)
        return;

    // Only an accepted answer of the kind awaited ends the wait; anything ignored leaves the
    // time-out running so a missing answer is still reported.
    const auto endWaitFor = [this](quint16 type) {
        if (m_tagTimeout != TimeoutNone && awaitedAnswer(m_tagTimeout) == type)
            stopTimeoutCheck();
    };

    if (header->type == ackLink) {
        if (!text->startsWith(QLatin1String("P=")))
            return;
        const QString first = text->section(u'&', 0, 0);
        const auto p = static_cast<quint16>(LinkDatagram::readInt32(LinkDatagram::getValueFromSection(first)) & 0xFFFF);
        // P = 0 could never carry a request; treat it as no answer.
        if (p == 0)
            return;
        endWaitFor(ackLink);
        m_randomServer = p;
        m_connected = true;
        if (!m_delegate)
            return;
        switch (udpSocket->tag()) {
        case TagLogin:
            m_delegate->didLinked4Login();
            break;
        case TagLoginWithToken:
            m_delegate->didLinked4LoginWithToken();
            break;
        case TagLogout:
            m_delegate->didLinked4Logout();
            break;
        case TagGetOcts:
            m_delegate->didLinked4GetOcts();
            break;
        default:
            break;
        }
    } else if (header->type == ackAuth) {
        if (!text->startsWith(QLatin1String("RES=")))
            return;
        // Taken once, and only while a login waits for it: a replayed acceptance would start the
        // connection over (its unsaved traffic with it), a late one would connect after the user
        // was told the login timed out.
        if (m_tagTimeout != TimeoutLogin)
            return;
        const qint32 result = LinkDatagram::readInt32(LinkDatagram::getValueFromSection(text->section(u'&', 0, 0)));
        endWaitFor(ackAuth);
        if (m_delegate)
            m_delegate->didLogin(result);
    } else if (header->type == ackOcts) {
        static const QLatin1String upKey("SS_OCTETS_UP=");
        static const QLatin1String downKey("SS_OCTETS_DOWN=");
        // Counted once, and only as the answer to the traffic query now awaited: a replayed or
        // unrequested answer (the A stays the same for a whole exchange) would add its octets to
        // the stored total again.
        if (m_tagTimeout != TimeoutGetOcts || !text->startsWith(upKey))
            return;
        QString up;
        QString down;
        for (const QString &section : text->split(u'&')) {
            if (section.startsWith(upKey))
                up = LinkDatagram::getValueFromSection(section);
            else if (section.startsWith(downKey))
                down = LinkDatagram::getValueFromSection(section);
        }
        const qint64 upOcts = LinkDatagram::readInt64(up);
        const qint64 downOcts = LinkDatagram::readInt64(down);
        endWaitFor(ackOcts);
        if (m_delegate)
            m_delegate->didOctsUpdate(upOcts, downOcts);
    }
}
