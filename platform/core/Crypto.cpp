#include "platform/core/Crypto.h"
#include "platform/core/SystemLibrary.h"

#include <QtGlobal>

#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/rand.h>

#include <memory>
#include <mutex>

namespace {

// libcrypto is loaded on the first cipher, digest or random call, not with the program: most
// starts never get that far (the start screen needs none of it), and loading and relocating it
// costs more than a millisecond and a megabyte of start-up. The entry points are resolved once
// and typed from the library's own headers.
struct LibCrypto {
    decltype(&EVP_CIPHER_CTX_new) cipherCtxNew = nullptr;
    decltype(&EVP_CIPHER_CTX_free) cipherCtxFree = nullptr;
    decltype(&EVP_CIPHER_CTX_set_padding) cipherCtxSetPadding = nullptr;
    decltype(&EVP_CIPHER_get_key_length) cipherKeyLength = nullptr;
    decltype(&EVP_CIPHER_get_iv_length) cipherIvLength = nullptr;
    decltype(&EVP_CIPHER_get_block_size) cipherBlockSize = nullptr;
    decltype(&EVP_CipherInit_ex) cipherInit = nullptr;
    decltype(&EVP_CipherUpdate) cipherUpdate = nullptr;
    decltype(&EVP_CipherFinal_ex) cipherFinal = nullptr;
    decltype(&EVP_Digest) digest = nullptr;
    decltype(&EVP_des_ede3_cbc) desEde3Cbc = nullptr;
    decltype(&EVP_aes_128_cbc) aes128Cbc = nullptr;
    decltype(&EVP_aes_256_cbc) aes256Cbc = nullptr;
    decltype(&EVP_md5) md5 = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&RAND_bytes) randBytes = nullptr;
    bool loaded = false;
};

const LibCrypto &libCrypto()
{
    static LibCrypto lib;
    static std::once_flag once;
    std::call_once(once, [] {
        // The soname of the library these headers belong to.
        const char *soname = "libcrypto.so." QT_STRINGIFY(OPENSSL_SHLIB_VERSION);
        using SystemLibrary::resolve;
        void *handle = SystemLibrary::open(soname);
        if (!handle)
            return;
        LibCrypto l;
        const bool all = resolve(handle, l.cipherCtxNew, "EVP_CIPHER_CTX_new")
            && resolve(handle, l.cipherCtxFree, "EVP_CIPHER_CTX_free")
            && resolve(handle, l.cipherCtxSetPadding, "EVP_CIPHER_CTX_set_padding")
            && resolve(handle, l.cipherKeyLength, "EVP_CIPHER_get_key_length")
            && resolve(handle, l.cipherIvLength, "EVP_CIPHER_get_iv_length")
            && resolve(handle, l.cipherBlockSize, "EVP_CIPHER_get_block_size")
            && resolve(handle, l.cipherInit, "EVP_CipherInit_ex") && resolve(handle, l.cipherUpdate, "EVP_CipherUpdate")
            && resolve(handle, l.cipherFinal, "EVP_CipherFinal_ex") && resolve(handle, l.digest, "EVP_Digest")
            && resolve(handle, l.desEde3Cbc, "EVP_des_ede3_cbc") && resolve(handle, l.aes128Cbc, "EVP_aes_128_cbc")
            && resolve(handle, l.aes256Cbc, "EVP_aes_256_cbc") && resolve(handle, l.md5, "EVP_md5")
            && resolve(handle, l.sha256, "EVP_sha256") && resolve(handle, l.randBytes, "RAND_bytes");
        if (!all) {
            qWarning("%s lacks an entry point this program needs", soname);
            return; // the handle stays open: unloading OpenSSL is not safe
        }
        l.loaded = true;
        lib = l;
    });
    return lib;
}

struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { libCrypto().cipherCtxFree(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

std::optional<QByteArray> runCipher(const EVP_CIPHER *cipher, const QByteArray &key, const QByteArray &iv,
                                    const QByteArray &input, bool encrypt)
{
    const LibCrypto &lib = libCrypto();
    if (!lib.loaded || !cipher || key.size() != lib.cipherKeyLength(cipher) || iv.size() != lib.cipherIvLength(cipher))
        return std::nullopt;
    const int block = lib.cipherBlockSize(cipher);
    if (!encrypt && (input.isEmpty() || input.size() % block != 0))
        return std::nullopt;
    CipherCtx ctx(lib.cipherCtxNew());
    if (!ctx)
        return std::nullopt;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    if (lib.cipherInit(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    lib.cipherCtxSetPadding(ctx.get(), 1);

    QByteArray out(input.size() + block, Qt::Uninitialized);
    int written = 0;
    int tail = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (lib.cipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char *>(input.constData()),
                         static_cast<int>(input.size())) != 1)
        return std::nullopt;
    if (lib.cipherFinal(ctx.get(), o + written, &tail) != 1)
        return std::nullopt;
    out.truncate(written + tail);
    return out;
}

using CipherFn = const EVP_CIPHER *(*)();
using DigestFn = const EVP_MD *(*)();

const EVP_CIPHER *cipherOf(CipherFn LibCrypto::*entry)
{
    const LibCrypto &lib = libCrypto();
    return lib.loaded ? (lib.*entry)() : nullptr;
}

QByteArray digest(DigestFn LibCrypto::*entry, const QByteArray &data)
{
    const LibCrypto &lib = libCrypto();
    if (!lib.loaded)
        return {};
    const EVP_MD *md = (lib.*entry)();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (lib.digest(data.constData(), static_cast<size_t>(data.size()), out, &len, md, nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(len));
}

const EVP_CIPHER *aesFor(const QByteArray &key)
{
    switch (key.size()) {
    case 16:
        return cipherOf(&LibCrypto::aes128Cbc);
    case 32:
        return cipherOf(&LibCrypto::aes256Cbc);
    default:
        return nullptr;
    }
}

} // namespace

namespace Crypto {

QByteArray tripleDesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain)
{
    return runCipher(cipherOf(&LibCrypto::desEde3Cbc), key, iv, plain, true).value_or(QByteArray());
}

std::optional<QByteArray> tripleDesCbcDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher)
{
    return runCipher(cipherOf(&LibCrypto::desEde3Cbc), key, iv, cipher, false);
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
    return digest(&LibCrypto::md5, data);
}

QByteArray sha256(const QByteArray &data)
{
    return digest(&LibCrypto::sha256, data);
}

QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (count <= 0)
        return out;
    const LibCrypto &lib = libCrypto();
    // Without good randomness no key, vector or token may be made: stopping is the only safe answer.
    if (!lib.loaded || lib.randBytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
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
