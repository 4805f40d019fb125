/*
 * Hashes text as a C string, so characters after an embedded zero do not affect the digest.
 */
#include "support/Addition.h"

#include "platform/core/Crypto.h"

namespace Addition {

QString MD5(const QString &s)
{
    QByteArray bytes = s.toUtf8();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(Crypto::md5(bytes).toHex());
}

} // namespace Addition
