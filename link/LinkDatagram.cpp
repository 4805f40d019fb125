/*
 * Packs companion messages into datagrams and takes them apart again. Outgoing text is enciphered,
 * measured and placed behind a header whose fields sit at fixed offsets. Incoming bytes go through
 * readHeader first, and that header then tells payloadBytes and payloadText how much to cut out.
 * Magic, version and random are not compared here, so the caller has to do that. No state is kept
 * between calls.
 */
#include "link/LinkDatagram.h"

#include "link/DESCrypt.h"

#include <QtEndian>
#include <limits>

namespace {

// The buffer must already hold offset + 2 bytes; nothing is checked here.
void putBig16(QByteArray &out, int offset, quint16 v)
{
    qToBigEndian<quint16>(v, out.data() + offset);
}

quint16 big16(const QByteArray &in, int offset)
{
    return qFromBigEndian<quint16>(in.constData() + offset);
}

bool isSpace(QChar c)
{
    // The C locale's isspace set.
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r';
}

template <typename T> T readSaturating(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulate as a negative number so the minimum needs no special case.
    T value = 0;
    bool saturated = false;
    constexpr T lowest = std::numeric_limits<T>::min();
    for (; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < '0' || u > '9')
            break;
        const T digit = static_cast<T>(u - '0');
        if (saturated)
            continue;
        // Tested before multiplying, since signed overflow would be undefined. For 32 bits and
        // digit 8 the bound is -214748364, so that value may still grow to -2147483648; with digit
        // 9 the bound is -214748363 and the same value saturates.
        if (value < (lowest + digit) / 10) {
            saturated = true;
            continue;
        }
        value = static_cast<T>(value * 10 - digit);
    }
    if (saturated)
        return negative ? lowest : std::numeric_limits<T>::max();
    if (negative)
        return value;
    // The minimum has no positive counterpart: "2147483648" read as 32 bits gives 2147483647.
    if (value == lowest)
        return std::numeric_limits<T>::max();
    return static_cast<T>(-value);
}

} // namespace

QByteArray LinkDatagram::encode(const Header &header, const QByteArray &payload)
{
    // The five writes below cover all 12 bytes, so no uninitialised byte remains.
    QByteArray out(kHeaderSize, Qt::Uninitialized);
    qToBigEndian<quint32>(header.magic, out.data());
    putBig16(out, 4, header.version);
    putBig16(out, 6, header.random);
    putBig16(out, 8, header.type);
    putBig16(out, 10, header.length);
    out.append(payload);
    return out;
}

QByteArray LinkDatagram::build(quint16 random, quint16 type, const QString &plainText)
{
    const QByteArray payload = DESCrypt().des_Encrypt(plainText).toUtf8();
    // Checked before the length is computed, because getStrBuffSize would turn 65536 into 0.
    if (payload.size() > kMaxPayload)
        return {};
    Header h;
    h.magic = static_cast<quint32>(kMagic);
    h.version = kVersion;
    h.random = random;
    h.type = type;
    h.length = getStrBuffSize(QString::fromLatin1(payload));
    return encode(h, payload);
}

std::optional<LinkDatagram::Header> LinkDatagram::readHeader(const QByteArray &datagram)
{
    if (datagram.size() < kHeaderSize)
        return std::nullopt;
    Header h;
    h.magic = qFromBigEndian<quint32>(datagram.constData());
    h.version = big16(datagram, 4);
    h.random = big16(datagram, 6);
    h.type = big16(datagram, 8);
    h.length = big16(datagram, 10);
    return h;
}

std::optional<QByteArray> LinkDatagram::payloadBytes(const QByteArray &datagram, const Header &header)
{
    // Only a shortfall is refused; bytes past the declared length are tolerated and left out by
    // mid.
    if (header.length == 0 || datagram.size() < qsizetype(kHeaderSize) + header.length)
        return std::nullopt;
    return datagram.mid(kHeaderSize, header.length);
}

std::optional<QString> LinkDatagram::payloadText(const QByteArray &datagram, const Header &header)
{
    const std::optional<QByteArray> bytes = payloadBytes(datagram, header);
    if (!bytes)
        return std::nullopt;
    const std::optional<QString> cipherText = DESCrypt::strictUtf8(*bytes);
    if (!cipherText)
        return std::nullopt;
    std::optional<QString> plain = DESCrypt().des_Decrypt(*cipherText);
    // des_Decrypt reports bad Base64, blocks or padding as empty text, so empty counts as failure
    // here, and a genuinely empty message is refused with it.
    if (!plain || plain->isEmpty())
        return std::nullopt;
    return plain;
}

QString LinkDatagram::typeName(quint16 type)
{
    switch (type) {
    case ReqLink:
        return QStringLiteral("reqLink");
    case AckLink:
        return QStringLiteral("ackLink");
    case ReqLogin:
        return QStringLiteral("reqLogin");
    case ReqLogout:
        return QStringLiteral("reqLogout");
    case AckAuth:
        return QStringLiteral("ackAuth");
    case AckOcts:
        return QStringLiteral("ackOcts");
    case ReqOcts:
        return QStringLiteral("reqOcts");
    default:
        return QStringLiteral("type%1").arg(type);
    }
}

quint16 LinkDatagram::typeFromName(const QString &name)
{
    bool ok = false;
    const uint n = name.toUInt(&ok);
    // A number wins over a name and need not be a known type: "9" gives 9, "65536" gives 0.
    if (ok)
        return n <= 0xFFFF ? static_cast<quint16>(n) : 0;
    // Relies on the enumerators running without gaps from ReqLink to ReqOcts; a type added outside
    // that span would not be found by name.
    for (quint16 t = ReqLink; t <= ReqOcts; ++t) {
        if (typeName(t).compare(name, Qt::CaseInsensitive) == 0)
            return t;
    }
    return 0;
}

qint32 LinkDatagram::readInt32(QStringView text)
{
    return readSaturating<qint32>(text);
}

qint64 LinkDatagram::readInt64(QStringView text)
{
    return readSaturating<qint64>(text);
}

QString LinkDatagram::getValueFromSection(const QString &section)
{
    const qsizetype eq = section.indexOf(u'=');
    if (eq < 0)
        return section;
    return section.mid(eq + 1);
}

quint16 LinkDatagram::getStrBuffSize(const QString &text)
{
    return static_cast<quint16>(text.toUtf8().size() & 0xFFFF);
}
