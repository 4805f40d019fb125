/*
 * Searches, compares, trims and slices QString text, with positions counted in UTF-16 units. Two
 * kinds of matching live side by side: DefaultSearch works on canonical decompositions and maps
 * hits back to offsets in the input, while startsWith, endsWith, split and the forward search with
 * a start index compare unit by unit. DefaultSearch searches the strings directly when both are
 * plain; otherwise Decomposed cuts the haystack into segments and records where each one starts in
 * both forms. No results are kept between calls.
 */
#include "support/Wrapper.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr int kNotFound = -1;

// Narrows Qt's result to int and turns a negative one into -1.
int toIndex(qsizetype index)
{
    return index < 0 ? kNotFound : int(index);
}

// Text below U+00C0 has no decomposable or combining characters: its normal form is itself and
// every position is a character boundary.
bool isPlain(const QString &s)
{
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() < 0xC0; });
}

// The canonical decomposition of a text together with the places where whole characters start in
// it. A segment is a character that starts with a starter (combining class 0) followed by the
// combining marks that belong to it; canonical reordering never crosses a segment, so the
// decomposition of the text is the decompositions of its segments one after another.
struct Decomposed {
    QString text; // NFD of the whole input
    QList<int> nfdStarts; // NFD offset where each segment starts, plus text.size() at the end
    QList<int> originalStarts; // matching offsets in the input, plus its size at the end

    // Walks the input by character and closes a segment whenever the next one starts. For U+00E9
    // followed by x, text becomes e, U+0301, x, with nfdStarts {0, 2, 3} and originalStarts {0, 1,
    // 2}.
    explicit Decomposed(const QString &input)
    {
        const int length = int(input.size());
        int segmentStart = 0;
        auto flush = [&](int end) {
            // Skipping empty segments keeps both lists free of duplicates; an empty input ends up
            // with just the closing 0 in each.
            if (end <= segmentStart)
                return;
            // Both starts must be recorded before text grows, as its size is the offset of the new
            // segment.
            nfdStarts.append(int(text.size()));
            originalStarts.append(segmentStart);
            const QStringView segment = QStringView(input).mid(segmentStart, end - segmentStart);
            if (segment.size() == 1 && segment.at(0).unicode() < 0xC0)
                text += segment.at(0); // its own normal form
            else
                text += segment.toString().normalized(QString::NormalizationForm_D);
            segmentStart = end;
        };
        for (int i = 0; i < length;) {
            char32_t code = input.at(i).unicode();
            int width = 1;
            // A surrogate pair is judged as one character; a lone surrogate passes through as a
            // single unit.
            if (QChar::isHighSurrogate(code) && i + 1 < length && input.at(i + 1).isLowSurrogate()) {
                code = QChar::surrogateToUcs4(input.at(i), input.at(i + 1));
                width = 2;
            }
            // A combining mark at the very beginning has no character to join, so it opens the
            // first segment itself.
            if (i > 0 && startsSegment(code))
                flush(i);
            i += width;
        }
        flush(length);
        nfdStarts.append(int(text.size()));
        originalStarts.append(length);
    }

    static bool startsSegment(char32_t code)
    {
        if (QChar::combiningClass(code) != 0)
            return false;
        const QString decomposition = QChar::decomposition(code);
        // Canonical normalization leaves a character with no decomposition, or only a
        // compatibility one, unchanged, so it stands as its own starter.
        if (decomposition.isEmpty() || QChar::decompositionTag(code) != QChar::Canonical)
            return true;
        // A character whose canonical decomposition begins with a combining mark joins the
        // character before it. (Decompositions of starters start with a starter otherwise.)
        const QString full = QString::fromUcs4(&code, 1).normalized(QString::NormalizationForm_D);
        const char32_t first = full.isEmpty() ? code : full.at(0).unicode();
        return QChar::combiningClass(first) == 0;
    }

    // Segment number that starts at the NFD offset, or -1 when the offset is inside a segment.
    int segmentAt(int nfdOffset) const
    {
        // The closing entry makes the end of the text a valid boundary. With nfdStarts {0, 2, 3},
        // offset 2 gives 1, offset 3 gives 2, and offset 1 gives -1.
        const auto it = std::lower_bound(nfdStarts.cbegin(), nfdStarts.cend(), nfdOffset);
        if (it == nfdStarts.cend() || *it != nfdOffset)
            return -1;
        return int(it - nfdStarts.cbegin());
    }
};

// Half-open range [start, end); the default value means no match.
struct Match {
    int start = kNotFound; // in the input
    int end = kNotFound;
};

// Default search: canonically equivalent texts match, and only whole characters do.
class DefaultSearch
{
public:
    DefaultSearch(const QString &haystack, const QString &needle)
        : m_plain(isPlain(haystack) && isPlain(needle))
        , m_haystack(haystack)
        , m_needle(needle)
    {
        // One text that is not plain is enough to send both through decomposition, since they must
        // be in the same form to be compared.
        if (!m_plain) {
            m_decomposed.emplace(haystack);
            m_nfdNeedle = needle.normalized(QString::NormalizationForm_D);
        }
    }

    // First match starting at or after the input offset from.
    Match forward(int from) const
    {
        // An empty needle matches nothing, so contains(s, "") is false, unlike QString's own
        // search.
        if (m_needle.isEmpty())
            return {};
        if (m_plain) {
            const int at = toIndex(m_haystack.indexOf(m_needle, from, Qt::CaseSensitive));
            return at < 0 ? Match {} : Match { at, at + int(m_needle.size()) };
        }
        const Decomposed &d = *m_decomposed;
        // An offset inside a character moves on to the next one: in e, U+0301, x a search from 1
        // begins at x.
        const auto firstSegment = std::lower_bound(d.originalStarts.cbegin(), d.originalStarts.cend(), from);
        if (firstSegment == d.originalStarts.cend())
            return {};
        qsizetype position = d.nfdStarts.at(int(firstSegment - d.originalStarts.cbegin()));
        while ((position = d.text.indexOf(m_nfdNeedle, position, Qt::CaseSensitive)) >= 0) {
            const Match match = mapped(int(position));
            if (match.start >= 0)
                return match;
            // The hit began or ended inside a character, such as e within a decomposed U+00E9.
            // Moving on by one unit still finds a later or overlapping hit.
            ++position;
        }
        return {};
    }

    // Last match.
    Match backward() const
    {
        if (m_needle.isEmpty())
            return {};
        if (m_plain) {
            const int at = toIndex(m_haystack.lastIndexOf(m_needle, -1, Qt::CaseSensitive));
            return at < 0 ? Match {} : Match { at, at + int(m_needle.size()) };
        }
        const Decomposed &d = *m_decomposed;
        // The last place where the needle can fit; negative when it is longer than the text, which
        // skips the loop.
        qsizetype position = d.text.size() - m_nfdNeedle.size();
        while (position >= 0) {
            position = d.text.lastIndexOf(m_nfdNeedle, position, Qt::CaseSensitive);
            if (position < 0)
                break;
            const Match match = mapped(int(position));
            if (match.start >= 0)
                return match;
            // The loop condition must see -1 before lastIndexOf does, because Qt reads a negative
            // start as counting from the end and the search would begin again.
            --position;
        }
        return {};
    }

private:
    // Turns a hit in the decomposition into input offsets, or no match unless both ends are
    // character boundaries. Needle e, U+0301 in haystack U+00E9, x hits 0 to 2, which maps to 0 to
    // 1: a match can be shorter or longer than the needle.
    Match mapped(int nfdStart) const
    {
        const Decomposed &d = *m_decomposed;
        const int first = d.segmentAt(nfdStart);
        const int last = d.segmentAt(nfdStart + int(m_nfdNeedle.size()));
        if (first < 0 || last < 0)
            return {};
        return { d.originalStarts.at(first), d.originalStarts.at(last) };
    }

    bool m_plain;
    // References, not copies: both strings must outlive the search object.
    const QString &m_haystack;
    const QString &m_needle;
    // Set exactly when m_plain is false; the searches dereference it on that condition alone.
    std::optional<Decomposed> m_decomposed;
    QString m_nfdNeedle;
};

// Comparing UTF-32 gives code point order. In UTF-16, surrogates would sort characters from
// U+10000 up before U+E000 to U+FFFF.
std::u32string codePoints(const QString &s)
{
    std::u32string out;
    out.reserve(size_t(s.size()));
    for (char32_t c : s.toUcs4())
        out.push_back(c);
    return out;
}

// Canonically equivalent texts compare as 0. The order is by code point, not by locale, so Z comes
// before a.
int compareCanonical(const QString &a, const QString &b)
{
    const std::u32string left = codePoints(a.normalized(QString::NormalizationForm_D));
    const std::u32string right = codePoints(b.normalized(QString::NormalizationForm_D));
    const int order = left.compare(right);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The listed controls belong to the control category, not to a separator one, so they need naming.
// A no-break space is trimmed as a space separator; a zero-width space is a format character and
// stays.
bool isTrimmed(QChar c)
{
    switch (c.unicode()) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
        return true;
    default:
        break;
    }
    const QChar::Category category = c.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

} // namespace

namespace Wrapper {

QChar charAt(const QString &s, int index)
{
    if (index < 0 || index >= s.size())
        return QChar();
    return s.at(index);
}

int compareTo(const QString &s, const QString &other)
{
    return compareCanonical(s, other);
}

int compareToIgnoreCase(const QString &s, const QString &other)
{
    // The folded texts are decomposed once more in compareCanonical, so folding need not leave
    // them normalized.
    auto folded = [](const QString &t) { return t.normalized(QString::NormalizationForm_D).toCaseFolded(); };
    return compareCanonical(folded(s), folded(other));
}

bool contains(const QString &s, const QString &other)
{
    return indexOfString(s, other) >= 0;
}

bool startsWith(const QString &s, const QString &prefix)
{
    // An empty prefix answers false, where QString would say true. The comparison is literal, so a
    // precomposed letter does not match its decomposed form.
    return !prefix.isEmpty() && s.startsWith(prefix, Qt::CaseSensitive);
}

bool endsWith(const QString &s, const QString &suffix)
{
    return !suffix.isEmpty() && s.endsWith(suffix, Qt::CaseSensitive);
}

bool equals(const QString &s, const QString &other)
{
    // Unit by unit, so texts that compareTo calls equal can differ here; null and empty are equal.
    return s.size() == other.size() && QStringView(s) == QStringView(other);
}

bool equalsIgnoreCase(const QString &s, const QString &other)
{
    // Lower-casing is not case folding: U+03C2 and U+03C3 differ here, while compareToIgnoreCase
    // gives 0 for them.
    return equals(toLowerCase(s), toLowerCase(other));
}

int indexOfChar(const QString &s, QChar c)
{
    return indexOfChar(s, c, 0);
}

int indexOfChar(const QString &s, QChar c, int fromIndex)
{
    if (fromIndex >= s.size())
        return kNotFound;
    for (int i = std::max(fromIndex, 0); i < s.size(); ++i) {
        if (s.at(i) == c)
            return i;
    }
    return kNotFound;
}

int indexOfString(const QString &s, const QString &other)
{
    return DefaultSearch(s, other).forward(0).start;
}

int indexOfString(const QString &s, const QString &other, int fromIndex)
{
    if (other.isEmpty() || fromIndex > s.size())
        return kNotFound;
    // A negative start is raised to 0, since Qt would count it from the end.
    return toIndex(s.indexOf(other, std::max(fromIndex, 0), Qt::CaseSensitive));
}

int lastIndexOfChar(const QString &s, QChar c)
{
    for (int i = int(s.size()) - 1; i >= 0; --i) {
        if (s.at(i) == c)
            return i;
    }
    return kNotFound;
}

int lastIndexOfChar(const QString &s, QChar c, int fromIndex)
{
    // A start past the end becomes the last unit; a negative one skips the loop and gives -1.
    int start = fromIndex >= s.size() ? int(s.size()) - 1 : fromIndex;
    for (int i = start; i >= 0; --i) {
        if (s.at(i) == c)
            return i;
    }
    return kNotFound;
}

int lastIndexOfString(const QString &s, const QString &other)
{
    return DefaultSearch(s, other).backward().start;
}

int lastIndexOfString(const QString &s, const QString &other, int endIndex)
{
    if (endIndex <= 0)
        return kNotFound;
    // Cutting the text first keeps a match from reaching past endIndex: for "abab", "ab" and 3 the
    // range is "aba" and the answer 0.
    const QString range = s.left(std::min<qsizetype>(endIndex, s.size()));
    return DefaultSearch(range, other).backward().start;
}

QString substringFromIndex(const QString &s, int from, int to)
{
    if (from >= to)
        return QStringLiteral("");
    // Both ends are clamped to the text: -2 to 3 on "hello" gives "hel", and 7 to 9 gives "".
    const int start = std::clamp(from, 0, int(s.size()));
    const int end = std::clamp(to, 0, int(s.size()));
    return end > start ? s.mid(start, end - start) : QStringLiteral("");
}

QString toLowerCase(const QString &s)
{
    return s.toLower();
}

QString toUpperCase(const QString &s)
{
    return s.toUpper();
}

QString trim(const QString &s)
{
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && isTrimmed(s.at(start)))
        ++start;
    while (end > start && isTrimmed(s.at(end - 1)))
        --end;
    return s.mid(start, end - start);
}

// Text made up solely of trimmed characters counts as empty, unlike with QString::isEmpty.
bool isEmpty(const QString &s)
{
    return trim(s).isEmpty();
}

bool isUrl(const QString &s)
{
    static const QRegularExpression expression(
        QStringLiteral("(https?|ftp|file)://[-A-Z0-9+&@#/%?=~_|!:,.;]*[-A-Z0-9+&@#/%=~_|]"),
        QRegularExpression::CaseInsensitiveOption);
    // The matcher wants well-formed UTF-16; a lone surrogate matches nothing in the expression
    // either way, so a replacement character in its place keeps the answer.
    QString subject = s;
    if (!QStringView(s).isValidUtf16()) {
        for (qsizetype i = 0; i < subject.size(); ++i) {
            const QChar c = subject.at(i);
            // A valid pair is stepped over whole, so replacement touches lone surrogates only and
            // the length stays the same.
            if (c.isHighSurrogate() && i + 1 < subject.size() && subject.at(i + 1).isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                subject[i] = QChar::ReplacementCharacter;
        }
    }
    return expression.match(subject, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption)
        .hasMatch();
}

QString replaceAll(const QString &s, const QString &target, const QString &replacement)
{
    if (target.isEmpty())
        return s;
    const DefaultSearch search(s, target);
    QString result;
    int copied = 0;
    // Resuming at match.end keeps matches from overlapping and never searches inserted text: "aaa"
    // with "aa" replaced by "b" gives "ba". The end comes from the match because its length can
    // differ from the target's.
    for (Match match = search.forward(0); match.start >= 0; match = search.forward(match.end)) {
        result += QStringView(s).mid(copied, match.start - copied);
        result += replacement;
        copied = match.end;
        if (match.end >= s.size())
            break;
    }
    result += QStringView(s).mid(copied);
    return result;
}

QStringList split(const QString &s, const QString &separator)
{
    if (separator.isEmpty())
        return { s };
    // The separator is matched literally, so canonically equivalent spellings of it do not split.
    return s.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

} // namespace Wrapper
