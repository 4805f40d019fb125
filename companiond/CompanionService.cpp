/*
 * Answers link requests arriving over UDP and keeps a table of logged-in devices in step with the
 * gate that lets them through. The socket's readiness leads through the responder's reading of
 * each datagram to a login, a logout or an octet count. A timer separately copies the gate's
 * counters into the table and puts out devices that stopped polling. The device table and its
 * index by address must change together: a login fills both, and putOut empties both for one
 * device. Octet answers use the counts of the latest timer read, not a fresh one.
 */
#include "companiond/CompanionService.h"

#include "companiond/CompanionGate.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

CompanionService::CompanionService(
    const Options &options, CompanionGate *gate, NeighbourLookup neighbours, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_gate(gate)
    , m_neighbours(std::move(neighbours))
    , m_state(options.stateFolder)
    , m_socket(new QUdpSocket(this))
    , m_tick(new QTimer(this))
{
    // Both signals arrive through this object's event loop, so their handlers run one after the
    // other and the tables need no lock.
    connect(m_socket, &QUdpSocket::readyRead, this, &CompanionService::readPending);
    connect(m_tick, &QTimer::timeout, this, &CompanionService::tick);
}

CompanionService::~CompanionService()
{
    stop();
}

bool CompanionService::start(QString *error)
{
    // The gate opens before the socket is bound, so no login can arrive while there is nothing to
    // admit it to.
    if (m_gate && !m_gate->open(error))
        return false;
    if (!m_socket->bind(m_options.address, m_options.port)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(m_options.address.toString())
                     .arg(m_options.port)
                     .arg(m_socket->errorString());
        // *error already holds the bind failure, so closing the gate again reports into a separate
        // string.
        QString ignored;
        if (m_gate)
            m_gate->close(&ignored);
        return false;
    }
    m_started = true;
    m_tick->start(m_options.tickMs);
    return true;
}

void CompanionService::stop()
{
    // The destructor calls this too; the flag makes a second stop, or one after a failed start, do
    // nothing.
    if (!m_started)
        return;
    m_started = false;
    m_tick->stop();
    m_socket->close();
    // The tables are emptied without putOut, since closing the gate removes the admissions all at
    // once.
    m_devices.clear();
    m_idByIp.clear();
    QString error;
    if (m_gate && !m_gate->close(&error))
        emit logLine(QStringLiteral("cannot remove the gate: %1").arg(error));
}

QHostAddress CompanionService::address() const
{
    return m_socket->localAddress();
}

quint16 CompanionService::port() const
{
    return m_socket->localPort();
}

void CompanionService::readPending()
{
    // One readyRead can stand for several waiting datagrams, so the queue is drained.
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_socket->receiveDatagram();
        if (!d.isValid())
            break;
        handleDatagram(d.data(), d.senderAddress(), static_cast<quint16>(d.senderPort()));
    }
}

void CompanionService::send(const QByteArray &datagram, const QHostAddress &to, quint16 port)
{
    if (!datagram.isEmpty())
        m_socket->writeDatagram(datagram, to, port);
}

void CompanionService::handleDatagram(const QByteArray &data, const QHostAddress &from, quint16 fromPort)
{
    bool v4 = false;
    const QHostAddress sender(from.toIPv4Address(&v4));
    if (!v4)
        return;
    const QString ip = sender.toString();
    const QString key = CompanionResponder::endpointKey(ip, fromPort);
    const CompanionResponder::Reading r = m_responder.read(data, key);
    if (r.outcome == CompanionResponder::Outcome::Link) {
        // The fresh P is stored under the sender's address and port before it goes out, so the
        // request that follows can be checked against it.
        const quint16 p = CompanionResponder::freshP();
        m_responder.link(key, r.a, p);
        send(CompanionResponder::ackLink(r.a, QString::number(p)), sender, fromPort);
        return;
    }
    // A P serves one request, as the client links before each one, and a wrong one ends the link:
    // a sender that cannot see the answers gets one guess per link.
    if (r.outcome == CompanionResponder::Outcome::WrongRandom || r.outcome == CompanionResponder::Outcome::Request)
        m_responder.forget(key);
    // Anything else (floods, forgeries, damage) goes unanswered.
    if (r.outcome != CompanionResponder::Outcome::Request)
        return;
    switch (r.header.type) {
    case LinkDatagram::ReqLogin: {
        QString note;
        const qint32 res = login(r, ip, &note);
        emit logLine(QStringLiteral("login %1 (%2) from %3 -> RES=%4%5")
                         .arg(CompanionResponder::printable(r.values.value(QStringLiteral("ID"))),
                             CompanionResponder::printable(r.values.value(QStringLiteral("DEV_NAME"))), ip,
                             QString::number(res), note.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(note)));
        send(CompanionResponder::ackAuth(r.a, res), sender, fromPort);
        break;
    }
    case LinkDatagram::ReqLogout:
        logout(r, ip);
        break;
    case LinkDatagram::ReqOcts:
        octets(r, ip, fromPort, sender);
        break;
    default:
        break;
    }
}

// The checks run from ID to bar to permission to hardware address, and apart from putting out a
// barred ID, the tables stay untouched until they have passed. The note explains refusals and
// acceptances alike for the log.
qint32 CompanionService::login(const CompanionResponder::Reading &r, const QString &ip, QString *note)
{
    const QString id = r.values.value(QStringLiteral("ID"));
    if (id.isEmpty()) {
        *note = QStringLiteral("no ID");
        return Refused;
    }
    QString error;
    // Read at every login, so IDs barred while the service runs count at once.
    if (!m_state.load(&error)) {
        *note = error;
        // Without a readable state nobody can be told apart from a barred device, so even a
        // correct token or open mode is refused.
        return Refused;
    }
    if (m_state.isBarred(id)) {
        // The bar list is consulted at login, so a device barred while logged in loses its
        // admission here.
        putOut(id, QStringLiteral("barred"));
        *note = QStringLiteral("barred");
        return Barred;
    }
    // An empty configured token matches nothing, so a request carrying an empty one gains no entry
    // by it.
    const bool withToken = r.hasToken && !m_options.token.isEmpty() && r.token == m_options.token;
    const bool remembered = m_state.isRemembered(id);
    if (!m_options.open && !withToken && !remembered) {
        *note = r.hasToken ? QStringLiteral("wrong token") : QStringLiteral("not known");
        return Refused;
    }

    QString mac;
    if (m_gate) {
        // With a gate, a missing lookup counts as an unknown address and refuses the login;
        // without a gate the address stays empty.
        mac = m_neighbours ? m_neighbours(ip) : QString();
        if (mac.isEmpty()) {
            *note = QStringLiteral("no hardware address for %1").arg(ip);
            return Refused;
        }
    }
    // One pair per ID and one per address: the newest login holds them.
    const auto same = m_devices.constFind(id);
    // False when the same ID returns from the same address pair, which keeps its admission and
    // counts. It is worked out before putOut, which erases the entry that the iterator points to.
    const bool readmit = same == m_devices.constEnd() || same->ip != ip || same->mac != mac;
    if (same != m_devices.constEnd() && readmit)
        putOut(id, QStringLiteral("logged in again from %1").arg(ip));
    const QString holder = m_idByIp.value(ip);
    if (!holder.isEmpty() && holder != id)
        putOut(holder, QStringLiteral("its address %1 logged in as another device").arg(ip));
    if (m_gate && readmit && !m_gate->admit(mac, ip, &error)) {
        *note = error;
        return Refused;
    }
    // A failed save does not undo this login, but the next load clears the sets, so the device
    // will need the token again.
    if (withToken && !remembered && !m_options.open) {
        m_state.remember(id);
        if (!m_state.save(&error))
            emit logLine(QStringLiteral("cannot remember %1: %2").arg(CompanionResponder::printable(id), error));
    }
    Device &d = m_devices[id];
    // The gate counts from admission, so a new admission starts both totals at zero. A repeated
    // login keeps them, and octets already answered are not reported twice.
    if (readmit)
        d = Device {};
    d.id = id;
    d.ip = ip;
    d.mac = mac;
    d.lastSeen.start();
    m_idByIp.insert(ip, id);
    *note = m_options.open ? QStringLiteral("open")
        : withToken        ? QStringLiteral("token")
                           : QStringLiteral("remembered");
    if (!mac.isEmpty())
        *note += u' ' + mac;
    return Accepted;
}

void CompanionService::logout(const CompanionResponder::Reading &r, const QString &ip)
{
    const QString id = r.values.value(QStringLiteral("ID"));
    const auto it = m_devices.constFind(id);
    // Only the device itself logs out; another one naming its ID is not heard.
    if (it == m_devices.constEnd() || it->ip != ip)
        return;
    putOut(id, QStringLiteral("logged out"));
}

void CompanionService::octets(
    const CompanionResponder::Reading &r, const QString &ip, quint16 fromPort, const QHostAddress &from)
{
    // An address nobody holds yields an empty ID, which login never stores, so the request goes
    // unanswered.
    const auto it = m_devices.find(m_idByIp.value(ip));
    if (it == m_devices.end())
        return;
    it->lastSeen.start();
    // With 5000 octets counted and 3000 answered, this reports 2000; another poll before the next
    // counter read reports 0.
    const qint64 up = it->counted.up - it->answered.up;
    const qint64 down = it->counted.down - it->answered.down;
    it->answered = it->counted;
    send(CompanionResponder::ackOcts(r.a, up, down), from, fromPort);
}

void CompanionService::tick()
{
    if (m_gate && !m_devices.isEmpty()) {
        QString error;
        const auto counts = m_gate->read(&error);
        // A failed read leaves the previous counts standing, and the idle check below still runs.
        if (!counts) {
            emit logLine(QStringLiteral("cannot read the counters: %1").arg(error));
        } else {
            for (Device &d : m_devices) {
                const auto c = counts->constFind(d.ip);
                if (c != counts->constEnd())
                    d.counted = *c;
            }
        }
    }
    // IDs are collected first because putOut erases from the table, which must not happen while
    // looping over it.
    QStringList idle;
    for (const Device &d : std::as_const(m_devices)) {
        // With a 30000 ms limit and a 1000 ms tick, a silent device leaves roughly 30 to 31
        // seconds after its last poll or login.
        if (d.lastSeen.elapsed() >= m_options.idleTimeoutMs)
            idle << d.id;
    }
    for (const QString &id : idle)
        putOut(id, QStringLiteral("no poll for %1 s").arg(m_options.idleTimeoutMs / 1000.0));
}

// An unknown ID is ignored, so callers need not check first. A gate failure is logged, and the
// device leaves the tables all the same.
void CompanionService::putOut(const QString &id, const QString &why)
{
    const auto it = m_devices.constFind(id);
    if (it == m_devices.constEnd())
        return;
    QString error;
    if (m_gate && !m_gate->remove(it->mac, it->ip, &error))
        emit logLine(QStringLiteral("cannot put out %1: %2").arg(it->ip, error));
    emit logLine(QStringLiteral("out %1 (%2): %3").arg(CompanionResponder::printable(id), it->ip, why));
    // The index entry goes first, because its key is read through the iterator that the erase
    // invalidates.
    m_idByIp.remove(it->ip);
    m_devices.erase(it);
}
