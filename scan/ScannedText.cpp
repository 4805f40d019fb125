#include "scan/ScannedText.h"

#include "support/Wrapper.h"

#include <QUrl>

namespace ScannedText {

Kind kindOf(const QString &text)
{
    if (Wrapper::contains(text, QStringLiteral("Token")))
        return Kind::Token;
    // Only web addresses leave the app from a code; file: and ftp: texts are shown instead.
    if (Wrapper::isUrl(text)) {
        const QString scheme = QUrl(text).scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            return Kind::Url;
    }
    return Kind::Text;
}

} // namespace ScannedText
