// Texts read from a code: any text is a token, a web address or a text to show, never a crash. A
// token is exactly a text that holds "Token" as whole characters (a "Token" whose last letter
// carries a combining mark is not one); a web address has the http or https scheme and is never a
// token.
#include "fuzz/FuzzSupport.h"
#include "scan/ScannedText.h"
#include "support/Wrapper.h"

#include <QUrl>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The decoder hands on UTF-8 as it was in the code; invalid sequences become U+FFFD.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const ScannedText::Kind kind = ScannedText::kindOf(text);
    const bool token = Wrapper::contains(text, QStringLiteral("Token"));
    FUZZ_REQUIRE((kind == ScannedText::Kind::Token) == token);
    if (kind == ScannedText::Kind::Url) {
        FUZZ_REQUIRE(Wrapper::isUrl(text));
        const QString scheme = QUrl(text).scheme();
        FUZZ_REQUIRE(scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
            || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0);
    }
    return 0;
}
