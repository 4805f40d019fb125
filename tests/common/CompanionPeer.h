#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs kelvara-companion-peer on 127.0.0.1 with an ephemeral port for a test.
class CompanionPeer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompanionPeer)

public:
    explicit CompanionPeer(QObject *parent = nullptr);
    ~CompanionPeer() override;

    // Starts the peer with extra options and waits for its "listening" line; false (with
    // errorString()) if it did not come up.
    bool start(const QStringList &arguments = {}, QString *error = nullptr);
    // start(), then this process's settings send the companion link to the peer, over the loopback
    // interface as the Wi-Fi. The caller resets the settings.
    bool startAsCompanion(const QStringList &arguments = {});
    void stop();
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    // Exchange lines printed so far (without the listening line).
    QStringList lines() const { return m_lines; }
    // True once a line holding every fragment has been printed.
    bool hasLine(const QStringList &fragments) const;
    int countLines(const QString &fragment) const;

private:
    void readOutput();

    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    QString m_error;
    quint16 m_port = 0;
};

#include "link/ZemiroClientDelegate.h"

// Records every companion link event as a short text ("linked4Login", "login 1", "octs 10 0",
// "logout", "timeout 2") in the order heard.
class LinkEventRecorder final : public QObject, public ZemiroClientDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LinkEventRecorder)

public:
    explicit LinkEventRecorder(QObject *parent = nullptr)
        : QObject(parent)
    { }

    QStringList events;

    void didLinked4Login() override { add(QStringLiteral("linked4Login")); }
    void didLinked4LoginWithToken() override { add(QStringLiteral("linked4LoginWithToken")); }
    void didLinked4Logout() override { add(QStringLiteral("linked4Logout")); }
    void didLinked4GetOcts() override { add(QStringLiteral("linked4GetOcts")); }
    void didLogin(qint32 result) override { add(QStringLiteral("login %1").arg(result)); }
    void didLogout() override { add(QStringLiteral("logout")); }
    void didOctsUpdate(qint64 upOcts, qint64 downOcts) override
    {
        add(QStringLiteral("octs %1 %2").arg(upOcts).arg(downOcts));
    }
    void didTimeout(quint16 code) override { add(QStringLiteral("timeout %1").arg(code)); }

signals:
    void heard(const QString &event);

private:
    void add(const QString &e)
    {
        events << e;
        emit heard(e);
    }
};
