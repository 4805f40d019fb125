// The link client as a state machine: a fresh client per input, then a sequence of steps read from
// the input (requests, answers from a companion on a real loopback socket, raw datagrams, time-outs
// fired by hand). Checked: no crash; a time-out is reported only for what was awaited; a traffic
// answer counts once and only while its poll awaits it; a destroyed client reports nothing.

#include "fuzz/FuzzSupport.h"
#include "link/LinkDatagram.h"
#include "link/ZemiroClient.h"
#include "link/ZemiroClientDelegate.h"

#include <QCoreApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

// The companion's end: a plain socket on 127.0.0.1, read and written without the event loop.
int g_peer = -1;
quint16 g_peerPort = 0;

class Input
{
public:
    Input(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    { }
    bool atEnd() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    QByteArray bytes(size_t n)
    {
        n = n < m_size - m_at ? n : m_size - m_at;
        const QByteArray out(reinterpret_cast<const char *>(m_data + m_at), qsizetype(n));
        m_at += n;
        return out;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

struct Session final : ZemiroClientDelegate {
    ZemiroClient *client = nullptr;
    bool alive = true;
    bool awaitingOcts = false; // set before each datagram is handed over
    int octsUpdates = 0;

    void check() const { FUZZ_REQUIRE(alive); }
    void didLinked4Login() override { check(); }
    void didLinked4LoginWithToken() override { check(); }
    void didLinked4Logout() override { check(); }
    void didLinked4GetOcts() override { check(); }
    void didLogin(qint32) override { check(); }
    void didLogout() override { check(); }
    void didOctsUpdate(qint64, qint64) override
    {
        check();
        FUZZ_REQUIRE(awaitingOcts);
        awaitingOcts = false;
        ++octsUpdates;
    }
    void didTimeout(quint16 code) override
    {
        check();
        FUZZ_REQUIRE(code != ZemiroClient::TimeoutNone);
    }
};

// The last request the companion read: its header and text, and the client's A from a link.
struct Seen {
    quint16 a = 0;
    quint16 clientPort = 0;
};

void readRequests(Seen *seen)
{
    char buffer[65536];
    for (;;) {
        sockaddr_in from {};
        socklen_t length = sizeof from;
        const ssize_t n
            = ::recvfrom(g_peer, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &length);
        if (n < 0)
            return;
        const QByteArray datagram(buffer, qsizetype(n));
        seen->clientPort = ntohs(from.sin_port);
        const auto header = LinkDatagram::readHeader(datagram);
        if (!header || header->type != LinkDatagram::ReqLink)
            continue;
        const auto text = LinkDatagram::payloadText(datagram, *header);
        if (text && text->startsWith(QLatin1String("A=")))
            seen->a = quint16(text->mid(2).toUInt());
    }
}

void deliver(Session &session, const QByteArray &datagram)
{
    ZemiroClient *client = session.client;
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(client->localPort());
    session.awaitingOcts = client->tagTimeout() == ZemiroClient::TimeoutGetOcts;
    if (::sendto(g_peer, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to)
        < 0)
        return;
    // Loopback delivers at once: one pass of the event loop hands the datagram to the client.
    QCoreApplication::processEvents();
    session.awaitingOcts = false;
}

void fireTimeout(ZemiroClient *client)
{
    for (QTimer *timer : client->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!timer->isActive())
            continue;
        timer->stop();
        const quint16 awaited = client->tagTimeout();
        QMetaObject::invokeMethod(timer, "timeout");
        FUZZ_REQUIRE(awaited != ZemiroClient::TimeoutNone);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    g_peer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    FUZZ_REQUIRE(g_peer >= 0 && ::bind(g_peer, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    FUZZ_REQUIRE(::getsockname(g_peer, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    g_peerPort = ntohs(address.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input input(data, size);
    Session session;
    Seen seen;
    readRequests(&seen); // nothing of an earlier input is left for this one
    seen = {};
    auto *client
        = new ZemiroClient(QStringLiteral("fuzz&device"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), 2);
    session.client = client;
    client->setDelegate(&session);
    client->setHost(QStringLiteral("127.0.0.1"));
    client->setPort(g_peerPort);
    client->setIp(QStringLiteral("10.0.0.2"));
    // Time-outs fire only when a step fires them.
    client->setTimeoutInterval(3600);

    for (int steps = 0; !input.atEnd() && steps < 64; ++steps) {
        const uint8_t op = input.byte();
        switch (op % 12) {
        case 0:
            client->link4Login();
            break;
        case 1:
            client->link4LoginWithToken();
            break;
        case 2:
            client->link4Logout();
            break;
        case 3:
            client->link4GetOcts();
            break;
        case 4:
            client->sendLoginRequest();
            break;
        case 5:
            client->sendLoginWithTokenRequest(QString::fromUtf8(input.bytes(input.byte() % 16)));
            break;
        case 6:
            client->sendLogoutRequest();
            break;
        case 7:
            client->sendGetOcts();
            break;
        case 8:
            readRequests(&seen);
            break;
        case 9: {
            // An answer of the given type with the given text, under the A last read or another.
            const uint8_t type = input.byte();
            const uint8_t flags = input.byte();
            const QString text = QString::fromUtf8(input.bytes(input.byte()));
            readRequests(&seen);
            const quint16 random = (flags & 1) ? quint16(flags << 8 | input.byte()) : seen.a;
            const quint16 kinds[] = { LinkDatagram::AckLink, LinkDatagram::AckAuth, LinkDatagram::AckOcts, type };
            const QByteArray datagram = LinkDatagram::build(random, kinds[(flags >> 1) & 3], text);
            deliver(session, datagram);
            break;
        }
        case 10:
            fireTimeout(client);
            break;
        case 11:
            deliver(session, input.bytes(input.byte()));
            break;
        }
    }
    session.alive = false;
    delete client;
    // Nothing is reported once the client is gone.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return 0;
}
