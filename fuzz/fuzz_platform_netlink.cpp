// The readers of the kernel's rtnetlink answers: a route dump, an address dump and a route get
// answer. The first byte picks the reader, the rest is the datagram. Any bytes are read without a
// crash or a read outside them; what comes out is within its range.
#include "fuzz/FuzzSupport.h"
#include "platform/core/KernelNetwork.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstdint>

namespace {

constexpr quint32 kSequence = 1;
constexpr quint32 kPort = 0;
constexpr int kInterface = 3;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArrayView part(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: {
        std::optional<quint32> gateway;
        const KernelNetwork::DumpPart result
            = KernelNetwork::readRouteDump(part, kSequence, kPort, kInterface, &gateway);
        FUZZ_REQUIRE(result == KernelNetwork::DumpPart::More || result == KernelNetwork::DumpPart::Done
            || result == KernelNetwork::DumpPart::Failed);
        // A gateway needs at least one route message with its attributes.
        FUZZ_REQUIRE(!gateway || part.size() >= qsizetype(NLMSG_LENGTH(sizeof(rtmsg)) + 2 * RTA_LENGTH(4)));
        break;
    }
    case 1: {
        QList<KernelNetwork::Ipv4Address> addresses;
        KernelNetwork::readAddressDump(part, kSequence, kPort, kInterface, &addresses);
        FUZZ_REQUIRE(addresses.size() <= part.size() / qsizetype(NLMSG_LENGTH(sizeof(ifaddrmsg)) + RTA_LENGTH(4)));
        for (const KernelNetwork::Ipv4Address &a : addresses) {
            FUZZ_REQUIRE(a.prefixLength >= 0 && a.prefixLength <= 32);
            FUZZ_REQUIRE(a.address.protocol() == QAbstractSocket::IPv4Protocol);
            FUZZ_REQUIRE(a.broadcast.isNull() || a.broadcast.protocol() == QAbstractSocket::IPv4Protocol);
            bool ok = false;
            const quint32 mask = a.netmask().toIPv4Address(&ok);
            FUZZ_REQUIRE(ok && (mask == 0 || (~mask & (~mask + 1)) == 0)); // contiguous ones
        }
        break;
    }
    default:
        FUZZ_REQUIRE(KernelNetwork::outgoingIndexIn(part) >= 0);
        break;
    }
    return 0;
}
