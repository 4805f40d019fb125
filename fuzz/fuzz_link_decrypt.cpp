// The payload decipher. Whatever deciphers must encipher back to the very same text: the Base64
// reader is strict and the padding check exact, so every readable input has one form only.

#include "link/DESCrypt.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::optional<QByteArray> plain = DESCrypt::decryptBytes(bytes);
    if (plain && DESCrypt::encryptBytes(*plain) != bytes)
        std::abort();

    const std::optional<QString> text = DESCrypt().des_Decrypt(QString::fromUtf8(bytes));
    if (text && !text->isEmpty()) {
        if (!plain || text->toUtf8() != *plain)
            std::abort();
        if (DESCrypt().des_Decrypt(DESCrypt().des_Encrypt(*text)) != text)
            std::abort();
    }
    return 0;
}
