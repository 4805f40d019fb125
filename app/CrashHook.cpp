#include "app/CrashHook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <memory>
#include <string>
#include <typeinfo>

#include "support/FileUtile.h"
#include "support/SystemUtilities.h"

extern "C" int kelvara_throw_trace_linked __attribute__((weak));

namespace CrashHook {
namespace {

constexpr int kMaxFrames = 128;

// The stack of this thread's latest throw: plain addresses only, so recording it is cheap and
// allocation-free; names are looked up when (and if) the hook writes an entry.
struct ThrowRecord {
    const void *object = nullptr;
    void *frames[kMaxFrames];
    int count = 0;
};
thread_local ThrowRecord t_lastThrow;

QString demangle(const char *name)
{
    if (!name)
        return {};
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && out ? out.get() : name);
}

QStringList symbolise(void *const *frames, int count)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        const auto address = reinterpret_cast<quintptr>(frames[i]);
        Dl_info info {};
        QString module = QStringLiteral("???");
        QString symbol;
        quintptr offset = 0;
        if (dladdr(frames[i], &info) != 0) {
            if (info.dli_fname && *info.dli_fname)
                module = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
            if (info.dli_sname) {
                symbol = demangle(info.dli_sname);
                offset = address - reinterpret_cast<quintptr>(info.dli_saddr);
            } else if (info.dli_fbase) {
                offset = address - reinterpret_cast<quintptr>(info.dli_fbase);
            }
        }
        const QString where = symbol.isEmpty() ? QStringLiteral("%1 + %2").arg(module).arg(offset)
                                               : QStringLiteral("%1 + %2").arg(symbol).arg(offset);
        lines.append(QStringLiteral("%1 %2 0x%3 %4")
                         .arg(i, -3)
                         .arg(module, -28)
                         .arg(address, 16, 16, QLatin1Char('0'))
                         .arg(where));
    }
    return lines;
}

QString currentTypeName()
{
    const std::type_info *type = abi::__cxa_current_exception_type();
    return type ? demangle(type->name()) : QString();
}

[[noreturn]] void terminateHandler()
{
    recordCurrentException();
    std::abort();
}

} // namespace

void install()
{
    std::set_terminate(&terminateHandler);
}

void noteThrow(const void *thrownObject) noexcept
{
    ThrowRecord &record = t_lastThrow;
    record.object = thrownObject;
    record.count = backtrace(record.frames, kMaxFrames);
}

bool tracesThrows() noexcept
{
    return &kelvara_throw_trace_linked != nullptr;
}

QString quotedElement(const QString &text)
{
    // Old-style property lists leave a string bare only when it is made of these characters.
    static const QString bare = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$+/:.-");
    bool needsQuotes = text.isEmpty();
    for (const QChar c : text) {
        if (!bare.contains(c)) {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes)
        return text;
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\%1").arg(c.unicode(), 3, 8, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString listRendering(const QStringList &items)
{
    QString out = QStringLiteral("(\n");
    for (qsizetype i = 0; i < items.size(); ++i) {
        out += QStringLiteral("    ") + quotedElement(items.at(i));
        if (i + 1 < items.size())
            out += QLatin1Char(',');
        out += QLatin1Char('\n');
    }
    out += QLatin1Char(')');
    return out;
}

QString exceptionPart(const QString &name, const QString &reason, const QStringList &stack)
{
    return QStringLiteral("异常名称：%1\n异常原因：%2\n异常堆栈信息：%3").arg(name, reason, listRendering(stack));
}

QString entry(const QStringList &systemLog, const QString &exceptionPart)
{
    return QStringLiteral("SystemLog:%1 \n CrashLog:%2 \n\n\n").arg(listRendering(systemLog), exceptionPart);
}

QStringList currentStack(int skip)
{
    void *frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    const int first = qBound(0, skip + 1, count); // never this function itself
    return symbolise(frames + first, count - first);
}

bool recordCurrentException()
{
    std::exception_ptr current = std::current_exception();
    if (!current)
        return false;

    const QString name = currentTypeName();
    QString reason;
    const void *object = nullptr;
    try {
        std::rethrow_exception(current);
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
        object = &e;
    } catch (const char *text) {
        reason = QString::fromUtf8(text);
    } catch (const std::string &text) {
        reason = QString::fromStdString(text);
    } catch (...) { }

    QStringList stack;
    const ThrowRecord &record = t_lastThrow;
    if (record.count > 0 && (!object || object == record.object)) {
        // Drop the tracer's own frames (noteThrow and the interposed throw entry).
        const int first = qMin(2, record.count);
        stack = symbolise(record.frames + first, record.count - first);
    } else {
        stack = currentStack(1);
    }

    const QStringList systemLog = SystemUtilities::getAppLog(QStringLiteral("Kelvara"), false);
    const QByteArray bytes = entry(systemLog, exceptionPart(name, reason, stack)).toUtf8();
    const QString path = FileUtile::filePathAtAppDocuments(QStringLiteral("crashLog.txt"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "ab");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file) == size_t(bytes.size());
    return std::fclose(file) == 0 && written;
}

} // namespace CrashHook
