#include "app/CrashHook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <map>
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

// The full symbol table of one loaded file. dladdr only knows the dynamic symbols, and the
// program exports none of its own (exporting them all costs every start milliseconds of symbol
// look-ups), so the program's functions are named from its .symtab, read when a crash is written.
// A stripped file has no .symtab: its frames keep file and offset.
class ElfSymbols
{
public:
    explicit ElfSymbols(const QString &path)
    {
        // Mapped, not read: the program file holds its debug information too (tens of MB), of
        // which only the symbol table is looked at.
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly))
            return;
        const auto size = quint64(m_file.size());
        m_data = reinterpret_cast<const char *>(m_file.map(0, qint64(size)));
        if (!m_data)
            return;
        if (size < sizeof(Elf64_Ehdr))
            return;
        const auto *header = reinterpret_cast<const Elf64_Ehdr *>(m_data);
        if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64
            || header->e_shentsize != sizeof(Elf64_Shdr) || header->e_shoff == 0
            || header->e_shoff + quint64(header->e_shnum) * sizeof(Elf64_Shdr) > size)
            return;
        m_relative = header->e_type == ET_DYN;
        const auto *sections = reinterpret_cast<const Elf64_Shdr *>(m_data + header->e_shoff);
        for (int i = 0; i < header->e_shnum; ++i) {
            const Elf64_Shdr &table = sections[i];
            if (table.sh_type != SHT_SYMTAB || table.sh_link >= header->e_shnum
                || table.sh_entsize != sizeof(Elf64_Sym))
                continue;
            const Elf64_Shdr &names = sections[table.sh_link];
            if (table.sh_offset + table.sh_size > size || names.sh_offset + names.sh_size > size)
                return;
            m_symbols = reinterpret_cast<const Elf64_Sym *>(m_data + table.sh_offset);
            m_symbolCount = table.sh_size / sizeof(Elf64_Sym);
            m_names = m_data + names.sh_offset;
            m_namesSize = names.sh_size;
            return;
        }
    }

    // The function holding the address, with the address's offset into it; null when unknown.
    const char *find(quintptr address, quintptr base, quintptr *offset) const
    {
        const quint64 key = m_relative ? address - base : address;
        for (quint64 i = 0; i < m_symbolCount; ++i) {
            const Elf64_Sym &symbol = m_symbols[i];
            if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0 || symbol.st_name >= m_namesSize)
                continue;
            if (key >= symbol.st_value && key < symbol.st_value + qMax<quint64>(symbol.st_size, 1)) {
                const char *name = m_names + symbol.st_name;
                if (!std::memchr(name, 0, m_namesSize - symbol.st_name))
                    return nullptr;
                *offset = quintptr(key - symbol.st_value);
                return name;
            }
        }
        return nullptr;
    }

private:
    QFile m_file;
    const char *m_data = nullptr;
    const Elf64_Sym *m_symbols = nullptr;
    quint64 m_symbolCount = 0;
    const char *m_names = nullptr;
    quint64 m_namesSize = 0;
    bool m_relative = false;
};

// Where the file holding this code (the program) is loaded.
void *programBase()
{
    Dl_info info {};
    return dladdr(reinterpret_cast<void *>(&programBase), &info) != 0 ? info.dli_fbase : nullptr;
}

QStringList symbolise(void *const *frames, int count)
{
    QStringList lines;
    lines.reserve(count);
    std::map<QString, std::unique_ptr<ElfSymbols>> tables;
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
                // The program itself is read through /proc: the loader names it by argv[0],
                // which need not lead to it from the current folder.
                const QString path = info.dli_fbase == programBase() ? QStringLiteral("/proc/self/exe")
                    : info.dli_fname && *info.dli_fname              ? QString::fromLocal8Bit(info.dli_fname)
                                                                     : QString();
                if (!path.isEmpty()) {
                    std::unique_ptr<ElfSymbols> &table = tables[path];
                    if (!table)
                        table = std::make_unique<ElfSymbols>(path);
                    quintptr inside = 0;
                    if (const char *name = table->find(address, reinterpret_cast<quintptr>(info.dli_fbase), &inside)) {
                        symbol = demangle(name);
                        offset = inside;
                    }
                }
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
