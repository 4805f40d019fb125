// The readers of the kernel's rtnetlink answers: any bytes, as a route-get answer or as one part of
// a route or address dump, give an interface index, a dump state, a gateway or none and a list of
// addresses, never a crash or a read past the bytes; the same bytes read again, or from an address
// that is not aligned, give the same answer.
#include "fuzz/FuzzSupport.h"
#include "platform/core/KernelNetwork.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 12)
        return 0;
    // Sequence number, port id and interface index of the dump, then the kernel's bytes.
    quint32 sequence = 0;
    quint32 port = 0;
    qint32 index = 0;
    std::memcpy(&sequence, data, 4);
    std::memcpy(&port, data + 4, 4);
    std::memcpy(&index, data + 8, 4);
    // Mostly the values the app uses, so the messages' own fields decide.
    if (!(sequence & 0x80000000u))
        sequence = 1;
    if (!(port & 0x80000000u))
        port &= 0xffff;
    const QByteArray answer(reinterpret_cast<const char *>(data + 12), qsizetype(size - 12));

    FUZZ_REQUIRE(KernelNetwork::outgoingIndexIn(answer) >= 0);

    std::optional<quint32> gateway;
    const KernelNetwork::DumpPart part = KernelNetwork::readRouteDump(answer, sequence, port, index, &gateway);
    FUZZ_REQUIRE(part == KernelNetwork::DumpPart::More || part == KernelNetwork::DumpPart::Done
        || part == KernelNetwork::DumpPart::Failed);
    // The same bytes again give the same answer.
    std::optional<quint32> again;
    FUZZ_REQUIRE(KernelNetwork::readRouteDump(answer, sequence, port, index, &again) == part && again == gateway);
    // Not aligned in memory: the reader copies what it needs.
    QByteArray shifted(1, '\0');
    shifted += answer;
    std::optional<quint32> unaligned;
    FUZZ_REQUIRE(KernelNetwork::readRouteDump(QByteArrayView(shifted).sliced(1), sequence, port, index, &unaligned) == part
        && unaligned == gateway);

    // An address dump: addresses only of the interface asked for, each a real IPv4 address.
    QList<KernelNetwork::Ipv4Address> addresses;
    const KernelNetwork::DumpPart listed = KernelNetwork::readAddressDump(answer, sequence, port, index, &addresses);
    FUZZ_REQUIRE(listed == KernelNetwork::DumpPart::More || listed == KernelNetwork::DumpPart::Done
        || listed == KernelNetwork::DumpPart::Failed);
    for (const KernelNetwork::Ipv4Address &address : addresses) {
        FUZZ_REQUIRE(address.address.protocol() == QAbstractSocket::IPv4Protocol);
        address.netmask();
    }
    return 0;
}
