#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

// Runs kelvara-portal-peer on 127.0.0.1 for one test: starts it with the given options, waits for
// its "listening" line and collects its request log (one line per request).
class PortalPeer final
{
public:
    PortalPeer() = default;
    ~PortalPeer();
    PortalPeer(const PortalPeer &) = delete;
    PortalPeer &operator=(const PortalPeer &) = delete;

    // Starts on an ephemeral port; false (with errorString()) if it did not come up.
    bool start(const QStringList &arguments = {});
    void stop();
    bool isRunning() const;

    quint16 port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    QUrl url(const QString &path = QString()) const;
    QString errorString() const { return m_error; }

    // Points the portal and the update service settings at this peer.
    bool configureApp() const;

    // Request lines seen so far ("POST /showlogin.do form acname=... ;; user-agent=...").
    QStringList requests();
    // Waits (processing events) until at least count request lines have arrived.
    bool waitForRequests(int count, int timeoutMs = 10000);
    void clearRequests();

    // The form or part fields of a request line, and its logged headers.
    static QMap<QString, QString> fields(const QString &line);
    static QMap<QString, QString> headers(const QString &line);
    // "POST /login.do"
    static QString target(const QString &line);

    static QString executable();

private:
    void readOutput();

    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_pending;
    QStringList m_lines;
    QString m_error;
};
