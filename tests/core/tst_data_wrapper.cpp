/*
 * Pins down the string helpers of Wrapper, and Addition::MD5, with tables of inputs and expected
 * results. For most tests a _data function fills a table and QtTest calls the function of the same
 * name once per row, where QFETCH reads the columns by name. Indexes count UTF-16 units
 * throughout. The tables also fix where text is matched by canonical equivalence (default
 * searches, replacing, ordering) and where unit by unit (searches from an index, equality). The
 * tests share only the constant spellings at the top, so they can run in any order.
 */
#include <QtTest>

#include "support/Addition.h"
#include "support/Wrapper.h"

// Precomposed and decomposed spellings of the same letters.
static const QString kEAcute = QStringLiteral("\u00e9"); // é
// Two units for the same visible letter as the single unit above, so a search that finds one
// spelling through the other shows canonical equivalence.
static const QString kEPlusAcute = QStringLiteral("e\u0301"); // e + combining acute
// Canonical order sorts marks by combining class: dot below (220) comes before dot above (230).
static const QString kADotBelowDot = QStringLiteral("a\u0323\u0307"); // canonical order
// Normalization swaps the two marks, after which this equals the constant above.
static const QString kADotDotBelow = QStringLiteral("a\u0307\u0323"); // same text, other order

// The object holds no state. A column name in a _data function and the QFETCH in its partner must
// agree in name and type, or the test aborts at run time.
class TestDataWrapper : public QObject
{
    Q_OBJECT

private slots:
    void keyValueSlicing_data();
    void keyValueSlicing();
    void substring_data();
    void substring();
    void split_data();
    void split();
    void prefixSuffix_data();
    void prefixSuffix();
    void trimAndIsEmpty_data();
    void trimAndIsEmpty();
    void isUrl_data();
    void isUrl();
    void charSearches_data();
    void charSearches();
    void literalSearchFrom_data();
    void literalSearchFrom();
    void defaultSearch_data();
    void defaultSearch();
    void lastIndexOfStringWithEnd_data();
    void lastIndexOfStringWithEnd();
    void replaceAll_data();
    void replaceAll();
    void comparisons_data();
    void comparisons();
    void caseForms();
    void md5_data();
    void md5();
};

// The column equalsAt is the index of the first "=", or -1 when there is none.
void TestDataWrapper::keyValueSlicing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("equalsAt");
    QTest::addColumn<QString>("value");
    QTest::newRow("key=value") << "KEY=value" << 3 << "value";
    // The -1 for "not found" plus 1 gives a start of 0, so the slice is the whole text without a
    // special case.
    QTest::newRow("no separator gives the whole text") << "KEYvalue" << -1 << "KEYvalue";
    // The slice runs from 4 to 4 here, which is empty and not an error.
    QTest::newRow("ending in =") << "KEY=" << 3 << "";
    // The first "=" is at 1, so the value starts at 2 and keeps the later one.
    QTest::newRow("second = stays in the value") << "T=a=b" << 1 << "a=b";
    QTest::newRow("empty") << "" << -1 << "";
}

// The companion client's parse: value = slice from indexOfChar('=') + 1 to the length.
void TestDataWrapper::keyValueSlicing()
{
    QFETCH(QString, text);
    QFETCH(int, equalsAt);
    QFETCH(QString, value);
    const int at = Wrapper::indexOfChar(text, QLatin1Char('='));
    QCOMPARE(at, equalsAt);
    // Relies on both results together: a different "not found" value from indexOfChar would shift
    // this slice.
    QCOMPARE(Wrapper::substringFromIndex(text, at + 1, int(text.size())), value);
}

// Ranges are half open: from is included, to is not, so 1 to 4 of "abcdef" is "bcd".
void TestDataWrapper::substring_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("expected");
    QTest::newRow("middle") << "abcdef" << 1 << 4 << "bcd";
    // Reversed bounds give an empty result; they are not swapped.
    QTest::newRow("from > to") << "abcdef" << 5 << 2 << "";
    QTest::newRow("from == to") << "abcdef" << 3 << 3 << "";
    QTest::newRow("whole") << "abcdef" << 0 << 6 << "abcdef";
    // Bounds outside the text must not fail either when from is the larger one.
    QTest::newRow("from > to, both out of range") << "abc" << 100 << -7 << "";
    // The units are a, D83D, DE00, b, so 1 to 2 cuts the emoji in half and returns the lone high
    // surrogate.
    QTest::newRow("surrogate halves are units") << QStringLiteral("a\U0001F600b") << 1 << 2 << QString(QChar(0xD83D));
}

void TestDataWrapper::substring()
{
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, expected);
    const QString result = Wrapper::substringFromIndex(text, from, to);
    QCOMPARE(result, expected);
    // QCOMPARE cannot tell a null QString from an empty one, so this separately requires that an
    // empty slice is not null.
    QVERIFY(!result.isNull());
}

// A text with n separators gives n + 1 pieces, and empty pieces are kept wherever they occur.
void TestDataWrapper::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("a&&b") << "a&&b"
                          << "&" << QStringList { "a", "", "b" };
    // No text still gives one piece, an empty one, so a caller can count on a first element.
    QTest::newRow("empty text") << ""
                                << "&" << QStringList { "" };
    QTest::newRow("no separator") << "abc"
                                  << "&" << QStringList { "abc" };
    QTest::newRow("leading and trailing") << "&a&"
                                          << "&" << QStringList { "", "a", "" };
    QTest::newRow("only separators") << "&&"
                                     << "&" << QStringList { "", "", "" };
    // The "##" at the end is a separator like the others and leaves a last empty piece.
    QTest::newRow("multi-unit separator") << "k=v##x=y##"
                                          << "##" << QStringList { "k=v", "x=y", "" };
    // Matches do not overlap: "aa" is taken at 0, the search goes on at 2, and "a" is left over.
    QTest::newRow("overlapping separator") << "aaa"
                                           << "aa" << QStringList { "", "a" };
    // An empty separator matches nowhere, so the text comes back as the only piece.
    QTest::newRow("empty separator keeps the text") << "abc"
                                                    << "" << QStringList { "abc" };
    QTest::newRow("companion sections") << "T=1&R=2&P=3"
                                        << "&" << QStringList { "T=1", "R=2", "P=3" };
}

void TestDataWrapper::split()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(QStringList, pieces);
    QCOMPARE(Wrapper::split(text, separator), pieces);
}

// Both checks compare case and need the whole affix to fit into the text.
void TestDataWrapper::prefixSuffix_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("affix");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<bool>("ends");
    // An empty affix counts as no match, unlike in QString::startsWith and endsWith, which return
    // true for it. Code moved from one to the other changes behaviour here.
    QTest::newRow("empty affix") << "133"
                                 << "" << false << false;
    QTest::newRow("empty affix, empty text") << ""
                                             << "" << false << false;
    // The affix may cover the whole text, and then it is prefix and suffix at once.
    QTest::newRow("equal") << "133"
                           << "133" << true << true;
    QTest::newRow("prefix") << "13300001111"
                            << "133" << true << false;
    QTest::newRow("suffix") << "0133"
                            << "133" << false << true;
    QTest::newRow("longer affix") << "13"
                                  << "133" << false << false;
    QTest::newRow("case matters") << "Abc"
                                  << "a" << false << false;
}

void TestDataWrapper::prefixSuffix()
{
    QFETCH(QString, text);
    QFETCH(QString, affix);
    QFETCH(bool, starts);
    QFETCH(bool, ends);
    QCOMPARE(Wrapper::startsWith(text, affix), starts);
    QCOMPARE(Wrapper::endsWith(text, affix), ends);
}

// The trimmed column serves two checks: the result of trim, and whether isEmpty must be true.
void TestDataWrapper::trimAndIsEmpty_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("space") << " "
                           << "";
    QTest::newRow("tab lf") << "\t\n"
                            << "";
    QTest::newRow("a with spaces") << " a "
                                   << "a";
    // Vertical tab and form feed are stripped like the common blanks, but only from the ends; the
    // space between a and b remains.
    QTest::newRow("inner space stays") << "\r\n a b \x0b\x0c"
                                       << "a b";
    // White space goes beyond ASCII: next line, the no-break and ideographic spaces, and the line
    // and paragraph separators are removed as well.
    QTest::newRow("next line, nbsp, ideographic space") << QStringLiteral("\u0085\u00a0\u3000x\u2028\u2029") << "x";
    QTest::newRow("en quad .. hair space") << QStringLiteral("\u2000\u200ax\u205f\u202f") << "x";
    // Not white space: zero width space, BOM, information separators.
    QTest::newRow("zero width space stays") << QStringLiteral("\u200bx") << QStringLiteral("\u200bx");
    QTest::newRow("BOM stays") << QStringLiteral("x\ufeff") << QStringLiteral("x\ufeff");
    // U+001F is a control character below the space, so a trim that cut everything up to U+0020
    // would fail this row.
    QTest::newRow("U+001F stays") << QStringLiteral("\u001fx") << QStringLiteral("\u001fx");
}

void TestDataWrapper::trimAndIsEmpty()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(Wrapper::trim(text), trimmed);
    // isEmpty looks at the trimmed text: a single space counts as empty, while a zero width space
    // does not, since trim keeps it.
    QCOMPARE(Wrapper::isEmpty(text), trimmed.isEmpty());
}

// The accepted rows use http, https, ftp and file, in any letter case, followed by "://" and at
// least some text.
void TestDataWrapper::isUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("url");
    QTest::newRow("http://a") << "http://a" << true;
    QTest::newRow("HTTP://A") << "HTTP://A" << true;
    // The space after the path does no harm, so the match has to begin at the start of the text
    // but need not reach its end.
    QTest::newRow("ftp with text after") << "ftp://x/y z" << true;
    QTest::newRow("https query") << "https://host:8080/p?q=1&r=%20#frag" << true;
    QTest::newRow("file") << "FiLe:///etc/hosts" << true;
    QTest::newRow("nothing after the scheme") << "http://" << false;
    QTest::newRow("not at the start") << "see http://a" << false;
    QTest::newRow("leading space") << " http://a" << false;
    QTest::newRow("mailto") << "mailto:a" << false;
    // Punctuation alone cannot end a match, and no other character follows.
    QTest::newRow("only punctuation after") << "http://;;;" << false;
    // With the "a" the match has a valid last character, and the semicolons before it are allowed
    // inside.
    QTest::newRow("last char from the closing set") << "http://;;;a" << true;
    QTest::newRow("other scheme") << "httpx://a" << false;
    QTest::newRow("one slash") << "http:/a" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("chinese after the url") << QStringLiteral("http://a\u4e2d") << true;
}

void TestDataWrapper::isUrl()
{
    QFETCH(QString, text);
    QFETCH(bool, url);
    QCOMPARE(Wrapper::isUrl(text), url);
}

// One start index serves both directions: the forward search looks at from and later, the backward
// search at from and earlier.
void TestDataWrapper::charSearches_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("unit");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("first"); // indexOfChar from 0
    QTest::addColumn<int>("firstFrom"); // indexOfChar from `from`
    QTest::addColumn<int>("last"); // lastIndexOfChar
    QTest::addColumn<int>("lastFrom"); // lastIndexOfChar from `from`
    // "b" is at 1 and 4. The start itself is included, so from 4 both directions find 4.
    QTest::newRow("b from 4") << "abcabc" << QChar('b') << 4 << 1 << 4 << 4 << 4;
    // From 3 the two directions part: forward finds 4, backward finds 1.
    QTest::newRow("b from 3") << "abcabc" << QChar('b') << 3 << 1 << 4 << 4 << 1;
    // Past the end the forward search finds nothing, while the backward one begins at the last
    // unit and finds 4.
    QTest::newRow("b from 100") << "abcabc" << QChar('b') << 100 << 1 << -1 << 4 << 4;
    QTest::newRow("b from -1") << "abcabc" << QChar('b') << -1 << 1 << 1 << 4 << -1;
    QTest::newRow("a from 0") << "abcabc" << QChar('a') << 0 << 0 << 0 << 3 << 0;
    // A start equal to the length is one past the last unit: nothing ahead, but the "c" at 2 lies
    // behind it.
    QTest::newRow("from == length") << "abc" << QChar('c') << 3 << 2 << -1 << 2 << 2;
    QTest::newRow("missing") << "abc" << QChar('z') << 1 << -1 << -1 << -1 << -1;
    QTest::newRow("empty text") << "" << QChar('a') << 0 << -1 << -1 << -1 << -1;
    // The emoji takes units 1 and 2, so its low half DE00 is found at 2; going back from 0 there
    // is only the "x".
    QTest::newRow("lone surrogate unit") << QStringLiteral("x\U0001F600") << QChar(0xDE00) << 0 << 2 << 2 << 2 << -1;
}

void TestDataWrapper::charSearches()
{
    QFETCH(QString, text);
    QFETCH(QChar, unit);
    QFETCH(int, from);
    QFETCH(int, first);
    QFETCH(int, firstFrom);
    QFETCH(int, last);
    QFETCH(int, lastFrom);
    QCOMPARE(Wrapper::indexOfChar(text, unit), first);
    // The forward search is called only with a start of 0 or more; the row with -1 covers the
    // backward search.
    if (from >= 0)
        QCOMPARE(Wrapper::indexOfChar(text, unit, from), firstFrom);
    QCOMPARE(Wrapper::lastIndexOfChar(text, unit), last);
    QCOMPARE(Wrapper::lastIndexOfChar(text, unit, from), lastFrom);
    // charAt is asked only for indexes inside the text, so these rows set no rule for others.
    if (from >= 0 && from < text.size())
        QCOMPARE(Wrapper::charAt(text, from), text.at(from));
}

// Covers the search with a start index, which compares units literally, in contrast to the default
// search further down.
void TestDataWrapper::literalSearchFrom_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");
    QTest::newRow("second occurrence") << "abcabc"
                                       << "bc" << 2 << 4;
    // The start is included, so a match beginning exactly there counts.
    QTest::newRow("at from") << "abcabc"
                             << "bc" << 1 << 1;
    // After index 2 only "cab" is left; the "b" at 4 has no "c" behind it, and the match at 1 is
    // too early.
    QTest::newRow("must fit after from") << "abcab"
                                         << "bc" << 2 << -1;
    // An empty needle is not found, whereas QString::indexOf would report 0.
    QTest::newRow("empty needle") << "abc"
                                  << "" << 0 << -1;
    QTest::newRow("from at length") << "abc"
                                    << "c" << 3 << -1;
    // Unit by unit: the decomposed letter does not match the precomposed one.
    QTest::newRow("no canonical equivalence") << QStringLiteral("x\u00e9") << kEPlusAcute << 0 << -1;
    QTest::newRow("literal decomposed match") << QStringLiteral("xe\u0301") << kEPlusAcute << 0 << 1;
}

void TestDataWrapper::literalSearchFrom()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(int, from);
    QFETCH(int, expected);
    QCOMPARE(Wrapper::indexOfString(text, needle, from), expected);
}

// Covers the searches without an index. They treat canonically equivalent spellings as the same
// text, but report positions in the text as it was passed in, not in a normalized copy.
void TestDataWrapper::defaultSearch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("plain") << "abcabc"
                           << "bc" << 1 << 4;
    QTest::newRow("missing") << "abcabc"
                             << "cb" << -1 << -1;
    QTest::newRow("empty needle") << "abc"
                                  << "" << -1 << -1;
    QTest::newRow("empty text") << ""
                                << "a" << -1 << -1;
    QTest::newRow("needle longer") << "ab"
                                   << "abc" << -1 << -1;
    // The last match may overlap the first: "aa" fits at 0, 1 and 2, so the results are 0 and 2.
    QTest::newRow("overlapping") << "aaaa"
                                 << "aa" << 0 << 2;
    // Canonical equivalence, indexes in the receiver's own units.
    QTest::newRow("decomposed needle in precomposed text")
        << QStringLiteral("caf\u00e9 \u00e9t\u00e9") << kEPlusAcute << 3 << 7;
    // Each accent is a unit of its own here, so the letters sit at 3, 6 and 9; in a composed copy
    // the last would be at 7, which would be a wrong index for the caller.
    QTest::newRow("precomposed needle in decomposed text")
        << QStringLiteral("cafe\u0301 e\u0301te\u0301") << kEAcute << 3 << 9;
    // The needle has five units and matches four in the text, so the length of a match cannot be
    // taken from the needle.
    QTest::newRow("word across forms") << QStringLiteral("x caf\u00e9!") << QStringLiteral("cafe\u0301") << 2 << 2;
    QTest::newRow("mark order") << QStringLiteral("b") + kADotDotBelow + QStringLiteral("c") << kADotBelowDot << 1 << 1;
    // The three jamo spell the second syllable. The first syllable equals only the first two of
    // them, so the match is at 1.
    QTest::newRow("hangul syllable vs jamo")
        << QStringLiteral("\uac00\uac01") << QStringLiteral("\u1100\u1161\u11a8") << 1 << 1;
    // Only whole characters match: a base letter does not match the start of an accented one.
    QTest::newRow("base letter is not a match") << kEAcute << "e" << -1 << -1;
    // The "e" is a unit of its own here, but the accent after it belongs to the same character, so
    // it is no match.
    QTest::newRow("base letter in decomposed text") << kEPlusAcute << "e" << -1 << -1;
    QTest::newRow("lone mark is not a match") << kEPlusAcute << QStringLiteral("\u0301") << -1 << -1;
    QTest::newRow("base letter next to accented") << QStringLiteral("e\u00e9e") << "e" << 0 << 2;
    // The emoji takes two units, so with the "a" at 2 the second one starts at 3.
    QTest::newRow("astral plane") << QStringLiteral("\U0001F600a\U0001F600") << QStringLiteral("\U0001F600") << 0 << 3;
}

void TestDataWrapper::defaultSearch()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(int, first);
    QFETCH(int, last);
    QCOMPARE(Wrapper::indexOfString(text, needle), first);
    QCOMPARE(Wrapper::lastIndexOfString(text, needle), last);
    // contains must agree with the default search, so an empty needle is not contained in any text
    // here.
    QCOMPARE(Wrapper::contains(text, needle), first >= 0);
}

// The end column is an exclusive limit for the whole match, not for its start: start plus matched
// length may not exceed it.
void TestDataWrapper::lastIndexOfStringWithEnd_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("expected");
    // The match at 4 would reach to 6, past the limit of 5, so the one at 1 is returned.
    QTest::newRow("bc before 5") << "abcabc"
                                 << "bc" << 5 << 1;
    QTest::newRow("bc before 6") << "abcabc"
                                 << "bc" << 6 << 4;
    // "bc" at 1 ends at 3, one beyond the limit. The row with end 3 shows the same match just
    // fitting.
    QTest::newRow("bc before 2") << "abcabc"
                                 << "bc" << 2 << -1;
    QTest::newRow("bc before 3") << "abcabc"
                                 << "bc" << 3 << 1;
    QTest::newRow("end 0") << "abc"
                           << "a" << 0 << -1;
    QTest::newRow("empty needle") << "abc"
                                  << "" << 3 << -1;
    // The later letter starts at 2, right at the limit, so the one at 0 is the answer, found
    // through its other spelling.
    QTest::newRow("equivalent forms") << QStringLiteral("\u00e9x\u00e9") << kEPlusAcute << 2 << 0;
}

void TestDataWrapper::lastIndexOfStringWithEnd()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(int, end);
    QFETCH(int, expected);
    QCOMPARE(Wrapper::lastIndexOfString(text, needle, end), expected);
}

// Targets are found as in the default search, by equivalence and whole characters, and the text
// between matches is kept as it is.
void TestDataWrapper::replaceAll_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");
    QTest::newRow("every occurrence") << "a-b-c"
                                      << "-"
                                      << "+"
                                      << "a+b+c";
    // After "aa" at 0 is replaced, the search goes on behind it, which leaves one "a": the result
    // is "ba", not "ab".
    QTest::newRow("left to right, no overlap") << "aaa"
                                               << "aa"
                                               << "b"
                                               << "ba";
    // Inserted text is not searched again; otherwise this would never come to an end.
    QTest::newRow("replacement holds the target") << "ab"
                                                  << "a"
                                                  << "aa"
                                                  << "aab";
    QTest::newRow("to nothing") << "a b c"
                                << " "
                                << ""
                                << "abc";
    // An empty target leaves the text unchanged, while QString::replace would insert the
    // replacement between the characters.
    QTest::newRow("empty target") << "abc"
                                  << ""
                                  << "x"
                                  << "abc";
    QTest::newRow("missing") << "abc"
                             << "z"
                             << "x"
                             << "abc";
    QTest::newRow("whole text") << "abc"
                                << "abc"
                                << ""
                                << "";
    // Both spellings of the accented letter are replaced as a whole, so no combining mark is left
    // behind in the second word.
    QTest::newRow("equivalent forms") << QStringLiteral("caf\u00e9 cafe\u0301") << kEPlusAcute << "e"
                                      << "cafe cafe";
    QTest::newRow("accented letter untouched") << QStringLiteral("e\u00e9") << "e"
                                               << "E" << QStringLiteral("E\u00e9");
}

void TestDataWrapper::replaceAll()
{
    QFETCH(QString, text);
    QFETCH(QString, target);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    QCOMPARE(Wrapper::replaceAll(text, target, replacement), expected);
}

// The order columns hold exactly -1, 0 or 1, so a comparison that returned some other negative or
// positive number would fail.
void TestDataWrapper::comparisons_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("orderIgnoringCase");
    QTest::addColumn<bool>("equal");
    QTest::addColumn<bool>("equalIgnoringCase");
    QTest::newRow("same") << "abc"
                          << "abc" << 0 << 0 << true << true;
    QTest::newRow("before") << "abc"
                            << "abd" << -1 << -1 << false << false;
    QTest::newRow("after") << "b"
                           << "a" << 1 << 1 << false << false;
    QTest::newRow("prefix sorts first") << "ab"
                                        << "abc" << -1 << -1 << false << false;
    // Upper case sorts first by code point: "A" is 65 and "a" is 97. Ignoring case the difference
    // disappears.
    QTest::newRow("case") << "ABC"
                          << "abc" << -1 << 0 << false << true;
    // Case can turn the order round: 97 is above 66, but as lower-case letters "a" comes before
    // "b".
    QTest::newRow("case, other direction") << "a"
                                           << "B" << 1 << -1 << false << false;
    // The two notions part here: the order is 0 for equivalent spellings, yet equals is false, as
    // it compares units. A compareTo result of 0 must not be read as equals being true.
    QTest::newRow("canonically equal") << kEAcute << kEPlusAcute << 0 << 0 << false << false;
    QTest::newRow("mark order") << kADotBelowDot << kADotDotBelow << 0 << 0 << false << false;
    // Code point order: U+1F600 (surrogates D83D..) sorts after U+FF21 by code point.
    QTest::newRow("astral after BMP") << QStringLiteral("\U0001F600") << QStringLiteral("\uff21") << 1 << 1 << false
                                      << false;
    QTest::newRow("empty") << ""
                           << "" << 0 << 0 << true << true;
    QTest::newRow("sharp s lower-case equal")
        << QStringLiteral("STRASSE") << QStringLiteral("strasse") << -1 << 0 << false << true;
}

void TestDataWrapper::comparisons()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QFETCH(int, orderIgnoringCase);
    QFETCH(bool, equal);
    QFETCH(bool, equalIgnoringCase);
    QCOMPARE(Wrapper::compareTo(a, b), order);
    // Swapping the arguments has to flip the sign, so every row also tests the opposite direction.
    QCOMPARE(Wrapper::compareTo(b, a), -order);
    QCOMPARE(Wrapper::compareToIgnoreCase(a, b), orderIgnoringCase);
    QCOMPARE(Wrapper::equals(a, b), equal);
    QCOMPARE(Wrapper::equalsIgnoreCase(a, b), equalIgnoringCase);
}

// Case changes may alter the length: the sharp s becomes two letters, so eight units turn into
// nine.
void TestDataWrapper::caseForms()
{
    // Full mappings, not tied to a locale (no Turkish dotless i).
    QCOMPARE(Wrapper::toUpperCase(QStringLiteral("stra\u00dfe i")), QStringLiteral("STRASSE I"));
    QCOMPARE(Wrapper::toLowerCase(QStringLiteral("ABC \u0130")), QStringLiteral("abc i\u0307"));
    // Characters without case pass through unchanged.
    QCOMPARE(Wrapper::toLowerCase(QStringLiteral("\u4e2d\u6587")), QStringLiteral("\u4e2d\u6587"));
}

// The expected digests are in lower-case hex, so upper-case output would fail.
void TestDataWrapper::md5_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");
    // RFC 1321 test suite.
    QTest::newRow("rfc empty") << ""
                               << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("rfc a") << "a"
                           << "0cc175b9c0f1b6a831c399e269772661";
    QTest::newRow("rfc abc") << "abc"
                             << "900150983cd24fb0d6963f7d28e17f72";
    QTest::newRow("rfc message digest") << "message digest"
                                        << "f96b697d7cb7938d525a2f31aaf161d0";
    QTest::newRow("rfc alphabet") << "abcdefghijklmnopqrstuvwxyz"
                                  << "c3fcd3d76192e4007dfb496cca67e13b";
    // With 80 bytes this input is longer than one 64-byte MD5 block, so it also covers carrying
    // state from block to block.
    QTest::newRow("rfc digits") << "12345678901234567890123456789012345678901234567890123456789012345678901234567890"
                                << "57edf4a22be3c955ac49da2e2107b67a";
    // Only the bytes before a first zero byte count.
    QTest::newRow("cut at zero") << QString::fromLatin1("abc\0def", 7) << "900150983cd24fb0d6963f7d28e17f72";
    // Nothing comes before the zero, so the digest is that of the empty text. The explicit length
    // 4 is needed to get the zero into the QString at all.
    QTest::newRow("zero first") << QString::fromLatin1("\0abc", 4) << "d41d8cd98f00b204e9800998ecf8427e";
    // UTF-8 bytes: "中" is E4 B8 AD.
    QTest::newRow("utf-8") << QStringLiteral(
        "\u4e2d") << QString::fromLatin1(QCryptographicHash::hash("\xe4\xb8\xad", QCryptographicHash::Md5).toHex());
}

void TestDataWrapper::md5()
{
    QFETCH(QString, text);
    QFETCH(QString, digest);
    QCOMPARE(Addition::MD5(text), digest);
}

// Supplies a main with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestDataWrapper)
#include "tst_data_wrapper.moc"
