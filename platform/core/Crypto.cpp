/*
 * Runs the Triple DES and AES ciphers, digests, random bytes and strict Base64 for the app. The
 * four cipher functions all pass through runCipher, which checks sizes, sets up a fresh context
 * and answers no value on failure; the AES pair first picks its cipher by key length. Enciphering
 * turns a failure into an empty array, while deciphering hands the missing value on to the caller.
 * No state is kept between calls.
 */
#include "platform/core/Crypto.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>
#include <QtGlobal>

#include <openssl/evp.h>

#include <memory>

namespace {

// Frees the context on every return path of runCipher, the early failures included.
struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

std::optional<QByteArray> runCipher(
    const EVP_CIPHER *cipher, const QByteArray &key, const QByteArray &iv, const QByteArray &input, bool encrypt)
{
    // EVP is given bare pointers and reads as many bytes as the cipher needs, so both sizes must
    // match before the call. The null test comes first because aesFor answers null for an
    // unsupported key length.
    if (!cipher || key.size() != EVP_CIPHER_get_key_length(cipher) || iv.size() != EVP_CIPHER_get_iv_length(cipher))
        return std::nullopt;
    const int block = EVP_CIPHER_get_block_size(cipher);
    // Padding adds 1 to a whole block of bytes, so enciphered data is never empty and is always a
    // multiple of the block size.
    if (!encrypt && (input.isEmpty() || input.size() % block != 0))
        return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return std::nullopt;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 1);

    // Padding can add up to one block: 16 bytes under AES give 16 from the update and 16 from the
    // final step, 32 in all, just what this buffer holds.
    QByteArray out(input.size() + block, Qt::Uninitialized);
    int written = 0;
    int tail = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char *>(input.constData()),
            static_cast<int>(input.size()))
        != 1)
        return std::nullopt;
    // The final step writes the padded last block when enciphering; when deciphering it checks and
    // strips the padding, and fails if it is malformed.
    if (EVP_CipherFinal_ex(ctx.get(), o + written, &tail) != 1)
        return std::nullopt;
    out.truncate(written + tail);
    return out;
}

const EVP_CIPHER *aesFor(const QByteArray &key)
{
    switch (key.size()) {
    case 16:
        return EVP_aes_128_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

} // namespace

namespace Crypto {

QByteArray tripleDesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain)
{
    // Successful output holds at least one padded block, even for empty plain text, so an empty
    // answer can only mean failure.
    return runCipher(EVP_des_ede3_cbc(), key, iv, plain, true).value_or(QByteArray());
}

std::optional<QByteArray> tripleDesCbcDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher)
{
    return runCipher(EVP_des_ede3_cbc(), key, iv, cipher, false);
}

QByteArray aesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain)
{
    return runCipher(aesFor(key), key, iv, plain, true).value_or(QByteArray());
}

std::optional<QByteArray> aesCbcDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher)
{
    return runCipher(aesFor(key), key, iv, cipher, false);
}

// The digests are Qt's: they hash a few dozen bytes at a time, where EVP's fetch of the digest
// from its provider costs more than the hashing itself.
QByteArray md5(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// Randomness comes straight from the kernel (getrandom through QRandomGenerator::system()): every
// link request draws a 32-bit factor, and OpenSSL's RAND_bytes goes through its locked DRBG for
// that, tens of thousands of instructions per call against one system call here.
QByteArray randomBytes(int count)
{
    if (count <= 0)
        return {};
    // Rounds up to whole 32-bit words: 5 bytes take 2 words, and the 3 bytes left over are
    // dropped.
    QList<quint32> words((count + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), count);
}

quint32 random32()
{
    return QRandomGenerator::system()->generate();
}

} // namespace Crypto

namespace Base64 {

QByteArray encode(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64Encoding);
}

std::optional<QByteArray> decode(const QByteArray &text)
{
    // Empty text passes this and the later checks, and decodes to an empty value rather than to no
    // value.
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    const qsizetype n = text.size();
    // Counts at most two closing "=". One anywhere earlier, as in "====", has no alphabet value
    // and is refused by the loop.
    qsizetype pad = 0;
    if (n >= 1 && text[n - 1] == '=')
        pad = (n >= 2 && text[n - 2] == '=') ? 2 : 1;
    for (qsizetype i = 0; i < n - pad; ++i) {
        if (value(text[i]) < 0)
            return std::nullopt;
    }
    if (pad > 0) {
        // The unused low bits of the last character before the padding must be zero.
        const int last = value(text[n - pad - 1]);
        // With one "=" the last character has 2 spare bits, with two it has 4. "QQ==" passes since
        // Q is 16, but "QR==" is refused: R is 17 and leaves a low bit set.
        if ((pad == 1 && (last & 0x03) != 0) || (pad == 2 && (last & 0x0f) != 0))
            return std::nullopt;
    }
    auto result
        = QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

} // namespace Base64
