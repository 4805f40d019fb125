#include "platform/core/AppLog.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRecursiveMutex>

#include "platform/core/PrivateFile.h"
#include "platform/core/SandboxPaths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxFileBytes = 256 * 1024;
constexpr qint64 kMaxMessageBytes = 16 * 1024;

// Guards the log files and the state below. Recursive: a message raised while the log is being read
// on the same thread (a crash hook) must not dead-lock.
QRecursiveMutex g_mutex;
QString g_sender; // guarded
QtMessageHandler g_previous = nullptr; // guarded
bool g_installed = false; // guarded
// Kept per thread so that a message from another thread waits for the mutex and is still recorded;
// only re-entry on the same thread is diverted.
thread_local bool t_inHandler = false;

QString logPath()
{
    return SandboxPaths::library(QStringLiteral("Logs/app.log"));
}

QString levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug");
    case QtInfoMsg:
        return QStringLiteral("Info");
    case QtWarningMsg:
        return QStringLiteral("Warning");
    case QtCriticalMsg:
        return QStringLiteral("Critical");
    case QtFatalMsg:
        return QStringLiteral("Fatal");
    }
    return QStringLiteral("Debug");
}

// Pairs in an array keep their order, which a QJsonObject would replace with sorted keys:
// [["Sender","x"],["Level","Info"],...]. JSON escapes line breaks inside strings, so an entry is
// always one line, and readFile() depends on that when it splits.
QByteArray encodeEntry(const AppLog::Entry &entry)
{
    QJsonArray array;
    for (const auto &pair : entry)
        array.append(QJsonArray { pair.first, pair.second });
    QByteArray line = QJsonDocument(array).toJson(QJsonDocument::Compact);
    line.append('\n');
    return line;
}

// Opens the log for appending like the other private files: a link, a FIFO or another user's file
// at its path is refused, and the log line goes nowhere.
int openForAppend(const QString &path)
{
    // Read and write: the last byte is looked at before appending.
    return PrivateFile::open(path, O_RDWR | O_CREAT | O_APPEND, PrivateFile::WiderMode::Tighten);
}

// Plain POSIX calls: a QFile here could itself emit a warning back into this handler.
void appendLine(const QByteArray &line)
{
    const QString path = logPath();
    const QByteArray dir = QFile::encodeName(path.left(path.lastIndexOf(QLatin1Char('/'))));
    ::mkdir(dir.constData(), 0700);

    int fd = openForAppend(path);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size + line.size() > kMaxFileBytes) {
        ::close(fd);
        // rename moves the name, never what a link points to; the older file is checked when read.
        const QByteArray encoded = QFile::encodeName(path);
        const bool rotated = ::rename(encoded.constData(), (encoded + ".1").constData()) == 0;
        fd = openForAppend(path);
        if (fd < 0)
            return;
        // Something that cannot be replaced holds the older name (a folder): the log starts over
        // rather than grow without bound.
        if (!rotated && ::fstat(fd, &st) == 0 && st.st_size + line.size() > kMaxFileBytes && ::ftruncate(fd, 0) != 0) {
            ::close(fd);
            return;
        }
    }
    // A line cut short when the process died would swallow this entry too: end it first.
    QByteArray out = line;
    char last = '\n';
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        out.prepend('\n');
    PrivateFile::writeAll(fd, out);
    ::close(fd);
}

void echo(QtMsgType type, const QMessageLogContext &context, const QString &message, QtMessageHandler previous)
{
    if (previous)
        previous(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler previous = nullptr;
    // A message raised while this thread is writing an entry goes straight to stderr; handling it
    // normally could recurse without end.
    if (t_inHandler) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    t_inHandler = true;
    {
        QMutexLocker lock(&g_mutex);
        // Copied under the lock because uninstall() may clear it before the echo below.
        previous = g_previous;
        QString text = message;
        // Only the stored text is cut; the echo gets the full message. The length is counted in
        // UTF-16 units, so the line in UTF-8 can be longer.
        if (text.size() > kMaxMessageBytes)
            text = text.left(kMaxMessageBytes) + QStringLiteral("…");
        const AppLog::Entry entry {
            { QStringLiteral("Sender"), g_sender },
            { QStringLiteral("Level"), levelName(type) },
            { QStringLiteral("Time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) },
            { QStringLiteral("Message"), text },
        };
        appendLine(encodeEntry(entry));
    }
    t_inHandler = false;
    // Echoing comes after the lock is released and the flag cleared, so a slow previous handler
    // does not hold up other threads. The entry is by then already written, even if that handler
    // ends the process.
    echo(type, context, message, previous);
}

// On false, *entry may hold the pairs read before the bad one, so the caller must discard it.
bool decodeEntry(const QByteArray &line, AppLog::Entry *entry)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return false;
    entry->clear();
    for (const QJsonValue &value : doc.array()) {
        const QJsonArray pair = value.toArray();
        if (pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString())
            return false;
        entry->append({ pair.at(0).toString(), pair.at(1).toString() });
    }
    return true;
}

// Reads one log file; a missing file is no error, one that is not a private file of ours (a link,
// a FIFO, another user's) is not read. Lines that do not parse (an entry cut short when the process
// died) are passed over.
bool readFile(const QString &path, const std::optional<QString> &sender, QList<AppLog::Entry> *out, QString *error)
{
    QString reason;
    const int fd = PrivateFile::open(path, O_RDONLY, PrivateFile::WiderMode::Tighten, &reason);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray data = file.read(kMaxFileBytes * 4);
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    for (const QByteArray &line : data.split('\n')) {
        if (line.isEmpty())
            continue;
        AppLog::Entry entry;
        if (!decodeEntry(line, &entry))
            continue;
        if (sender) {
            const bool matches = std::any_of(entry.cbegin(), entry.cend(),
                [&](const auto &pair) { return pair.first == QLatin1String("Sender") && pair.second == *sender; });
            if (!matches)
                continue;
        }
        out->append(entry);
    }
    return true;
}

} // namespace

namespace AppLog {

void install(const QString &sender)
{
    QMutexLocker lock(&g_mutex);
    g_sender = sender;
    // A second call changes just the sender. Installing again would make handler() its own
    // predecessor, and the echo would call itself endlessly.
    if (g_installed)
        return;
    g_previous = qInstallMessageHandler(handler);
    g_installed = true;
}

void uninstall()
{
    QMutexLocker lock(&g_mutex);
    if (!g_installed)
        return;
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
    g_installed = false;
}

bool isInstalled()
{
    QMutexLocker lock(&g_mutex);
    return g_installed;
}

QString sender()
{
    QMutexLocker lock(&g_mutex);
    return g_sender;
}

QString logFilePath()
{
    return logPath();
}

QList<Entry> query(const std::optional<QString> &sender, QString *error)
{
    QMutexLocker lock(&g_mutex);
    QList<Entry> entries;
    QString failure;
    const QString path = logPath();
    // A refused older file does not hide the current one.
    readFile(path + QStringLiteral(".1"), sender, &entries, &failure);
    QString current;
    if (!readFile(path, sender, &entries, &current) && failure.isEmpty())
        failure = current;
    if (error)
        *error = failure;
    return entries;
}

void clear()
{
    QMutexLocker lock(&g_mutex);
    const QString path = logPath();
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".1"));
}

} // namespace AppLog
