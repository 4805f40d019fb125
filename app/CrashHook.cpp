#include "app/CrashHook.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <typeinfo>
#include <unistd.h>

#include "platform/core/PrivateFile.h"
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

struct Frame {
    quintptr address = 0;
    QString module;
    QString function; // empty when unknown
    quintptr offset = 0; // into the function, or else the module's own address for offline look-up
    QString source; // "file:line" when the module carries line tables
};

// The modules of this process as elfutils reads them: each file's full symbol table (dladdr only
// knows exported symbols, and the program exports none of its own) and its line table when it
// carries debug information. Made only when an entry is written.
class ProcessModules
{
public:
    ProcessModules()
        : m_dwfl(dwfl_begin(&kCallbacks))
    {
        if (m_dwfl
            && (dwfl_linux_proc_report(m_dwfl, getpid()) != 0 || dwfl_report_end(m_dwfl, nullptr, nullptr) != 0)) {
            dwfl_end(m_dwfl);
            m_dwfl = nullptr;
        }
    }
    ~ProcessModules()
    {
        if (m_dwfl)
            dwfl_end(m_dwfl);
    }
    ProcessModules(const ProcessModules &) = delete;
    ProcessModules &operator=(const ProcessModules &) = delete;

    Frame resolve(void *pc) const
    {
        Frame frame;
        frame.address = reinterpret_cast<quintptr>(pc);
        // Stack addresses are return addresses: the call lies just before, and after a call that
        // never returns the next byte may already belong to the next function.
        const Dwarf_Addr call = frame.address - 1;
        Dwfl_Module *module = m_dwfl ? dwfl_addrmodule(m_dwfl, call) : nullptr;
        if (!module)
            return resolveExported(pc, frame);
        if (const char *path = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
            frame.module = QFileInfo(QString::fromLocal8Bit(path)).fileName();
        GElf_Off offset = 0;
        GElf_Sym symbol {};
        if (const char *name = dwfl_module_addrinfo(module, call, &offset, &symbol, nullptr, nullptr, nullptr)) {
            frame.function = demangle(name);
            frame.offset = quintptr(offset) + 1;
        } else {
            Dwarf_Addr bias = 0;
            dwfl_module_getelf(module, &bias);
            frame.offset = frame.address - quintptr(bias);
        }
        if (Dwfl_Line *line = dwfl_module_getsrc(module, call)) {
            int lineNumber = 0;
            if (const char *file = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr))
                frame.source
                    = QStringLiteral("%1:%2").arg(QFileInfo(QString::fromLocal8Bit(file)).fileName()).arg(lineNumber);
        }
        return frame;
    }

private:
    // Without the process's module list (no /proc): what the dynamic loader knows.
    static Frame resolveExported(void *pc, Frame frame)
    {
        Dl_info info {};
        if (dladdr(pc, &info) == 0)
            return frame;
        if (info.dli_fname && *info.dli_fname)
            frame.module = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
        if (info.dli_sname && info.dli_saddr) {
            frame.function = demangle(info.dli_sname);
            frame.offset = frame.address - reinterpret_cast<quintptr>(info.dli_saddr);
        } else if (info.dli_fbase) {
            frame.offset = frame.address - reinterpret_cast<quintptr>(info.dli_fbase);
        }
        return frame;
    }

    // Separate debug files only by build ID under the system's debug folder: the standard search
    // goes on to a debuginfod server when DEBUGINFOD_URLS is set, and a crashing app must not wait
    // on the network.
    static constexpr Dwfl_Callbacks kCallbacks
        = { dwfl_linux_proc_find_elf, dwfl_build_id_find_debuginfo, nullptr, nullptr };
    Dwfl *m_dwfl = nullptr;
};

QList<Frame> resolve(void *const *pcs, int count)
{
    const ProcessModules modules;
    QList<Frame> frames;
    frames.reserve(count);
    for (int i = 0; i < count; ++i)
        frames.append(modules.resolve(pcs[i]));
    return frames;
}

// Frames of the sanitizer runtimes, which wrap backtrace() and the throw entry in builds that
// use them.
bool isSanitizerFrame(const Frame &frame)
{
    return frame.module.startsWith(QLatin1String("libasan")) || frame.module.startsWith(QLatin1String("libubsan"))
        || frame.module.startsWith(QLatin1String("libclang_rt"))
        || frame.function.contains(QLatin1String("__interceptor_"));
}

// Drops the frames of the capture itself: up to the throw entry (the tracer's or a sanitizer's)
// when there is one near the top, and sanitizer frames in any case.
QList<Frame> withoutCapture(QList<Frame> frames)
{
    constexpr int kNear = 8;
    qsizetype first = 0;
    for (qsizetype i = 0; i < qMin<qsizetype>(kNear, frames.size()); ++i) {
        if (frames.at(i).function.contains(QLatin1String("__cxa_throw")))
            first = i + 1;
    }
    while (first < frames.size() && isSanitizerFrame(frames.at(first)))
        ++first;
    return frames.mid(first);
}

QStringList frameLines(const QList<Frame> &frames)
{
    QStringList lines;
    lines.reserve(frames.size());
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const Frame &f = frames.at(i);
        const QString module = f.module.isEmpty() ? QStringLiteral("???") : f.module;
        // Without a name, the module's own address, as addr2line takes it.
        QString where = f.function.isEmpty() ? QStringLiteral("%1 + 0x%2").arg(module).arg(f.offset, 0, 16)
                                             : QStringLiteral("%1 + %2").arg(f.function).arg(f.offset);
        if (!f.source.isEmpty())
            where += QStringLiteral(" (%1)").arg(f.source);
        lines.append(QStringLiteral("%1 %2 0x%3 %4")
                         .arg(i, -3)
                         .arg(module, -28)
                         .arg(f.address, 16, 16, QLatin1Char('0'))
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
    void *pcs[kMaxFrames];
    const int count = backtrace(pcs, kMaxFrames);
    QList<Frame> frames = resolve(pcs, count);
    // A sanitizer's wrapper of backtrace() comes first; then this function itself.
    while (!frames.isEmpty() && isSanitizerFrame(frames.first()))
        frames.removeFirst();
    return frameLines(frames.mid(qMin<qsizetype>(skip + 1, frames.size())));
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
        stack = frameLines(withoutCapture(resolve(record.frames, record.count)));
    } else {
        stack = currentStack(1);
    }

    const QStringList systemLog = SystemUtilities::getAppLog(QStringLiteral("Kelvara"), false);
    const QByteArray bytes = entry(systemLog, exceptionPart(name, reason, stack)).toUtf8();
    const QString path = FileUtile::filePathAtAppDocuments(QStringLiteral("crashLog.txt"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The log carries the app's messages: private like the other files, never through a link.
    const int fd = PrivateFile::open(path, O_WRONLY | O_CREAT | O_APPEND, PrivateFile::WiderMode::Tighten);
    if (fd < 0)
        return false;
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        data += written;
        left -= written;
    }
    return ::close(fd) == 0 && left == 0;
}

} // namespace CrashHook
