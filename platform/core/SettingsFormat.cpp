/*
 * Provides QSettings with an INI format that is parsed and written here. Reading cuts the bytes
 * into logical lines with nextLine(), then turns section and key names into one slash-separated
 * key and passes each value through unescapedValue() and valueOf(). Writing goes the other way:
 * entries are put in order by group, then escapedKey() and escapedValue() produce text that the
 * reading side turns back into the same characters. Values in an "@" form that is not plain text
 * are kept undecoded as TypedValue, and writing refuses them. A malformed line makes read() answer
 * false but does not stop it, whereas write() stops at the first entry it cannot express.
 */
#include "platform/core/SettingsFormat.h"

#include <QStringList>

namespace {

// Used by escapedText() for characters after a numeric escape, which unescapedValue() would
// otherwise take as further digits of it.
bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Ends the run of digits in unescapedValue().
    return -1;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// One logical line: quotes may span line ends, a backslash joins the next line, and a ";" outside
// quotes ends the line (at its start: a comment). [start, end) is the line, equals the first "=".
struct Line {
    // Offsets into the whole data, not into the line; equals stays -1 when the line has no "=".
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype equals = -1;
};

bool nextLine(const QByteArray &data, qsizetype *pos, Line *line)
{
    const qsizetype size = data.size();
    qsizetype i = *pos;
    // Each round skips blanks and line ends, then one comment, until a line with content or the
    // end of the data is found.
    for (;;) {
        while (i < size && (isBlank(data.at(i)) || data.at(i) == '\n' || data.at(i) == '\r'))
            ++i;
        if (i >= size) {
            *pos = i;
            return false;
        }
        if (data.at(i) != ';')
            break;
        while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
            ++i;
    }
    line->start = i;
    line->equals = -1;
    bool inQuotes = false;
    while (i < size) {
        const char c = data.at(i);
        // Only the first "=" divides key from value: "a=b=c" is the key "a" with the value "b=c".
        if (c == '=' && line->equals < 0) {
            line->equals = i;
        } else if (!inQuotes && (c == '\n' || c == '\r' || c == ';')) {
            break; // the line ends, or a comment starts
        } else if (c == '\\') {
            // The character after a backslash is passed over unseen, so an escaped quote does not
            // toggle inQuotes and an escaped line end does not end the line. A two-character line
            // end counts as one.
            ++i;
            if (i < size) {
                const char next = data.at(i);
                if (i + 1 < size
                    && ((next == '\n' && data.at(i + 1) == '\r') || (next == '\r' && data.at(i + 1) == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        }
        ++i;
    }
    // A backslash as the very last byte moves i one past the size: for the three bytes of "a=\" it
    // ends at 4, and end must be 3.
    line->end = qMin(i, size);
    // The rest of a line cut by ";" is a comment.
    while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
        ++i;
    *pos = i;
    return true;
}

// "\" for "/", "%XX" and "%UXXXX" for other characters, as QSettings writes keys.
QString unescapedKey(QByteArrayView bytes)
{
    // Decoded from UTF-8 first, so the escapes are sought among characters. The key "a\b%20c"
    // becomes "a/b c".
    const QString decoded = QString::fromUtf8(bytes);
    QString result;
    result.reserve(decoded.size());
    qsizetype i = 0;
    while (i < decoded.size()) {
        const char16_t c = decoded.at(i).unicode();
        if (c == u'\\') {
            result += u'/';
            ++i;
            continue;
        }
        // A "%" at the very end has no digits after it and stands for itself.
        if (c != u'%' || i == decoded.size() - 1) {
            result += QChar(c);
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        int digits = 2;
        if (decoded.at(first) == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const ushort value
            = first + digits <= decoded.size() ? QStringView(decoded).sliced(first, digits).toUShort(&ok, 16) : 0;
        // Too few digits or wrong ones: the "%" is kept and reading goes on right behind it, so
        // "%zz" stays "%zz".
        if (!ok) {
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(value);
        i = first + digits;
    }
    return result;
}

// Cuts trailing blanks but never below limit, which protects blanks that came from an escape.
void chopBlanks(QString &text, qsizetype limit)
{
    while (text.size() > limit && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
}

// A value: quotes, C escapes ("\n", "\x4e2d", "\0"), and "," outside quotes making a list.
// Answers whether it was a list.
bool unescapedValue(QByteArrayView bytes, QString *text, QStringList *list)
{
    bool isList = false;
    bool inQuotes = false;
    // Set once the current item has had a quote; its trailing blanks are then kept, as they may
    // have stood inside the quotes.
    bool quoted = false;
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    // The length of text that trimming must not cut into. For "a\t " the escape leaves a tab and
    // moves the limit to 2, so only the final blank goes.
    qsizetype chopLimit = 0;
    const auto skipBlanks = [&] {
        while (i < size && isBlank(bytes.at(i)))
            ++i;
        chopLimit = text->size();
    };
    skipBlanks();
    while (i < size) {
        const char c = bytes.at(i);
        if (c == '\\') {
            ++i;
            if (i >= size)
                break;
            const char e = bytes.at(i++);
            static const char simple[][2] = { { 'a', '\a' }, { 'b', '\b' }, { 'f', '\f' }, { 'n', '\n' }, { 'r', '\r' },
                { 't', '\t' }, { 'v', '\v' }, { '"', '"' }, { '?', '?' }, { '\'', '\'' }, { '\\', '\\' } };
            bool done = false;
            for (const auto &pair : simple) {
                if (e == pair[0]) {
                    *text += QLatin1Char(pair[1]);
                    done = true;
                    break;
                }
            }
            // A numeric escape takes as many digits as follow: "\x4e2d" is one character, and
            // "\101" grows from 1 to 8 to 65, an "A". The value holds 16 bits, so with longer runs
            // the earliest digits drop out. "\x" without a digit adds nothing.
            if (!done && (e == 'x' || (e >= '0' && e <= '7'))) {
                const bool hex = e == 'x';
                char16_t value = hex ? 0 : char16_t(e - '0');
                bool any = !hex;
                while (i < size) {
                    const int digit = hex ? hexValue(bytes.at(i))
                                          : (bytes.at(i) >= '0' && bytes.at(i) <= '7' ? bytes.at(i) - '0' : -1);
                    if (digit < 0)
                        break;
                    value = char16_t((value << (hex ? 4 : 3)) + digit);
                    any = true;
                    ++i;
                }
                if (any)
                    *text += QChar(value);
            } else if (!done && (e == '\n' || e == '\r')) {
                // A backslash before a line end joins the lines and adds no character; both halves
                // of a two-character line end are taken.
                if (i < size && (bytes.at(i) == '\n' || bytes.at(i) == '\r') && bytes.at(i) != e)
                    ++i;
            }
            chopLimit = text->size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            // Blanks between a closing quote and the next comma are not part of the item.
            if (!inQuotes)
                skipBlanks();
        } else if (c == ',' && !inQuotes) {
            // In "a , b" the blank before the comma is trimmed here and the one after it by
            // skipBlanks(), giving "a" and "b".
            if (!quoted)
                chopBlanks(*text, chopLimit);
            if (!isList) {
                isList = true;
                list->clear();
            }
            list->append(*text);
            text->clear();
            quoted = false;
            ++i;
            // Must follow text->clear(): it also sets chopLimit, which has to be 0 for the new
            // item.
            skipBlanks();
        } else {
            // A run of ordinary bytes is decoded in one piece, because decoding byte by byte would
            // break multi-byte UTF-8 characters. Inside quotes a comma belongs to the run.
            qsizetype j = i + 1;
            while (j < size && bytes.at(j) != '\\' && bytes.at(j) != '"' && (bytes.at(j) != ',' || inQuotes))
                ++j;
            *text += QString::fromUtf8(bytes.sliced(i, j - i));
            i = j;
        }
    }
    if (!quoted)
        chopBlanks(*text, chopLimit);
    // The last item has no comma behind it. "a," therefore gives two items, the second one empty.
    if (isList)
        list->append(*text);
    return isList;
}

QVariant valueOf(const QString &text)
{
    if (!text.startsWith(u'@'))
        return text;
    // The doubled "@" marks a text that really starts with one: "@@x" is "@x".
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    // QSettings' form of a text holding a NUL character: a text all the same.
    if (text.startsWith(QLatin1String("@String(")) && text.endsWith(u')'))
        return text.mid(8, text.size() - 9);
    // Kept as written and marked by its type, so that callers can tell it from a plain text with
    // isTyped().
    return QVariant::fromValue(SettingsFormat::TypedValue { text });
}

void escapedKey(const QString &key, QByteArray &out)
{
    // Goes by UTF-16 unit, so a character beyond 0xFFFF becomes two "%U" escapes, one for each
    // surrogate, and unescapedKey() joins them again. "a/b c" is written "a\b%20c".
    for (const QChar ch : key) {
        const char16_t c = ch.unicode();
        if (c == u'/')
            out += '\\';
        else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
            || c == u'-' || c == u'.')
            out += char(c);
        else if (c <= 0xFF)
            out += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        else
            out += "%U" + QByteArray::number(c, 16).toUpper().rightJustified(4, '0');
    }
}

void escapedText(const QString &text, QByteArray &out)
{
    // out already holds the key and perhaps earlier list items; quotes go around this text only.
    const qsizetype start = out.size();
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    QString plain; // a run of characters written as they are, encoded at once (surrogate pairs)
    const auto flush = [&] {
        out += plain.toUtf8();
        plain.clear();
    };
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // Unquoted, a ";" would end the line in nextLine() and a "," would split the value into a
        // list.
        if (c == u';' || c == u',' || c == u'=')
            needsQuotes = true;
        // Character 1 followed by "a" is written "\x1\x61", as "\x1a" would read back as one
        // character. The flag stays set, since "\x61" would swallow a further digit just the same.
        if (escapeNextIfDigit && isHexDigit(c)) {
            flush();
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeNextIfDigit = false;
        static const char16_t controls[] = u"\a\b\f\n\r\t\v";
        static const char letters[] = "abfnrtv";
        const char16_t *control = c ? std::char_traits<char16_t>::find(controls, 7, c) : nullptr;
        if (control) {
            flush();
            out += '\\';
            out += letters[control - controls];
        } else if (c == u'"' || c == u'\\') {
            flush();
            out += '\\';
            out += char(c);
        } else if (c <= 0x1F || c == 0x7F) {
            flush();
            out += c == 0 ? QByteArray("\\0") : "\\x" + QByteArray::number(c, 16);
            escapeNextIfDigit = true;
        } else {
            plain += ch;
        }
    }
    flush();
    // Blanks at either edge would be trimmed on reading, so they need quotes as well. The size
    // test keeps an empty text from being indexed.
    if (needsQuotes || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

bool escapedValue(const QVariant &value, QByteArray &out)
{
    // Doubles a leading "@", which valueOf() takes off again.
    const auto text = [](QString s) { return s.startsWith(u'@') ? QLatin1Char('@') + s : s; };
    switch (value.typeId()) {
    // These types are written as their text and read back as text: the number 5 returns as "5".
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        escapedText(text(value.toString()), out);
        return true;
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        // An empty list has no form of its own; an entry with nothing after "=" reads back as an
        // empty text.
        if (list.isEmpty())
            return false;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i)
                out += ", ";
            escapedText(text(list.at(i)), out);
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace

namespace SettingsFormat {

QSettings::Format format()
{
    // Registered once, at the first call: QSettings has only a limited number of custom format
    // slots, and each registration takes one. The lambdas choose the device overloads of read()
    // and write().
    static const QSettings::Format registered = QSettings::registerFormat(
        QStringLiteral("ini"), [](QIODevice &device, QSettings::SettingsMap &map) { return read(device, map); },
        [](QIODevice &device, const QSettings::SettingsMap &map) { return write(device, map); });
    return registered;
}

QString normalizedKey(const QString &key)
{
    // Drops leading and doubled slashes as it copies, so at most one is left to chop at the end:
    // "//a//b/" becomes "a/b".
    QString result;
    result.reserve(key.size());
    for (const QChar c : key) {
        if (c == u'/' && (result.isEmpty() || result.back() == u'/'))
            continue;
        result += c;
    }
    if (result.endsWith(u'/'))
        result.chop(1);
    return result;
}

bool isTyped(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<TypedValue>();
}

QString shortText(const QVariant &value)
{
    // Counted in UTF-16 units; a text of 25 is cut to 24 plus the ellipsis.
    constexpr qsizetype kShown = 24;
    const QString text = isTyped(value) ? value.value<TypedValue>().text : value.toString();
    return text.size() > kShown ? text.left(kShown) + QStringLiteral("…") : text;
}

bool read(QIODevice &device, QSettings::SettingsMap &map)
{
    return read(device.readAll(), map);
}

bool read(const QByteArray &bytes, QSettings::SettingsMap &map)
{
    QByteArray data = bytes;
    // A UTF-8 byte order mark would otherwise become part of the first section or key name.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    bool ok = true;
    QString section; // with its trailing "/", empty for [General]
    qsizetype pos = 0;
    Line line;
    while (nextLine(data, &pos, &line)) {
        const QByteArrayView text = QByteArrayView(data).sliced(line.start, line.end - line.start);
        if (text.startsWith('[')) {
            const qsizetype close = text.indexOf(']');
            // Without a "]" the rest of the line serves as the name, so the entries below still
            // get a section.
            if (close < 0)
                ok = false;
            const QByteArray name = text.sliced(1, (close < 0 ? text.size() : close) - 1).trimmed().toByteArray();
            if (name.compare("general", Qt::CaseInsensitive) == 0) {
                section.clear();
            } else {
                // "%General" is how write() spells a group really named General, since "[General]"
                // holds the keys without a group. unescapedKey() would leave that "%" in place,
                // hence the separate test.
                section = name.compare("%general", Qt::CaseInsensitive) == 0 ? QStringLiteral("General")
                                                                             : unescapedKey(name);
                section += u'/';
            }
            continue;
        }
        if (line.equals < 0) {
            ok = false;
            continue;
        }
        const QString key = normalizedKey(
            section + unescapedKey(QByteArrayView(data).sliced(line.start, line.equals - line.start).trimmed()));
        // An entry without a name, such as "=x" under [a], would otherwise be stored under the key
        // "a" of the section itself.
        if (key.isEmpty() || key == normalizedKey(section))
            continue;
        QString value;
        QStringList list;
        const QByteArrayView raw = QByteArrayView(data).sliced(line.equals + 1, line.end - line.equals - 1);
        if (unescapedValue(raw, &value, &list)) {
            // A list of plain texts, as QSettings reads one; a typed entry makes it typed.
            QStringList texts;
            QVariant result;
            for (const QString &entry : std::as_const(list)) {
                const QVariant item = valueOf(entry);
                // The first typed entry stands for the whole value; the other items are dropped.
                if (isTyped(item)) {
                    result = item;
                    break;
                }
                texts.append(item.toString());
            }
            map.insert(key, result.isValid() ? result : QVariant(texts));
        } else {
            // insert() overwrites, so of several lines with the same key the last one counts.
            map.insert(key, valueOf(value));
        }
    }
    return ok;
}

bool write(QIODevice &device, const QSettings::SettingsMap &map)
{
    // The text is complete before the device is touched, so an entry that cannot be expressed
    // leaves the device unwritten.
    QByteArray out;
    return write(map, &out) && device.write(out) == out.size();
}

bool write(const QSettings::SettingsMap &map, QByteArray *out)
{
    out->clear();
    // Keys without a group first, under [General], then each group under its own section.
    struct Key {
        // "a/b/c" has the group "a" and the name "b/c", which escapedKey() writes as "b\c".
        QString group; // before the first "/" of the key
        QString name; // the rest
        QSettings::SettingsMap::const_iterator entry;
    };
    QList<Key> keys;
    // The first round takes keys without a slash, the second those with one. Within a round the
    // map's sorted order is kept, which brings normalized keys of one group together.
    for (const bool grouped : { false, true }) {
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QString key = normalizedKey(it.key());
            const qsizetype slash = key.indexOf(u'/');
            if ((slash >= 0) == grouped)
                keys.append({ grouped ? key.left(slash) : QString(), grouped ? key.mid(slash + 1) : key, it });
        }
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const auto &[group, name, entry] = keys.at(i);
        // A key that is empty after normalizing, such as "/", cannot be written.
        if (name.isEmpty())
            return false;
        // A new header is due whenever the group differs from that of the entry before. A group
        // called "general" in any letter case is written as "%General", to keep it apart from the
        // keys without a group.
        if (i == 0 || group != keys.at(i - 1).group) {
            if (i != 0)
                *out += '\n';
            *out += '[';
            if (group.isEmpty())
                *out += "General";
            else if (group.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                *out += "%General";
            else
                escapedKey(group, *out);
            *out += "]\n";
        }
        escapedKey(name, *out);
        *out += '=';
        // On failure *out keeps the text built so far, so callers must go by the answer before
        // using it.
        if (!escapedValue(entry.value(), *out))
            return false;
        *out += '\n';
    }
    return true;
}

} // namespace SettingsFormat
