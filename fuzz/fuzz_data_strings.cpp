// String helpers on arbitrary UTF-16 (lone surrogates, combining marks, any index): no crash, and
// the answers agree with simple properties and with independent checks.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/Wrapper.h"

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

QString nfd(const QString &s)
{
    return s.normalized(QString::NormalizationForm_D);
}

bool inSet(char16_t c, const char *set)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c < 0x80 && c != 0 && std::strchr(set, char(c)) != nullptr;
}

// isUrl for ASCII text written by hand: a scheme, "://", then a run of allowed characters that
// holds at least one character allowed at the end.
bool asciiIsUrl(const QString &s)
{
    const QString lower = s.toLower();
    qsizetype at = -1;
    for (const char *scheme : { "http://", "https://", "ftp://", "file://" }) {
        if (lower.startsWith(QLatin1String(scheme))) {
            at = qsizetype(std::strlen(scheme));
            break;
        }
    }
    if (at < 0)
        return false;
    for (qsizetype i = at; i < s.size() && inSet(s.at(i).unicode(), "-+&@#/%?=~_|!:,.;"); ++i) {
        if (inSet(s.at(i).unicode(), "-+&@#/%=~_|"))
            return true;
    }
    return false;
}

bool isAscii(const QString &s)
{
    for (QChar c : s) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6)
        return 0;
    // Two indexes, then the receiver and the needle (split at the first 0x00 0x00 unit), as UTF-16.
    int a = 0;
    int b = 0;
    std::memcpy(&a, data, 2);
    std::memcpy(&b, data + 2, 2);
    a = int(int16_t(a));
    b = int(int16_t(b));
    data += 4;
    size -= 4;
    const QString all = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2));
    const qsizetype cut = all.indexOf(QChar(0));
    const QString s = cut < 0 ? all : all.left(cut);
    const QString n = cut < 0 ? QString() : all.mid(cut + 1);
    const int length = int(s.size());
    const QChar unit = n.isEmpty() ? QChar(u'&') : n.at(0);

    // split: the pieces joined by the separator give the receiver back.
    const QStringList pieces = Wrapper::split(s, n);
    require(!pieces.isEmpty());
    if (!n.isEmpty()) {
        require(pieces.join(n) == s);
    }

    // isUrl agrees with the hand-written matcher on ASCII text.
    const bool url = Wrapper::isUrl(s);
    if (isAscii(s))
        require(url == asciiIsUrl(s));

    // Default search.
    const int first = Wrapper::indexOfString(s, n);
    const int last = Wrapper::lastIndexOfString(s, n);
    require(first >= -1 && first < qMax(length, 1));
    require(last >= -1 && last < qMax(length, 1));
    require((first < 0) == (last < 0));
    require(first <= last);
    require(Wrapper::contains(s, n) == (first >= 0));
    if (first >= 0)
        require(nfd(s.mid(first)).contains(nfd(n).left(1)));
    if (!n.isEmpty() && s.contains(n) && isAscii(s) && isAscii(n)) {
        require(first == s.indexOf(n));
        require(last == s.lastIndexOf(n));
    }
    // Replacing every match by the needle itself keeps the text canonically the same.
    const QString replaced = Wrapper::replaceAll(s, n, n);
    require(nfd(replaced) == nfd(s));
    if (first < 0)
        require(replaced == s);
    const int bounded = Wrapper::lastIndexOfString(s, n, b);
    require(bounded < qMax(b, 0) || bounded == -1);

    // Literal search from an index.
    const int from = Wrapper::indexOfString(s, n, qMax(a, 0));
    if (from >= 0) {
        require(from >= a && QStringView(s).mid(from, n.size()) == n);
    }

    // Unit searches.
    const int c1 = Wrapper::indexOfChar(s, unit, qMax(a, 0));
    if (c1 >= 0)
        require(c1 >= a && s.at(c1) == unit && s.indexOf(unit, qMax(a, 0)) == c1);
    else
        require(a >= length || s.indexOf(unit, qMax(a, 0)) < 0);
    const int c2 = Wrapper::lastIndexOfChar(s, unit, a);
    if (c2 >= 0)
        require(c2 <= a && s.at(c2) == unit);
    require(Wrapper::lastIndexOfChar(s, unit) == int(s.lastIndexOf(unit)));

    // Slicing with any pair of indexes.
    const QString slice = Wrapper::substringFromIndex(s, a, b);
    if (a >= b)
        require(slice.isEmpty());
    else if (a >= 0 && b <= length)
        require(slice == s.mid(a, b - a));
    (void)Wrapper::charAt(s, a);

    // trim / isEmpty.
    const QString trimmed = Wrapper::trim(s);
    require(Wrapper::isEmpty(s) == trimmed.isEmpty());
    require(Wrapper::trim(trimmed) == trimmed);
    require(s.contains(trimmed));

    // Comparisons are antisymmetric and treat canonically equal texts as equal.
    require(Wrapper::compareTo(s, n) == -Wrapper::compareTo(n, s));
    require(Wrapper::compareTo(s, nfd(s)) == 0);
    require(Wrapper::compareToIgnoreCase(s, n) == -Wrapper::compareToIgnoreCase(n, s));
    require(Wrapper::equals(s, s) && Wrapper::equals(s, n) == (s == n));
    require(Wrapper::startsWith(s, n) == (!n.isEmpty() && s.startsWith(n)));
    require(Wrapper::endsWith(s, n) == (!n.isEmpty() && s.endsWith(n)));
    return 0;
}
