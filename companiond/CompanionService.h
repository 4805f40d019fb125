#pragma once

#include "companiond/CompanionGate.h"
#include "companiond/CompanionState.h"
#include "link/CompanionResponder.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;
class QUdpSocket;

// kelvara-companion's work: answers the companion link on the hotspot, lets in the devices that
// log in (through the gate) and tells each one the octets it moved since its previous answer.
class CompanionService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompanionService)

public:
    // The hardware address the PC's neighbour table holds for an IPv4 address; empty when none.
    using NeighbourLookup = std::function<QString(const QString &ip)>;

    struct Options {
        QHostAddress address;
        quint16 port = 3000;
        QString token; // the token shown now
        QString stateFolder;
        bool open = false; // every login that is not barred is let in, and nothing remembered (trials)
        int idleTimeoutMs = 30000; // a device that has not polled for this long is put out
        int tickMs = 1000; // how often the counters are read and idle devices looked for
    };

    // RES of a login answer.
    enum LoginResult : qint32 { Accepted = 1, Refused = 2, Barred = 3 };

    // gate: none for a service that only speaks the protocol (--no-gate).
    CompanionService(
        const Options &options, CompanionGate *gate, NeighbourLookup neighbours, QObject *parent = nullptr);
    ~CompanionService() override;

    // Opens the gate and starts listening; false with *error set.
    bool start(QString *error);
    // Closes the gate: every device is put out and the gate's rules are gone.
    void stop();

    QHostAddress address() const;
    quint16 port() const;
    int deviceCount() const { return int(m_devices.size()); }

    // Every datagram the socket receives goes here (public for the fuzz target).
    void handleDatagram(const QByteArray &data, const QHostAddress &from, quint16 fromPort);

signals:
    // One line per event, for the service's output.
    void logLine(const QString &line);

private:
    struct Device {
        QString id;
        QString ip;
        QString mac;
        QElapsedTimer lastSeen;
        CompanionGate::Octets counted; // the latest read of the gate's counters
        CompanionGate::Octets answered; // what previous answers covered
    };

    void readPending();
    qint32 login(const CompanionResponder::Reading &r, const QString &ip, QString *note);
    void logout(const CompanionResponder::Reading &r, const QString &ip);
    void octets(const CompanionResponder::Reading &r, const QString &ip, quint16 fromPort, const QHostAddress &from);
    void tick();
    void putOut(const QString &id, const QString &why);
    void send(const QByteArray &datagram, const QHostAddress &to, quint16 port);

    Options m_options;
    CompanionGate *m_gate = nullptr;
    NeighbourLookup m_neighbours;
    CompanionResponder m_responder;
    CompanionState m_state;
    QUdpSocket *m_socket = nullptr;
    QTimer *m_tick = nullptr;
    QHash<QString, Device> m_devices; // by ID
    QHash<QString, QString> m_idByIp;
    bool m_started = false;
};
