#pragma once

#include "companiond/CompanionGate.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QStringList>

// The gate as the nftables table "inet kelvara": a forward chain that lets hotspot traffic reach
// the uplink only from admitted pairs, and two sets whose elements carry counters, one per
// direction (one set would add both directions together).
//
// It drives the nft program (JSON output for reads) rather than linking a library: libnftables is
// GPL-2.0-only and cannot share a binary with OpenSSL 3 (Apache-2.0), which the core library
// links; libnftnl + libmnl would do licence-wise, but need the netlink messages built by hand for
// what nft's language says in a few lines. One nft run per change and one per tick for all devices
// cost a few milliseconds each, far below what a user of the hotspot could notice.
class NftGate final : public CompanionGate
{
public:
    struct Options {
        QString hotspotInterface;
        QString uplinkInterface;
        QString table = QStringLiteral("kelvara");
        // The kernel's own element time-out, a safety net for a service that died without closing
        // the gate; the service removes idle devices itself long before.
        int safetyTimeoutSeconds = 600;
        QString program; // the nft program; empty: found on PATH or in /usr/sbin
    };

    explicit NftGate(const Options &options);

    static bool validInterfaceName(const QString &name);
    static bool validMac(const QString &mac);

    bool open(QString *error) override;
    bool close(QString *error) override;
    bool admit(const QString &mac, const QString &ip, QString *error) override;
    bool remove(const QString &mac, const QString &ip, QString *error) override;
    std::optional<QHash<QString, Octets>> read(QString *error) override;

    // The table as nft lists it in JSON, for a bare read to compare with.
    static QStringList listArguments(const QString &table);
    QString program() const { return m_program; }

private:
    struct Element {
        QString mac;
        Octets carried; // counted by elements this one replaced
        Octets last; // the latest read, carried included
    };

    bool run(const QStringList &arguments, const QByteArray &input, QByteArray *output, QString *error) const;
    bool apply(const QString &script, QString *error) const;
    QString addScript(const QString &mac, const QString &ip) const;
    QString removeScript(const QString &mac, const QString &ip) const;

    Options m_options;
    QString m_program;
    QHash<QString, Element> m_elements; // by IPv4 address
};
