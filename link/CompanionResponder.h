#pragma once

#include "link/LinkDatagram.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>

// The companion's end of the link, shared by the companion service and the trial peer: it keeps
// each sender's factors A and P, reads requests and builds the answers. What a request means
// (who gets in, which octets are owed) is the caller's business.
class CompanionResponder final
{
public:
    enum class Outcome {
        Link, // a link request: answer it with link()
        Request, // a login, logout or traffic query carrying the sender's current P
        BadHeader, // too short, wrong magic or version
        NoText, // no readable payload
        BadLink, // a link request with a random field or without "A="
        ZeroA, // a link request with A=0, which no client draws
        UnknownType,
        WrongRandom // an actual request without the P of the sender's latest link
    };

    struct Reading {
        Outcome outcome = Outcome::BadHeader;
        LinkDatagram::Header header;
        QString text;
        quint16 a = 0; // the sender's A: the random field of every answer to it
        quint16 expectedP = 0; // for WrongRandom: the P that was due (0: none)
        QHash<QString, QString> values; // the first value of each key
        bool hasToken = false;
        QString token;
    };

    // Senders are kept by "address:port"; beyond this many the oldest are forgotten, so a flood
    // of link requests from made-up ports cannot grow the table without end.
    static constexpr int kMaxEndpoints = 4096;

    static QString endpointKey(const QString &address, quint16 port);

    // The header alone, for callers that act on the type before the payload is read; no value
    // for a datagram that is too short or not of this link (magic, version).
    static std::optional<LinkDatagram::Header> linkHeader(const QByteArray &datagram);

    Reading read(const QByteArray &datagram, const QString &endpoint) const;
    Reading read(const QByteArray &datagram, const LinkDatagram::Header &header, const QString &endpoint) const;

    // Records a link: the sender's A and the P sent back (its low 16 bits; 0 accepts no request).
    void link(const QString &endpoint, quint16 a, quint16 p);
    // Ends the sender's link, so its P serves no further request.
    void forget(const QString &endpoint);

    // A fresh P: random and never 0.
    static quint16 freshP();

    // The answers' plain texts, for a peer that spoils them on purpose.
    static QString authText(qint32 res);
    static QString octsText(qint64 up, qint64 down);

    static QByteArray ackLink(quint16 a, const QString &pText);
    static QByteArray ackAuth(quint16 a, qint32 res);
    static QByteArray ackOcts(quint16 a, qint64 up, qint64 down);

    // Values come from the network: control characters are kept off terminals and logs.
    static QString printable(const QString &text);
    // The request's sections for a log line, with the token shown only by its length.
    static QStringList shownSections(const QString &text);

private:
    struct Endpoint {
        quint16 a = 0;
        quint16 p = 0;
    };

    QHash<QString, Endpoint> m_endpoints;
    std::deque<QString> m_order; // keys by first link, oldest first
};
