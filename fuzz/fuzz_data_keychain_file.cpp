// The keychain's fallback file: any bytes give an item, no item or an error for a lookup, never a
// crash; an item written next to what the file held reads back, and the rest of the file stays.
#include "fuzz/FuzzSupport.h"
#include "platform/core/Keychain.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::startInSandbox(argc, argv);
    Keychain::setBackend(Keychain::Backend::File);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = Keychain::fallbackFilePath();
    FuzzSupport::putFile(path, FuzzSupport::bytesOf(data, size));

    const QString service = QStringLiteral("com.kelvara.app");
    const Keychain::ReadResult account = Keychain::read(service, QStringLiteral("account"));
    FUZZ_REQUIRE(account.status != Keychain::Status::Error);
    FUZZ_REQUIRE(account.status == Keychain::Status::Ok || account.data.isEmpty());
    // An item of the file's own making, if it has one.
    const QList<QByteArray> first = FuzzSupport::bytesOf(data, size).split('\n').value(0).split('\t');
    if (first.size() == 3) {
        const QString s = QString::fromUtf8(QByteArray::fromBase64(first[0]));
        const QString a = QString::fromUtf8(QByteArray::fromBase64(first[1]));
        Keychain::read(s, a);
    }
    const QByteArray secret("s\0cret\t\n", 8);
    FUZZ_REQUIRE(Keychain::write(service, QStringLiteral("fuzz"), secret));
    const Keychain::ReadResult back = Keychain::read(service, QStringLiteral("fuzz"));
    FUZZ_REQUIRE(back.status == Keychain::Status::Ok && back.data == secret);
    const Keychain::ReadResult again = Keychain::read(service, QStringLiteral("account"));
    FUZZ_REQUIRE(again.status == account.status && again.data == account.data);
    FUZZ_REQUIRE(Keychain::remove(service, QStringLiteral("fuzz")));
    FUZZ_REQUIRE(Keychain::read(service, QStringLiteral("fuzz")).status == Keychain::Status::NotFound);
    return 0;
}
