#include "CompanionPeerServer.h"

#include "link/CompanionResponder.h"
#include "link/DESCrypt.h"
#include "link/LinkDatagram.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>

namespace {

// A dual-stack socket reports an IPv4 sender in the mapped form ::ffff:a.b.c.d. Reducing it to
// plain IPv4 gives one host one spelling in the log and in both address-keyed maps. Real IPv6
// addresses pass through unchanged.
QHostAddress plainAddress(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

} // namespace

CompanionPeerServer::CompanionPeerServer(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_socket(new QUdpSocket(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &CompanionPeerServer::readPending);
}

CompanionPeerServer::~CompanionPeerServer() = default;

// Binds the socket; until then no datagram can arrive, although the constructor has already
// connected the signal. The error text is written only on failure, and error may be null.
bool CompanionPeerServer::start(QString *error)
{
    if (!m_socket->bind(m_options.address, m_options.port)) {
        if (error)
            *error = m_socket->errorString();
        return false;
    }
    return true;
}

QHostAddress CompanionPeerServer::address() const
{
    return m_socket->localAddress();
}

// Reads the port from the socket, not from the options, so after start() with port 0 it gives the
// one the system picked.
quint16 CompanionPeerServer::port() const
{
    return m_socket->localPort();
}

bool CompanionPeerServer::parseMalformed(const QString &name, Malformed *mode)
{
    static const QHash<QString, Malformed> names = {
        { QStringLiteral("short"), Malformed::Short },
        { QStringLiteral("bad-magic"), Malformed::BadMagic },
        { QStringLiteral("bad-version"), Malformed::BadVersion },
        { QStringLiteral("bad-random"), Malformed::BadRandom },
        { QStringLiteral("overlong-length"), Malformed::OverlongLength },
        { QStringLiteral("bad-base64"), Malformed::BadBase64 },
        { QStringLiteral("bad-padding"), Malformed::BadPadding },
        { QStringLiteral("bad-utf8"), Malformed::BadUtf8 },
        { QStringLiteral("huge-numbers"), Malformed::HugeNumbers },
        { QStringLiteral("unknown-type"), Malformed::UnknownType },
        { QStringLiteral("zero-p"), Malformed::ZeroP },
    };
    // On an unknown name *mode keeps its old value. "none" is not in the table and is refused too;
    // leaving the mode unset is the way to get good answers.
    const auto it = names.constFind(name);
    if (it == names.constEnd())
        return false;
    *mode = it.value();
    return true;
}

void CompanionPeerServer::log(const QString &line) const
{
    if (m_options.quiet)
        return;
    // The line is written by size as UTF-8 bytes and flushed at once, so a program reading the
    // output through a pipe sees each exchange as it happens.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void CompanionPeerServer::readPending()
{
    // One readyRead can stand for several datagrams, and Qt does not signal again while some
    // remain unread, so the queue is drained here.
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_socket->receiveDatagram();
        if (!d.isValid())
            break;
        handle(d.data(), plainAddress(d.senderAddress()), static_cast<quint16>(d.senderPort()));
    }
}

void CompanionPeerServer::handle(const QByteArray &data, const QHostAddress &from, quint16 fromPort)
{
    const QString key = CompanionResponder::endpointKey(from.toString(), fromPort);
    const std::optional<LinkDatagram::Header> h = CompanionResponder::linkHeader(data);
    if (!h) {
        log(QStringLiteral("bad datagram from %1 (%2 bytes) -> ignored").arg(key).arg(data.size()));
        return;
    }
    const QString type = LinkDatagram::typeName(h->type);
    if (m_options.stopAfterPolls >= 0 && m_pollsAnswered >= m_options.stopAfterPolls) {
        log(QStringLiteral("%1 from %2 -> silent after %3 polls").arg(type, key).arg(m_pollsAnswered));
        return;
    }
    if (m_options.drop.contains(h->type)) {
        log(QStringLiteral("%1 from %2 -> dropped").arg(type, key));
        return;
    }
    const CompanionResponder::Reading r = m_responder.read(data, *h, key);
    switch (r.outcome) {
    case CompanionResponder::Outcome::BadHeader:
    case CompanionResponder::Outcome::NoText:
        log(QStringLiteral("%1 from %2 without a readable payload -> ignored").arg(type, key));
        return;
    case CompanionResponder::Outcome::BadLink:
        log(QStringLiteral("%1 from %2 malformed -> ignored").arg(type, key));
        return;
    case CompanionResponder::Outcome::ZeroA:
        log(QStringLiteral("%1 from %2 A=0 -> ignored").arg(type, key));
        return;
    case CompanionResponder::Outcome::UnknownType:
        log(QStringLiteral("%1 from %2 -> unknown request, ignored").arg(type, key));
        return;
    case CompanionResponder::Outcome::WrongRandom:
        log(QStringLiteral("%1 from %2 random=%3 expected %4 -> ignored")
                .arg(type, key)
                .arg(h->random)
                .arg(r.expectedP));
        return;
    case CompanionResponder::Outcome::Link: {
        const QString pText
            = m_options.pText.isEmpty() ? QString::number(CompanionResponder::freshP()) : m_options.pText;
        m_responder.link(key, r.a, static_cast<quint16>(LinkDatagram::readInt32(pText) & 0xFFFF));
        log(QStringLiteral("%1 from %2 A=%3 -> P=%4").arg(type, key, QString::number(r.a), pText));
        answer(from, fromPort, r.a, LinkDatagram::AckLink, QStringLiteral("P=") + pText);
        return;
    }
    case CompanionResponder::Outcome::Request:
        break;
    }
    const quint16 a = r.a;
    const QHash<QString, QString> &values = r.values;
    QString shownText = CompanionResponder::shownSections(r.text).join(u' ');
    if (m_options.showText) {
        const qsizetype tokenAt = r.text.indexOf(QLatin1String("&TOKEN="));
        shownText = tokenAt < 0 ? CompanionResponder::printable(r.text)
                                : CompanionResponder::printable(r.text.left(tokenAt))
                + QStringLiteral("&TOKEN=(%1 chars)").arg(r.text.size() - tokenAt - 7);
    }
    const QString request = QStringLiteral("%1 from %2 %3").arg(type, key, shownText);

    if (h->type == LinkDatagram::ReqLogin) {
        qint32 res = m_options.res;
        if (m_options.requireToken && (!r.hasToken || r.token != m_options.requiredToken))
            res = 2;
        const QString id = values.value(QStringLiteral("ID"));
        if (res == 1) {
            Device &d = m_devices[id];
            d.id = id;
            d.ip = values.value(QStringLiteral("IP"));
            d.name = values.value(QStringLiteral("DEV_NAME"));
            d.since.start();
            d.upSent = 0;
            d.downSent = 0;
            m_deviceByAddress.insert(from.toString(), id);
        }
        log(QStringLiteral("%1 -> RES=%2").arg(request, QString::number(res)));
        answer(from, fromPort, a, LinkDatagram::AckAuth, CompanionResponder::authText(res));
    } else if (h->type == LinkDatagram::ReqLogout) {
        const QString id = values.value(QStringLiteral("ID"));
        const bool known = m_devices.remove(id) > 0;
        if (m_deviceByAddress.value(from.toString()) == id)
            m_deviceByAddress.remove(from.toString());
        log(QStringLiteral("%1 -> %2")
                .arg(request, known ? QStringLiteral("logged out") : QStringLiteral("not logged in")));
    } else {
        const auto devIt = m_devices.find(m_deviceByAddress.value(from.toString()));
        if (devIt == m_devices.end()) {
            log(QStringLiteral("%1 -> not logged in, no answer").arg(request));
            return;
        }
        qint64 up = m_options.fixedUp;
        qint64 down = m_options.fixedDown;
        if (!m_options.fixedOcts) {
            // Octets since login at the given rates, minus what was already reported.
            const qint64 ms = devIt->since.elapsed();
            const qint64 upTotal = m_options.upRate * ms / 1000;
            const qint64 downTotal = m_options.downRate * ms / 1000;
            up = upTotal - devIt->upSent;
            down = downTotal - devIt->downSent;
            devIt->upSent = upTotal;
            devIt->downSent = downTotal;
        }
        log(QStringLiteral("%1 -> SS_OCTETS_UP=%2 SS_OCTETS_DOWN=%3")
                .arg(request, QString::number(up), QString::number(down)));
        answer(from, fromPort, a, LinkDatagram::AckOcts, CompanionResponder::octsText(up, down));
        ++m_pollsAnswered;
        if (m_options.endSessionAfterPolls >= 0 && ++devIt->polls >= m_options.endSessionAfterPolls) {
            const QString id = devIt->id;
            m_devices.erase(devIt);
            m_deviceByAddress.remove(from.toString());
            log(QStringLiteral("session of %1 ended after %2 polls")
                    .arg(CompanionResponder::printable(id), QString::number(m_options.endSessionAfterPolls)));
        }
    }
}

void CompanionPeerServer::answer(
    const QHostAddress &to, quint16 toPort, quint16 random, quint16 type, const QString &plain)
{
    const QByteArray datagram = answerDatagram(random, type, plain);
    if (m_options.delayMs <= 0) {
        m_socket->writeDatagram(datagram, to, toPort);
        return;
    }
    // The lambda holds its own copies, since the caller's references are gone when the timer
    // fires. Having this as context cancels pending replies when the server is destroyed. Each
    // reply has its own timer, so a delay does not hold up other requests.
    QTimer::singleShot(
        m_options.delayMs, this, [this, datagram, to, toPort] { m_socket->writeDatagram(datagram, to, toPort); });
}

QByteArray CompanionPeerServer::answerDatagram(quint16 random, quint16 type, const QString &plain) const
{
    // An empty malformedOn spoils each answer type; otherwise types outside the set get the normal
    // datagram.
    if (m_options.malformed == Malformed::None
        || (!m_options.malformedOn.isEmpty() && !m_options.malformedOn.contains(type)))
        return LinkDatagram::build(random, type, plain);

    LinkDatagram::Header h;
    h.magic = static_cast<quint32>(LinkDatagram::kMagic);
    h.version = LinkDatagram::kVersion;
    h.random = random;
    h.type = type;
    // encryptBytes returns Base64 text, not raw cipher bytes, which is why the cases below cut it
    // as text or decode it first.
    QByteArray payload = DESCrypt::encryptBytes(plain.toUtf8());

    switch (m_options.malformed) {
    case Malformed::None:
        break;
    case Malformed::Short:
        h.length = static_cast<quint16>(payload.size());
        // One byte less than a header, so the receiver cannot even read the fixed fields.
        return LinkDatagram::encode(h, payload).left(LinkDatagram::kHeaderSize - 1);
    case Malformed::BadMagic:
        h.magic = 0x5A4D5747; // "ZMWG"
        break;
    case Malformed::BadVersion:
        h.version = 0x0102;
        break;
    case Malformed::BadRandom:
        // Flipping one bit in each byte guarantees a value different from the right one: 0x1234
        // becomes 0x1335.
        h.random = static_cast<quint16>(random ^ 0x0101);
        break;
    case Malformed::OverlongLength:
        // Claims one byte more than follows. It returns here because the common exit would put the
        // true length back.
        h.length = static_cast<quint16>(payload.size() + 1);
        return LinkDatagram::encode(h, payload);
    case Malformed::BadBase64:
        // Four characters are swapped for four outside the Base64 alphabet, so the length stays
        // plausible and only the decoding can fail.
        payload = payload.left(payload.size() - 4) + "*$!?";
        break;
    case Malformed::BadPadding: {
        // Keep only the first cipher block of an 8-byte text ending in 'z': its last byte
        // deciphers as the padding length and is no valid one.
        const QByteArray block
            = QByteArray::fromBase64(DESCrypt::encryptBytes(plain.toUtf8().left(7).leftJustified(7, 'z') + 'z'));
        payload = block.left(8).toBase64();
        break;
    }
    case Malformed::BadUtf8:
        // C3 opens a two-byte sequence but 28 cannot continue it, and FF never occurs in UTF-8.
        // The cipher and its padding stay valid, so the fault shows only when the text is decoded.
        payload = DESCrypt::encryptBytes(plain.toUtf8() + "\xC3\x28\xFF");
        break;
    case Malformed::HugeNumbers: {
        QString huge = plain;
        // These values exceed 64 bits, not just 32, so a wider integer type does not help the
        // reader. Other answer types keep their plain text.
        if (type == LinkDatagram::AckLink)
            huge = QStringLiteral("P=99999999999999999999");
        else if (type == LinkDatagram::AckAuth)
            huge = QStringLiteral("RES=-99999999999999999999");
        else if (type == LinkDatagram::AckOcts)
            huge = QStringLiteral(
                "SS_OCTETS_UP=123456789012345678901234567890&SS_OCTETS_DOWN=-123456789012345678901234567890");
        payload = DESCrypt::encryptBytes(huge.toUtf8());
        break;
    }
    case Malformed::UnknownType:
        h.type = 9;
        break;
    case Malformed::ZeroP:
        if (type == LinkDatagram::AckLink)
            payload = DESCrypt::encryptBytes("P=0");
        break;
    }
    // Set after the switch so that it matches whatever payload the chosen case left; in these
    // cases the length is not the fault.
    h.length = static_cast<quint16>(payload.size());
    return LinkDatagram::encode(h, payload);
}
