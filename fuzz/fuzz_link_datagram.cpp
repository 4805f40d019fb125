// The datagram-received paths of both ends of the link. The first byte picks the state the client
// is put in and how the rest is used: as a raw datagram, as a raw datagram carrying the client's
// current A, or as the plain payload text of an answer with a correct header (so the text readers
// are reached past the cipher). The same datagram then goes to the companion service, whose gate
// must admit nobody unless the input carried the service's token.

#include "companiond/CompanionGate.h"
#include "companiond/CompanionService.h"
#include "link/DESCrypt.h"
#include "link/LinkDatagram.h"
#include "link/ZemiroClient.h"
#include "link/ZemiroClientDelegate.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Follows each link answer with its request, as the companion screen does.
class FollowUp final : public ZemiroClientDelegate
{
public:
    ZemiroClient *client = nullptr;
    void didLinked4Login() override { client->sendLoginRequest(); }
    void didLinked4LoginWithToken() override { client->sendLoginWithTokenRequest(QStringLiteral("t&k")); }
    void didLinked4GetOcts() override { client->sendGetOcts(); }
    void didLinked4Logout() override { client->sendLogoutRequest(); }
};

const QByteArray kToken = "fuzz-token";
bool g_inputHasToken = false;

// Admission is the one thing a hostile datagram must never win without the token.
class WatchingGate final : public CompanionGate
{
public:
    bool open(QString *) override { return true; }
    bool close(QString *) override { return true; }
    bool admit(const QString &, const QString &, QString *) override
    {
        if (!g_inputHasToken)
            std::abort();
        return true;
    }
    bool remove(const QString &, const QString &, QString *) override { return true; }
    std::optional<QHash<QString, Octets>> read(QString *) override { return QHash<QString, Octets> {}; }
};

QCoreApplication *app = nullptr;
QTemporaryDir *stateDir = nullptr;
WatchingGate *gate = nullptr;
CompanionService *service = nullptr;
ZemiroClient *client = nullptr;
FollowUp *followUp = nullptr;

// The saturating readers must agree with the C library on ASCII text.
void checkNumberReaders(const uint8_t *data, size_t size)
{
    char text[64];
    size_t n = size < sizeof text - 1 ? size : sizeof text - 1;
    for (size_t i = 0; i < n; ++i)
        text[i] = data[i] == 0 || data[i] > 0x7f ? 'x' : static_cast<char>(data[i]);
    text[n] = '\0';
    errno = 0;
    const long long ref = std::strtoll(text, nullptr, 10);
    const QString q = QString::fromLatin1(text);
    if (LinkDatagram::readInt64(q) != ref)
        std::abort();
    const long long clamped = ref > std::numeric_limits<qint32>::max() ? std::numeric_limits<qint32>::max()
        : ref < std::numeric_limits<qint32>::min()                     ? std::numeric_limits<qint32>::min()
                                                                       : ref;
    if (LinkDatagram::readInt32(q) != clamped)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    app = new QCoreApplication(*argc, *argv);
    client = new ZemiroClient(QStringLiteral("fuzz&device"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), 2);
    followUp = new FollowUp;
    followUp->client = client;
    client->setDelegate(followUp);
    client->setHost(QStringLiteral("127.0.0.1"));
    client->setPort(0); // nothing leaves the process: sends to port 0 fail in the socket

    stateDir = new QTemporaryDir;
    gate = new WatchingGate;
    CompanionService::Options o;
    o.address = QHostAddress::LocalHost;
    o.port = 0;
    o.token = QString::fromLatin1(kToken);
    o.stateFolder = stateDir->path();
    service = new CompanionService(o, gate, [](const QString &) { return QStringLiteral("02:00:00:00:00:01"); });
    QString error;
    if (!service->start(&error))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    checkNumberReaders(data + 1, size - 1);

    switch (control & 0x07) {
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
        client->sendGetOcts();
        break;
    default:
        break;
    }

    QByteArray datagram;
    switch ((control >> 3) & 0x03) {
    case 0:
        datagram = rest;
        break;
    case 1:
        datagram = rest;
        if (datagram.size() >= 8) {
            datagram[6] = static_cast<char>(client->randomClient() >> 8);
            datagram[7] = static_cast<char>(client->randomClient() & 0xff);
        }
        break;
    default: {
        // Type from the next byte, the remainder as plain text.
        const quint16 type = rest.isEmpty() ? 2 : static_cast<quint16>(static_cast<uint8_t>(rest[0]) % 8);
        const QByteArray payload = DESCrypt::encryptBytes(rest.mid(1));
        LinkDatagram::Header h;
        h.magic = static_cast<quint32>(LinkDatagram::kMagic);
        h.version = LinkDatagram::kVersion;
        h.random = client->randomClient();
        h.type = type;
        h.length = static_cast<quint16>(payload.size());
        datagram = LinkDatagram::encode(h, payload);
        break;
    }
    }
    const QString from = (control & 0x20) ? QStringLiteral("::ffff:127.0.0.1") : QStringLiteral("127.0.0.1");
    // Another address, or the companion's address but another port.
    client->handleDatagram(datagram, (control & 0x40) ? QStringLiteral("127.0.0.2") : from,
        (control & 0x80) ? quint16(client->port() + 1) : client->port());
    // Answers go to the discard port on the loopback.
    g_inputHasToken = rest.contains(kToken);
    service->handleDatagram(datagram, QHostAddress(QStringLiteral("127.0.0.1")), 9);
    // Drain the socket's queued send outcomes so nothing piles up between inputs.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return 0;
}
