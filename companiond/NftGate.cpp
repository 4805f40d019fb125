/*
 * Lets chosen pairs of hardware and IPv4 address through the PC's forwarding by handing scripts to
 * an nft child process, and counts their bytes per direction. open() comes first, since admit()
 * adds to the sets it creates. m_elements remembers what was admitted; read() compares it with the
 * kernel's listing, adds the counts of replaced elements and renews those close to expiring. It
 * has to be called more often than every half safety time-out, or elements can lapse between
 * reads. Each nft run blocks the caller.
 */
#include "companiond/NftGate.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

constexpr int kRunTimeoutMs = 10000;

} // namespace

// Without a program in the options, looks on PATH and then in the sbin folders, which an ordinary
// user's PATH often lacks. If both fail, m_program stays empty and run() reports it.
NftGate::NftGate(const Options &options)
    : m_options(options)
    , m_program(options.program)
{
    if (m_program.isEmpty())
        m_program = QStandardPaths::findExecutable(QStringLiteral("nft"));
    if (m_program.isEmpty())
        m_program = QStandardPaths::findExecutable(
            QStringLiteral("nft"), { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin") });
}

// Names go into nft's language inside quotes: the kernel's own limits (15 bytes, no "/" or space)
// and nothing that could end the quoted text.
bool NftGate::validInterfaceName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_.@:+-]{1,15}$"));
    return re.match(name).hasMatch();
}

// Lower case only: read() looks a pair up by the text nft prints, which is lower case, so an
// upper-case address would be admitted and then never found.
bool NftGate::validMac(const QString &mac)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{2}(:[0-9a-f]{2}){5}$"));
    return re.match(mac).hasMatch();
}

QStringList NftGate::listArguments(const QString &table)
{
    return { QStringLiteral("-j"), QStringLiteral("list"), QStringLiteral("table"), QStringLiteral("inet"), table };
}

// Blocks until nft has exited or a time-out passes. error must point to a string; output may be
// null when the caller has no use for it.
bool NftGate::run(const QStringList &arguments, const QByteArray &input, QByteArray *output, QString *error) const
{
    if (m_program.isEmpty()) {
        *error = QStringLiteral("the nft program is not installed");
        return false;
    }
    QProcess process;
    process.start(m_program, arguments);
    if (!process.waitForStarted(kRunTimeoutMs)) {
        *error = QStringLiteral("cannot run %1: %2").arg(m_program, process.errorString());
        return false;
    }
    process.write(input);
    // nft reading its script from "-" waits for the end of the input; without this it would sit
    // there until the time-out.
    process.closeWriteChannel();
    if (!process.waitForFinished(kRunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        *error = QStringLiteral("%1 did not finish").arg(m_program);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("nft: %1").arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// One -f run is one kernel transaction: a script that fails on its last line leaves none of its
// earlier lines in force.
bool NftGate::apply(const QString &script, QString *error) const
{
    return run({ QStringLiteral("-f"), QStringLiteral("-") }, script.toUtf8(), nullptr, error);
}

bool NftGate::open(QString *error)
{
    if (!validInterfaceName(m_options.hotspotInterface) || !validInterfaceName(m_options.uplinkInterface)) {
        *error = QStringLiteral("not an interface name");
        return false;
    }
    const QString t = m_options.table;
    const QString hs = m_options.hotspotInterface;
    const QString up = m_options.uplinkInterface;
    const QString timeout = QString::number(m_options.safetyTimeoutSeconds);
    // One transaction: a table left by a service that was killed is replaced, never merged. The
    // chain only drops, so an accept here does not override another table's drop, and what the
    // PC's own rules (NetworkManager's shared mode, masquerade) do stays as it was.
    const QString script
        = QStringLiteral("add table inet %1\n"
                         "delete table inet %1\n"
                         "table inet %1 {\n"
                         "  set up { type ether_addr . ipv4_addr; flags timeout; counter; timeout %4s; }\n"
                         "  set down { type ipv4_addr; flags timeout; counter; timeout %4s; }\n"
                         "  chain forward {\n"
                         "    type filter hook forward priority filter - 10; policy accept;\n"
                         "    iifname \"%2\" oifname \"%3\" ether saddr . ip saddr @up accept\n"
                         "    iifname \"%2\" drop\n"
                         "    iifname \"%3\" oifname \"%2\" ip daddr @down accept\n"
                         "    oifname \"%2\" drop\n"
                         "  }\n"
                         "}\n")
              .arg(t, hs, up, timeout);
    // The new sets start empty, and a record kept from before would look like a missing element
    // that read() puts back.
    m_elements.clear();
    return apply(script, error);
}

bool NftGate::close(QString *error)
{
    m_elements.clear();
    return apply(QStringLiteral("add table inet %1\ndelete table inet %1\n").arg(m_options.table), error);
}

// Adding an element first makes its deletion succeed whether or not the kernel still had it.
QString NftGate::removeScript(const QString &mac, const QString &ip) const
{
    const QString t = m_options.table;
    return QStringLiteral("add element inet %1 up { %2 . %3 }\n"
                          "delete element inet %1 up { %2 . %3 }\n"
                          "add element inet %1 down { %3 }\n"
                          "delete element inet %1 down { %3 }\n")
        .arg(t, mac, ip);
}

// Goes through removeScript() so that the elements are new ones, with a full time-out and counters
// at zero, even if the kernel still held the pair.
QString NftGate::addScript(const QString &mac, const QString &ip) const
{
    return removeScript(mac, ip)
        + QStringLiteral("add element inet %1 up { %2 . %3 }\nadd element inet %1 down { %3 }\n")
              .arg(m_options.table, mac, ip);
}

bool NftGate::admit(const QString &mac, const QString &ip, QString *error)
{
    const QHostAddress address(ip);
    // The address must be in its canonical spelling, because the text is both the key of
    // m_elements and what read() looks for in nft's output. A short form such as "10.1" is
    // refused.
    if (!validMac(mac) || address.protocol() != QAbstractSocket::IPv4Protocol || address.toString() != ip) {
        *error = QStringLiteral("not a hardware and IPv4 address");
        return false;
    }
    QString script;
    // An address has one owner. If another device held it, that pair leaves in the same
    // transaction that admits the new one; otherwise both would stay in the up set.
    const auto old = m_elements.constFind(ip);
    if (old != m_elements.constEnd() && old->mac != mac)
        script += removeScript(old->mac, ip);
    script += addScript(mac, ip);
    if (!apply(script, error))
        return false;
    // Recorded only after nft succeeded, and with zero counts, so admitting a known pair again
    // starts its figures over.
    m_elements.insert(ip, Element { mac, {}, {} });
    return true;
}

bool NftGate::remove(const QString &mac, const QString &ip, QString *error)
{
    // A late call for a device whose address has since passed to another must not put the new one
    // out, so a mismatch counts as already done.
    const auto it = m_elements.constFind(ip);
    if (it == m_elements.constEnd() || it->mac != mac)
        return true;
    // Forgotten before nft runs: should that fail, read() no longer renews the elements and the
    // kernel lets them expire.
    m_elements.erase(it);
    return apply(removeScript(mac, ip), error);
}

std::optional<QHash<QString, CompanionGate::Octets>> NftGate::read(QString *error)
{
    QByteArray json;
    if (!run(listArguments(m_options.table), {}, &json, error))
        return std::nullopt;
    // -1 marks a value that nft did not give: without bytes the element counts as missing, without
    // expires it is not seen as expiring.
    struct Raw {
        qint64 bytes = -1;
        qint64 expires = -1;
    };
    QHash<QString, Raw> up; // "mac ip"
    QHash<QString, Raw> down; // ip
    const QJsonArray items = QJsonDocument::fromJson(json).object().value(QStringLiteral("nftables")).toArray();
    for (const QJsonValue &item : items) {
        const QJsonObject set = item.toObject().value(QStringLiteral("set")).toObject();
        const QString name = set.value(QStringLiteral("name")).toString();
        if (set.value(QStringLiteral("table")).toString() != m_options.table
            || (name != QLatin1String("up") && name != QLatin1String("down")))
            continue;
        for (const QJsonValue &e : set.value(QStringLiteral("elem")).toArray()) {
            const QJsonObject elem = e.toObject().value(QStringLiteral("elem")).toObject();
            const QJsonValue val = elem.value(QStringLiteral("val"));
            Raw raw;
            raw.bytes = elem.value(QStringLiteral("counter")).toObject().value(QStringLiteral("bytes")).toInteger(-1);
            raw.expires = elem.value(QStringLiteral("expires")).toInteger(-1);
            if (name == QLatin1String("up")) {
                const QJsonArray pair = val.toObject().value(QStringLiteral("concat")).toArray();
                if (pair.size() == 2)
                    up.insert(pair.at(0).toString() + u' ' + pair.at(1).toString(), raw);
            } else {
                down.insert(val.toString(), raw);
            }
        }
    }

    // An element near its kernel time-out, or already gone, is made again with its counts carried:
    // before Linux 6.12 adding an element again does not refresh its time-out.
    QString renewals;
    QHash<QString, Octets> out;
    for (auto it = m_elements.begin(); it != m_elements.end(); ++it) {
        const Raw u = up.value(it->mac + u' ' + it.key());
        const Raw d = down.value(it.key());
        const bool missing = u.bytes < 0 || d.bytes < 0;
        // The kernel counts only from when the element was made. With 1000 bytes carried and 200
        // in the element, last is 1200; a renewal then carries 1200 and the new element counts
        // from 0. If either direction is missing, last keeps the earlier figures for both.
        if (!missing)
            it->last = { it->carried.up + u.bytes, it->carried.down + d.bytes };
        out.insert(it.key(), it->last);
        // With a time-out of 600 seconds, an element is renewed once fewer than 300 are left.
        const qint64 renewBelow = m_options.safetyTimeoutSeconds / 2;
        const auto expiring = [renewBelow](const Raw &r) { return r.expires >= 0 && r.expires < renewBelow; };
        if (missing || expiring(u) || expiring(d)) {
            it->carried = it->last;
            renewals += addScript(it->mac, it.key());
        }
    }
    if (!renewals.isEmpty() && !apply(renewals, error))
        return std::nullopt;
    return out;
}
