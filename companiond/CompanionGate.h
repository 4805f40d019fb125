#pragma once

#include <QHash>
#include <QString>

#include <optional>

// Admission and counting on the PC: which hotspot devices may pass to the uplink, and the octets
// each one moved. A device is the pair of its hardware and IPv4 address; at most one pair per
// IPv4 address is admitted at a time.
class CompanionGate
{
public:
    struct Octets {
        qint64 up = 0;
        qint64 down = 0;
    };

    virtual ~CompanionGate() = default;

    // Makes the gate (and with it the rule that nobody else passes); false with *error set.
    virtual bool open(QString *error) = 0;
    // Removes the gate and every admission with it.
    virtual bool close(QString *error) = 0;
    virtual bool admit(const QString &mac, const QString &ip, QString *error) = 0;
    virtual bool remove(const QString &mac, const QString &ip, QString *error) = 0;
    // The octets of every admitted pair since its admission, by IPv4 address, in one read.
    virtual std::optional<QHash<QString, Octets>> read(QString *error) = 0;
};
