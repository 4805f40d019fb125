/*
 * Turns an XML property list into nested QVariant values by recursive descent over one
 * forward-only stream reader. Parser::run steps through the root to its value, and value()
 * converts scalars itself or hands containers to dict() and array(), which call back into it one
 * level deeper. The position in the reader is shared by these methods, so each must stop on the
 * end tag of what it consumed. Failure travels up as nullopt, while the reason stays in the parser
 * until run() reports it.
 */
#include "portal/PlistReader.h"

#include "platform/core/Crypto.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>

namespace {

// Deep enough for any real table; keeps a hostile file from exhausting the stack.
constexpr int kMaxDepth = 64;

class Parser
{
public:
    explicit Parser(const QByteArray &document)
        : m_reader(document)
    { }

    std::optional<QVariant> run(QString *errorString)
    {
        std::optional<QVariant> result;
        while (m_reader.readNextStartElement()) {
            if (m_reader.name() != QLatin1String("plist")) {
                fail(QStringLiteral("the root element is not <plist>"));
                break;
            }
            if (!m_reader.readNextStartElement()) {
                fail(QStringLiteral("<plist> holds no value"));
                break;
            }
            result = value(0);
            // A second start element here is a sibling of the root value. The result is already
            // set by then, so the error test below has to come before it is returned.
            if (result && m_reader.readNextStartElement())
                fail(QStringLiteral("<plist> holds more than one value"));
            break;
        }
        // readNextStartElement() answers false both at an end tag and on malformed XML; only this
        // check tells a finished document from a broken one.
        if (!m_error.isEmpty() || m_reader.hasError()) {
            if (errorString)
                *errorString = m_error.isEmpty() ? m_reader.errorString() : m_error;
            return std::nullopt;
        }
        if (!result && errorString)
            *errorString = QStringLiteral("no property list");
        return result;
    }

private:
    void fail(const QString &message)
    {
        // The first message wins. Raising the error in the reader as well makes further reads
        // stop, so the enclosing loops end.
        if (m_error.isEmpty())
            m_error = message;
        m_reader.raiseError(message);
    }

    // The reader stands on the start element of a value; leaves it on that element's end.
    std::optional<QVariant> value(int depth)
    {
        // The root value has depth 0, so depth 64 is still read and depth 65 is refused.
        if (depth > kMaxDepth) {
            fail(QStringLiteral("nested too deeply"));
            return std::nullopt;
        }
        const QStringView name = m_reader.name();
        if (name == QLatin1String("dict"))
            return dict(depth);
        if (name == QLatin1String("array"))
            return array(depth);
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            const bool flag = name == QLatin1String("true");
            m_reader.skipCurrentElement();
            return QVariant(flag);
        }
        // Copied because name is a view into the reader, which the next read may overwrite.
        const QString tag = name.toString();
        // A child element inside a scalar raises a reader error here, with the reader's own text
        // as the reason.
        const QString text = m_reader.readElementText();
        if (m_reader.hasError())
            return std::nullopt;
        if (tag == QLatin1String("string"))
            return QVariant(text);
        if (tag == QLatin1String("integer")) {
            bool ok = false;
            const qlonglong n = text.trimmed().toLongLong(&ok);
            if (ok)
                return QVariant(n);
        } else if (tag == QLatin1String("real")) {
            bool ok = false;
            const double d = text.trimmed().toDouble(&ok);
            if (ok)
                return QVariant(d);
        } else if (tag == QLatin1String("data")) {
            // Line breaks and indentation inside the element are dropped before decoding: "AQ",
            // newline, tab, "ID" becomes "AQID".
            QByteArray compact = text.toLatin1();
            compact.replace(' ', "").replace('\n', "").replace('\r', "").replace('\t', "");
            if (const auto bytes = Base64::decode(compact))
                return QVariant(*bytes);
        } else if (tag == QLatin1String("date")) {
            const QDateTime when = QDateTime::fromString(text.trimmed(), Qt::ISODate);
            if (when.isValid())
                return QVariant(when);
        }
        // Reached by an unknown tag and by text that did not convert, such as "12x" or an integer
        // beyond 64 bits.
        fail(QStringLiteral("bad <%1> value").arg(tag));
        return std::nullopt;
    }

    std::optional<QVariant> dict(int depth)
    {
        QVariantMap map;
        while (m_reader.readNextStartElement()) {
            if (m_reader.name() != QLatin1String("key")) {
                fail(QStringLiteral("a <dict> entry does not start with <key>"));
                return std::nullopt;
            }
            const QString key = m_reader.readElementText();
            if (!m_reader.readNextStartElement()) {
                fail(QStringLiteral("<key>%1</key> has no value").arg(key));
                return std::nullopt;
            }
            auto v = value(depth + 1);
            if (!v)
                return std::nullopt;
            // A repeated key replaces the earlier value.
            map.insert(key, *v);
        }
        if (m_reader.hasError())
            return std::nullopt;
        return QVariant(map);
    }

    std::optional<QVariant> array(int depth)
    {
        QVariantList list;
        while (m_reader.readNextStartElement()) {
            auto v = value(depth + 1);
            if (!v)
                return std::nullopt;
            list.append(*v);
        }
        if (m_reader.hasError())
            return std::nullopt;
        return QVariant(list);
    }

    QXmlStreamReader m_reader;
    QString m_error;
};

} // namespace

namespace PlistReader {

std::optional<QVariant> read(const QByteArray &document, QString *errorString)
{
    return Parser(document).run(errorString);
}

std::optional<QVariantMap> readDictionaryFile(const QString &path, QString *errorString)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorString)
            *errorString = file.errorString();
        return std::nullopt;
    }
    const auto v = read(file.readAll(), errorString);
    // A null v has already had its reason written by read(); the message below is for a valid list
    // whose root is another type, such as an array.
    if (!v || v->typeId() != QMetaType::QVariantMap) {
        if (v && errorString)
            *errorString = QStringLiteral("the property list is not a dictionary");
        return std::nullopt;
    }
    return v->toMap();
}

} // namespace PlistReader
