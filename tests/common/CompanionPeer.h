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

    // Starts the peer with extra options and waits for its "listening" line.
    bool start(const QStringList &arguments = {}, QString *error = nullptr);
    void stop();

    quint16 port() const { return m_port; }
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
    quint16 m_port = 0;
};
