// Stored account/password texts read back from the settings file: any text must decipher to a value
// or to nothing, never crash, and a value that deciphers must encipher back to the same text.
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "portal/UserInfo.h"

static void check(const QString &stored)
{
    const std::optional<QString> plain = UserInfo::decipherStored(stored);
    if (plain && UserInfo::encipherStored(*plain) != stored)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // As the settings file would hand it over, and as a well-formed Base64 text of the same bytes
    // (so the decipher and the UTF-8 check are reached, not only the Base64 check).
    check(QString::fromUtf8(bytes));
    check(QString::fromLatin1(bytes.toBase64()));
    // Every text enciphers to something that deciphers back to it.
    const QString text = QString::fromUtf8(bytes);
    const std::optional<QString> back = UserInfo::decipherStored(UserInfo::encipherStored(text));
    if (!back || *back != text)
        std::abort();
    return 0;
}
