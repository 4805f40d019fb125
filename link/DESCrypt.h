#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The companion link's payload cipher: 3DES-EDE3-CBC with PKCS#7 padding, then Base64, under the
// key and vector shared with the companion program (AppConfig). Stateless; make one per message.
class DESCrypt final
{
public:
    DESCrypt() = default;

    // Never fails: a text of n UTF-8 bytes gives 8 * (n / 8 + 1) cipher bytes in Base64.
    QString des_Encrypt(const QString &plainText) const;
    // Empty text when the input is not padded Base64, not whole blocks or badly padded;
    // no text when the deciphered bytes are not valid UTF-8.
    std::optional<QString> des_Decrypt(const QString &cipherText) const;

    // The same on bytes, for peers that build deliberately odd payloads.
    static QByteArray encryptBytes(const QByteArray &plain);
    static std::optional<QByteArray> decryptBytes(const QByteArray &base64);

    // Strict UTF-8: no text for malformed sequences, overlongs or surrogates.
    static std::optional<QString> strictUtf8(const QByteArray &bytes);
};
