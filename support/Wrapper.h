#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// Search-and-slice helpers on strings. Indexes and lengths count UTF-16 code units; not found is -1.
// The "default search" (contains, indexOfString, lastIndexOfString, replaceAll) treats canonically
// equivalent texts as equal (a precomposed letter matches the letter with a combining mark) and
// only matches whole characters; indexes it answers refer to the receiver as given.
namespace Wrapper {

QChar charAt(const QString &s, int index);
int compareTo(const QString &s, const QString &other);
int compareToIgnoreCase(const QString &s, const QString &other);
bool contains(const QString &s, const QString &other);
bool startsWith(const QString &s, const QString &prefix);
bool endsWith(const QString &s, const QString &suffix);
bool equals(const QString &s, const QString &other);
bool equalsIgnoreCase(const QString &s, const QString &other);

int indexOfChar(const QString &s, QChar c);
int indexOfChar(const QString &s, QChar c, int fromIndex);
int indexOfString(const QString &s, const QString &other);
// Literal (unit by unit) search for an occurrence lying entirely in [fromIndex, length).
int indexOfString(const QString &s, const QString &other, int fromIndex);
int lastIndexOfChar(const QString &s, QChar c);
int lastIndexOfChar(const QString &s, QChar c, int fromIndex);
int lastIndexOfString(const QString &s, const QString &other);
// Default search, backwards, for the last occurrence lying entirely in [0, endIndex).
int lastIndexOfString(const QString &s, const QString &other, int endIndex);

// Units [from, to) when from < to, otherwise "".
QString substringFromIndex(const QString &s, int from, int to);
QString toLowerCase(const QString &s);
QString toUpperCase(const QString &s);
// Strips Unicode space separators (line and paragraph separators included), tab, LF, VT, FF, CR
// and U+0085 at both ends.
QString trim(const QString &s);
bool isEmpty(const QString &s);
// Whether a URL ("(https?|ftp|file)://...", any case) starts at the first unit.
bool isUrl(const QString &s);
QString replaceAll(const QString &s, const QString &target, const QString &replacement);
// Pieces between occurrences of the separator, empty pieces kept; an empty separator gives the
// receiver as the only piece.
QStringList split(const QString &s, const QString &separator);

} // namespace Wrapper
