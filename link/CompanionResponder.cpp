/*
 * Turns received link datagrams into classified readings and builds the datagrams that answer
 * them, with one table of linked senders between the two. A caller passes the bytes and the
 * sender's key to read(); for an outcome of Link it draws a P with freshP(), records it with
 * link() and sends it in ackLink(). Later requests are accepted only while their random field
 * equals that recorded P, and their answers carry the A that read() took from the table. read()
 * never changes the table: only link() and forget() do, and they keep the hash and the order queue
 * on the same keys.
 */
#include "link/CompanionResponder.h"

#include "platform/core/Crypto.h"

// link(), read() and forget() match this string exactly, so one address spelled in two ways counts
// as two senders.
QString CompanionResponder::endpointKey(const QString &address, quint16 port)
{
    return QStringLiteral("%1:%2").arg(address).arg(port);
}

std::optional<LinkDatagram::Header> CompanionResponder::linkHeader(const QByteArray &datagram)
{
    const std::optional<LinkDatagram::Header> h = LinkDatagram::readHeader(datagram);
    if (!h || h->magic != static_cast<quint32>(LinkDatagram::kMagic) || h->version != LinkDatagram::kVersion)
        return std::nullopt;
    return h;
}

CompanionResponder::Reading CompanionResponder::read(const QByteArray &datagram, const QString &endpoint) const
{
    const std::optional<LinkDatagram::Header> h = linkHeader(datagram);
    // The default Reading already has the outcome BadHeader.
    if (!h)
        return {};
    return read(datagram, *h, endpoint);
}

// The header must come from linkHeader() for the same datagram: magic and version are not checked
// again here.
CompanionResponder::Reading CompanionResponder::read(
    const QByteArray &datagram, const LinkDatagram::Header &header, const QString &endpoint) const
{
    Reading r;
    r.header = header;
    const std::optional<QString> text = LinkDatagram::payloadText(datagram, header);
    if (!text) {
        r.outcome = Outcome::NoText;
        return r;
    }
    r.text = *text;

    if (header.type == LinkDatagram::ReqLink) {
        if (header.random != 0 || !text->startsWith(QLatin1String("A="))) {
            r.outcome = Outcome::BadLink;
            return r;
        }
        // Only the low 16 bits count: 65537 becomes 1, and 65536 becomes 0 and ends as ZeroA.
        r.a = static_cast<quint16>(LinkDatagram::readInt32(LinkDatagram::getValueFromSection(*text)) & 0xFFFF);
        r.outcome = r.a == 0 ? Outcome::ZeroA : Outcome::Link;
        return r;
    }
    if (header.type != LinkDatagram::ReqLogin && header.type != LinkDatagram::ReqLogout
        && header.type != LinkDatagram::ReqOcts) {
        r.outcome = Outcome::UnknownType;
        return r;
    }
    const auto ep = m_endpoints.constFind(endpoint);
    // The test for a stored P of 0 is needed: without it a request with random 0 would match such
    // an entry.
    if (ep == m_endpoints.constEnd() || ep->p == 0 || header.random != ep->p) {
        r.outcome = Outcome::WrongRandom;
        r.expectedP = ep == m_endpoints.constEnd() ? 0 : ep->p;
        return r;
    }
    r.a = ep->a;
    for (const QString &section : text->split(u'&')) {
        const qsizetype eq = section.indexOf(u'=');
        const QString k = eq < 0 ? section : section.left(eq);
        if (!r.values.contains(k))
            r.values.insert(k, eq < 0 ? QString() : LinkDatagram::getValueFromSection(section));
    }
    // TOKEN is the last key and the token may itself hold "&": it runs to the end of the text.
    const qsizetype at = text->indexOf(QLatin1String("&TOKEN="));
    // With "U=x&TOKEN=a&b" the split above also yields a key "b", while the token, taken 7
    // characters after the match, is "a&b".
    r.hasToken = at >= 0;
    r.token = r.hasToken ? text->mid(at + 7) : QString();
    r.outcome = Outcome::Request;
    return r;
}

void CompanionResponder::link(const QString &endpoint, quint16 a, quint16 p)
{
    auto it = m_endpoints.find(endpoint);
    if (it == m_endpoints.end()) {
        while (m_endpoints.size() >= kMaxEndpoints && !m_order.empty()) {
            m_endpoints.remove(m_order.front());
            m_order.pop_front();
        }
        it = m_endpoints.insert(endpoint, {});
        m_order.push_back(endpoint);
    }
    // A repeated link replaces both factors, so the earlier P stops working, but the sender keeps
    // its place in the queue.
    it->a = a;
    it->p = p;
}

void CompanionResponder::forget(const QString &endpoint)
{
    if (m_endpoints.remove(endpoint) == 0)
        return;
    // A key left in the queue would be queued twice after a new link, and its old place would get
    // the sender dropped too early.
    for (auto it = m_order.begin(); it != m_order.end(); ++it) {
        if (*it == endpoint) {
            m_order.erase(it);
            break;
        }
    }
}

quint16 CompanionResponder::freshP()
{
    quint16 p = 0;
    // The cast keeps 16 bits, so a nonzero draw such as 0x10000 can still give 0 and is drawn
    // again.
    while (p == 0)
        p = static_cast<quint16>(Crypto::random32());
    return p;
}

QString CompanionResponder::authText(qint32 res)
{
    return QStringLiteral("RES=%1").arg(res);
}

QString CompanionResponder::octsText(qint64 up, qint64 down)
{
    return QStringLiteral("SS_OCTETS_UP=%1&SS_OCTETS_DOWN=%2").arg(up).arg(down);
}

QByteArray CompanionResponder::ackLink(quint16 a, const QString &pText)
{
    return LinkDatagram::build(a, LinkDatagram::AckLink, QStringLiteral("P=") + pText);
}

QByteArray CompanionResponder::ackAuth(quint16 a, qint32 res)
{
    return LinkDatagram::build(a, LinkDatagram::AckAuth, authText(res));
}

QByteArray CompanionResponder::ackOcts(quint16 a, qint64 up, qint64 down)
{
    return LinkDatagram::build(a, LinkDatagram::AckOcts, octsText(up, down));
}

QString CompanionResponder::printable(const QString &text)
{
    QString out = text;
    // Each matching character is replaced one for one, so the length stays; a line feed or a
    // direction override such as U+202E becomes "?".
    for (QChar &c : out) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u'?';
    }
    return out;
}

QStringList CompanionResponder::shownSections(const QString &text)
{
    QStringList shown;
    for (const QString &section : text.split(u'&')) {
        const qsizetype eq = section.indexOf(u'=');
        const QString k = eq < 0 ? section : section.left(eq);
        // The token is a credential: show only whether one came.
        shown << (k == QLatin1String("TOKEN")
                ? QStringLiteral("TOKEN=(%1 chars)").arg(LinkDatagram::getValueFromSection(section).size())
                : printable(section));
    }
    return shown;
}
