#include "platform/core/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

std::optional<QByteArray> runCipher(const EVP_CIPHER *cipher, const QByteArray &key, const QByteArray &iv,
                                    const QByteArray &input, bool encrypt)
{
    if (!cipher || key.size() != EVP_CIPHER_get_key_length(cipher) || iv.size() != EVP_CIPHER_get_iv_length(cipher))
        return std::nullopt;
    const int block = EVP_CIPHER_get_block_size(cipher);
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

    QByteArray out(input.size() + block, Qt::Uninitialized);
    int written = 0;
    int tail = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char *>(input.constData()),
                         static_cast<int>(input.size())) != 1)
        return std::nullopt;
    if (EVP_CipherFinal_ex(ctx.get(), o + written, &tail) != 1)
        return std::nullopt;
    out.truncate(written + tail);
    return out;
}

QByteArray digest(const EVP_MD *md, const QByteArray &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), out, &len, md, nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(len));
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

QByteArray md5(const QByteArray &data)
{
    return digest(EVP_md5(), data);
}

QByteArray sha256(const QByteArray &data)
{
    return digest(EVP_sha256(), data);
}

QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        qFatal("the cryptographic random source failed");
    return out;
}

quint32 random32()
{
    const QByteArray b = randomBytes(4);
    quint32 x = 0;
    for (char c : b)
        x = (x << 8) | static_cast<quint8>(c);
    return x;
}

} // namespace Crypto

namespace Base64 {

QByteArray encode(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64Encoding);
}

std::optional<QByteArray> decode(const QByteArray &text)
{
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
        if ((pad == 1 && (last & 0x03) != 0) || (pad == 2 && (last & 0x0f) != 0))
            return std::nullopt;
    }
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

} // namespace Base64
