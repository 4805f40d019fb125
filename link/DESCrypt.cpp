/*
 * Converts text to UTF-8, enciphers it and encodes the result as Base64; decryption reverses those
 * steps. The text methods wrap the static byte methods. Key and vector are fetched from AppConfig
 * on each call.
 */
#include "link/DESCrypt.h"

#include "platform/core/AppConfig.h"
#include "platform/core/Crypto.h"

#include <QStringDecoder>

QByteArray DESCrypt::encryptBytes(const QByteArray &plain)
{
    const AppConfig &config = AppConfig::instance();
    return Base64::encode(Crypto::tripleDesCbcEncrypt(config.companionKey(), config.companionIv(), plain));
}

std::optional<QByteArray> DESCrypt::decryptBytes(const QByteArray &base64)
{
    const std::optional<QByteArray> cipher = Base64::decode(base64);
    // The cipher works on 8-byte blocks, so 12 decoded bytes, say, are refused before deciphering.
    if (!cipher || cipher->isEmpty() || cipher->size() % 8 != 0)
        return std::nullopt;
    const AppConfig &config = AppConfig::instance();
    return Crypto::tripleDesCbcDecrypt(config.companionKey(), config.companionIv(), *cipher);
}

std::optional<QString> DESCrypt::strictUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error; ConvertInitialBom keeps a leading
    // byte order mark in the text.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString DESCrypt::des_Encrypt(const QString &plainText) const
{
    return QString::fromLatin1(encryptBytes(plainText.toUtf8()));
}

std::optional<QString> DESCrypt::des_Decrypt(const QString &cipherText) const
{
    const std::optional<QByteArray> plain = decryptBytes(cipherText.toUtf8());
    if (!plain)
        return QString();
    return strictUtf8(*plain);
}
