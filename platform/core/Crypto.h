#pragma once

#include <QByteArray>
#include <optional>

// Cipher, digest and random primitives over OpenSSL EVP. Nothing else in the app calls OpenSSL.
// All ciphers are CBC with PKCS#7 padding; a decipher that fails (wrong length, bad padding)
// answers no value.
namespace Crypto {

// Triple DES (EDE, 24-byte key, 8-byte vector).
QByteArray tripleDesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain);
std::optional<QByteArray> tripleDesCbcDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher);

// AES with a 16-byte (AES-128) or 32-byte (AES-256) key and a 16-byte vector.
QByteArray aesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain);
std::optional<QByteArray> aesCbcDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher);

QByteArray md5(const QByteArray &data); // 16 bytes
QByteArray sha256(const QByteArray &data); // 32 bytes

// Bytes from the cryptographic random source.
QByteArray randomBytes(int count);
quint32 random32();

} // namespace Crypto

// RFC 4648 Base64 with the standard alphabet and required "=" padding, on one line.
namespace Base64 {

QByteArray encode(const QByteArray &data);
// Strict decoding: length a multiple of 4, only alphabet characters, padding only at the end and
// with zero unused bits. Anything else answers no value.
std::optional<QByteArray> decode(const QByteArray &text);

} // namespace Base64
