#pragma once

#include <QAbstractHttpServer>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QTcpSocket;

// The portal and update services on one port: online query, login, logoff, device check, update
// check and crash-log upload, with switches for the failures the app must survive. It also serves
// small web pages for the views the app shows: a banner, a carrier page and search results.
class PortalPeerServer final : public QAbstractHttpServer
{
    Q_OBJECT

public:
    struct Options {
        QHash<QString, QString> accounts; // account -> password
        int needUpdate = 0;
        QString updateContent;
        QString updateUrl;
        QString uploadDir;
        int delayMs = 0;
        QHash<QString, int> slow; // path -> wait before its answer, instead of delayMs
        QSet<QString> status500;
        QSet<QString> malformed;
        QSet<QString> huge;
        QSet<QString> empty;
        QSet<QString> hang;
        QSet<QString> reset;
        QSet<QString> trickle; // headers, then one body byte every trickleMs
        int trickleMs = 2000;
        QSet<QString> endlessBody; // a chunked body sent as fast as it is taken, never ending
        int chunkBytes = 64 * 1024; // the size of each of its chunks
        QSet<QString> html; // a captive sign-in page (HTML, status 200) instead of the XML answer
        QSet<QString> laughs; // XML whose entities expand without end ("billion laughs")
        QHash<QString, int> pad; // path -> bytes of padding in its well-formed answers
        QSet<QString> endlessHeaders; // header lines sent as fast as they are taken, never ending
        QSet<QString> notHttp; // an answer that is not HTTP, then the connection closed
        QHash<QString, QString> redirect; // path -> Location of a 307 answer
        QHash<QString, QString> codes; // path -> forced ResponseCode of its well-formed answers
        QMap<QString, QSet<QString>> omit; // path -> answer elements left out
        QByteArray loginKey;
    };

    explicit PortalPeerServer(Options options, QObject *parent = nullptr);

    void setPort(quint16 port) { m_port = port; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Answer {
        int status = 200;
        QByteArray contentType = "text/xml; charset=utf-8";
        QByteArray body;
    };
    struct Session {
        QString userIp;
        QString acName;
        QString account;
        bool online = false;
    };

    Answer answerFor(const QString &path, const QMap<QString, QByteArray> &fields, bool multipart,
        const QHttpServerRequest &request);
    Answer xml(const QString &path, const QList<QPair<QString, QString>> &elements) const;
    Answer login(const QString &path, const QMap<QString, QByteArray> &fields);
    Answer logoff(const QString &path, const QMap<QString, QByteArray> &fields);
    Answer upload(const QString &path, const QMap<QString, QByteArray> &parts);
    // The web pages the app shows or opens: banner, carrier page, search results and their logo.
    static std::optional<Answer> page(const QString &path, const QMap<QString, QByteArray> &query);
    QString selfUrl(const QString &path) const;
    static void writeRaw(QTcpSocket *socket, const Answer &answer);
    // Keeps writing what next() makes whenever the socket has taken what was written before.
    static void pump(QTcpSocket *socket, std::function<QByteArray()> next);

    Options m_options;
    quint16 m_port = 0;
    QHash<QString, Session> m_sessions; // uuid -> session
    int m_uploads = 0;
};
