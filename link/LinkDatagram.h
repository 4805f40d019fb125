#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

// The companion link's datagram: a 12-byte big-endian header (magic "ZMWF", version 257, random
// field, message type, payload length) followed by the enciphered, Base64 payload text.
// Shared by the client and the companion peer.
class LinkDatagram final
{
public:
    static constexpr qint32 kMagic = 0x5A4D5746; // "ZMWF"
    static constexpr quint16 kVersion = 257;
    static constexpr int kHeaderSize = 12;
    static constexpr int kMaxPayload = 0xFFFF;

    enum Type : quint16 {
        ReqLink = 1,
        AckLink = 2,
        ReqLogin = 3,
        ReqLogout = 4,
        AckAuth = 5,
        AckOcts = 6,
        ReqOcts = 7
    };

    struct Header {
        quint32 magic = 0;
        quint16 version = 0;
        quint16 random = 0;
        quint16 type = 0;
        quint16 length = 0;
    };

    // The header and raw payload bytes as given, for peers that build odd datagrams on purpose.
    static QByteArray encode(const Header &header, const QByteArray &payload);
    // A well-formed datagram whose payload is the enciphered plain text. Empty when the enciphered
    // text does not fit the 16-bit length field (it would go out with a wrapped, wrong length).
    static QByteArray build(quint16 random, quint16 type, const QString &plainText);

    // No value when the datagram is shorter than the header.
    static std::optional<Header> readHeader(const QByteArray &datagram);
    // The payload bytes; no value when the length is 0 or the datagram is shorter than it claims.
    static std::optional<QByteArray> payloadBytes(const QByteArray &datagram, const Header &header);
    // The deciphered payload text; no value for anything that yields no usable text.
    static std::optional<QString> payloadText(const QByteArray &datagram, const Header &header);

    static QString typeName(quint16 type);
    // A number or a name ("reqLink", ...); 0 when neither.
    static quint16 typeFromName(const QString &name);

    // Decimal reads like strtol: leading white space, optional sign, digits up to the first
    // non-digit; no digits give 0; out-of-range values saturate.
    static qint32 readInt32(QStringView text);
    static qint64 readInt64(QStringView text);

    // The text after the section's first "="; the whole section without "="; empty when "=" ends it.
    static QString getValueFromSection(const QString &section);
    // UTF-8 byte count, cut to 16 bits.
    static quint16 getStrBuffSize(const QString &text);
};
