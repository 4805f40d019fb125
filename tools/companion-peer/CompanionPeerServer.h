#pragma once

#include "link/CompanionResponder.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>

class QUdpSocket;

// The companion end of the link: answers link, login and traffic requests like the PC program,
// with switches that make it misbehave on purpose.
class CompanionPeerServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompanionPeerServer)

public:
    enum class Malformed {
        None,
        Short,
        BadMagic,
        BadVersion,
        BadRandom,
        OverlongLength,
        BadBase64,
        BadPadding,
        BadUtf8,
        HugeNumbers,
        UnknownType,
        ZeroP
    };

    struct Options {
        QHostAddress address = QHostAddress::LocalHost;
        quint16 port = 3000;
        qint32 res = 1;
        QString requiredToken;
        bool requireToken = false;
        qint64 upRate = 0;
        qint64 downRate = 0;
        bool fixedOcts = false;
        qint64 fixedUp = 0;
        qint64 fixedDown = 0;
        QString pText; // fixed P value as sent; empty: a fresh random one per link
        QSet<quint16> drop;
        int delayMs = 0;
        Malformed malformed = Malformed::None;
        QSet<quint16> malformedOn; // answer types to spoil; empty: all
        bool quiet = false;
        bool showText = false; // log the request text whole instead of split at "&"
        int stopAfterPolls = -1; // after this many traffic answers, answer nothing at all; -1: never
        int endSessionAfterPolls = -1; // after this many traffic answers to a device, forget its login; -1: never
    };

    explicit CompanionPeerServer(const Options &options, QObject *parent = nullptr);
    ~CompanionPeerServer() override;

    bool start(QString *error);
    QHostAddress address() const;
    quint16 port() const;

    static bool parseMalformed(const QString &name, Malformed *mode);

private:
    struct Device {
        QString id;
        QString ip;
        QString name;
        QElapsedTimer since;
        qint64 upSent = 0;
        qint64 downSent = 0;
        int polls = 0;
    };

    void readPending();
    void handle(const QByteArray &data, const QHostAddress &from, quint16 fromPort);
    void answer(const QHostAddress &to, quint16 toPort, quint16 random, quint16 type, const QString &plain);
    QByteArray answerDatagram(quint16 random, quint16 type, const QString &plain) const;
    void log(const QString &line) const;

    Options m_options;
    QUdpSocket *m_socket = nullptr;
    CompanionResponder m_responder;
    QHash<QString, Device> m_devices; // logged-in devices by ID
    QHash<QString, QString> m_deviceByAddress; // sender address -> ID
    int m_pollsAnswered = 0;
};
