/*
 * Stores small items by service and account, either through the system keychain plugin or in a
 * private file. read(), write() and remove() first ask systemUsable(), then pass the plugin's
 * result through answered(). An Unavailable outcome is remembered in g_systemUnavailable and the
 * same call goes on to the file; any other outcome is final and the file is not consulted. File
 * changes read the whole list, alter it and replace the file by a rename, all under g_fileMutex.
 */
#include "platform/core/Keychain.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QThread>

#include "platform/core/KeychainBackend.h"
#include "platform/core/PluginLoader.h"
#include "platform/core/PrivateFile.h"
#include "platform/core/SandboxPaths.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A keychain that has not answered in this time is taken as absent for the rest of the process.
constexpr int kSystemTimeoutMs = 1500;

// Both flags are atomic because systemUsable() reads them before it has checked which thread it
// runs on.
std::atomic<Keychain::Backend> g_backend { Keychain::Backend::Automatic };
std::atomic<bool> g_systemUnavailable { false };
// Held from reading the list to replacing the file; otherwise two threads could start from the
// same list and one would lose the other's item.
QMutex g_fileMutex;

// The plugin is loaded on the first item asked for, on the main thread (systemUsable() makes sure).
KeychainBackend *systemKeychain()
{
    // Initialised once, and a null result is kept as well: setBackend() clears the unavailable
    // mark but does not bring about a second attempt to load the plugin.
    static KeychainBackend *const backend = [] {
        QString error;
        auto *found
            = qobject_cast<KeychainBackend *>(PluginLoader::instance(QStringLiteral("kelvara_keychain"), &error));
        if (!found)
            qWarning("keychain: no system keychain, items are kept in the private file: %s", qPrintable(error));
        return found;
    }();
    return backend;
}

bool systemUsable()
{
    switch (g_backend.load()) {
    case Keychain::Backend::File:
        return false;
    // A forced System skips the mark and the bus test, yet still needs the main thread and the
    // plugin below.
    case Keychain::Backend::System:
        break;
    case Keychain::Backend::Automatic:
        if (g_systemUnavailable.load())
            return false;
        // Without a session bus there is no Secret Service or KWallet to ask.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            return false;
        break;
    }
    // The jobs answer through the event loop of the main thread.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return false;
    // Comes last because it may load the plugin, which has to happen on the main thread checked
    // just above.
    if (!systemKeychain()) {
        g_systemUnavailable = true;
        return false;
    }
    return true;
}

// An answer of the system keychain, or std::nullopt when the file has to serve instead.
std::optional<KeychainBackend::Result> answered(const KeychainBackend::Result &result)
{
    // The file serves this call even when System is forced, but only Automatic heeds the mark on
    // later calls.
    if (result.outcome == KeychainBackend::Outcome::Unavailable) {
        g_systemUnavailable = true;
        return std::nullopt;
    }
    return result;
}

// The fallback file: one item per line, "service<TAB>account<TAB>data", each Base64.
struct Item {
    QByteArray service;
    QByteArray account;
    QByteArray data;
};

enum class FileState { Missing, Ok, Refused };

FileState readItems(const QString &path, QList<Item> *items)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // The distinction matters to fileChange(), which creates a file when it is Missing but leaves
    // a Refused one alone. A symbolic link fails through O_NOFOLLOW with another error and so
    // counts as Refused.
    if (fd < 0)
        return errno == ENOENT ? FileState::Missing : FileState::Refused;
    // Checked on the open descriptor, not the path, so the test applies to the very file that is
    // read. Mode 0600 & 077 is 0 and passes; 0640 & 077 is 040 and is refused.
    struct stat st;
    // Only a plain file of ours that nobody else may read or write.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        return FileState::Refused;
    }
    QFile file;
    // Once this succeeds the QFile closes the descriptor; until then it has to be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return FileState::Refused;
    }
    const QByteArray content = file.readAll();
    for (const QByteArray &line : content.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // The newline after the last item leaves an empty piece with one field, which is skipped
        // here like any malformed line.
        if (fields.size() != 3)
            continue;
        items->append({ QByteArray::fromBase64(fields[0]), QByteArray::fromBase64(fields[1]),
            QByteArray::fromBase64(fields[2]) });
    }
    return FileState::Ok;
}

bool writeItems(const QString &path, const QList<Item> &items)
{
    QByteArray content;
    // Base64 contains neither tab nor newline, so the separators stay unambiguous whatever bytes
    // an item holds.
    for (const Item &item : items)
        content += item.service.toBase64() + '\t' + item.account.toBase64() + '\t' + item.data.toBase64() + '\n';
    const QString dir = path.left(path.lastIndexOf(QLatin1Char('/')));
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    const QByteArray target = QFile::encodeName(path);
    // Placed in the same directory, so that the rename stays within one file system and swaps old
    // for new in one step.
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData());
    // O_EXCL fails on an existing name, which is why a leftover was unlinked first. The mode 0600
    // is what readItems() demands.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = PrivateFile::writeAll(fd, content);
    // "ok" stands on the right, so fsync() and close() run even after a failed step. Syncing
    // before the rename keeps the target name from pointing at content not yet on disk.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

Keychain::ReadResult fileRead(const QString &service, const QString &account)
{
    QMutexLocker lock(&g_fileMutex);
    QList<Item> items;
    switch (readItems(Keychain::fallbackFilePath(), &items)) {
    case FileState::Missing:
        return { Keychain::Status::NotFound, {} };
    case FileState::Refused:
        return { Keychain::Status::Error, {} };
    case FileState::Ok:
        break;
    }
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    for (const Item &item : items) {
        if (item.service == s && item.account == a)
            return { Keychain::Status::Ok, item.data };
    }
    return { Keychain::Status::NotFound, {} };
}

// Without data the item is removed; with data it is added or replaced.
bool fileChange(const QString &service, const QString &account, const std::optional<QByteArray> &data)
{
    QMutexLocker lock(&g_fileMutex);
    const QString path = Keychain::fallbackFilePath();
    QList<Item> items;
    const FileState state = readItems(path, &items);
    if (state == FileState::Refused)
        return false;
    // Nothing to remove counts as success, and no file is created for it.
    if (state == FileState::Missing && !data)
        return true;
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    // Drops every match before appending, so a service and account pair occurs at most once after
    // a write.
    items.removeIf([&](const Item &item) { return item.service == s && item.account == a; });
    if (data)
        items.append({ s, a, *data });
    return writeItems(path, items);
}

} // namespace

Keychain::ReadResult Keychain::read(const QString &service, const QString &account)
{
    if (systemUsable()) {
        if (const auto result = answered(systemKeychain()->read(service, account, kSystemTimeoutMs))) {
            switch (result->outcome) {
            case KeychainBackend::Outcome::Ok:
                return { Status::Ok, result->data };
            case KeychainBackend::Outcome::NotFound:
                return { Status::NotFound, {} };
            // In practice Refused, since answered() has already turned Unavailable into the
            // fallback.
            default:
                return { Status::Error, {} };
            }
        }
    }
    return fileRead(service, account);
}

bool Keychain::write(const QString &service, const QString &account, const QByteArray &data)
{
    if (systemUsable()) {
        if (const auto result = answered(systemKeychain()->write(service, account, data, kSystemTimeoutMs)))
            return result->outcome == KeychainBackend::Outcome::Ok;
    }
    return fileChange(service, account, data);
}

bool Keychain::remove(const QString &service, const QString &account)
{
    if (systemUsable()) {
        // NotFound counts as success too, because the item is gone either way.
        if (const auto result = answered(systemKeychain()->remove(service, account, kSystemTimeoutMs)))
            return result->outcome != KeychainBackend::Outcome::Refused;
    }
    return fileChange(service, account, std::nullopt);
}

void Keychain::setBackend(Backend backend)
{
    g_backend = backend;
    // Lets Automatic try the system keychain again after an earlier failure.
    g_systemUnavailable = false;
}

Keychain::Backend Keychain::backend()
{
    return g_backend.load();
}

QString Keychain::fallbackFilePath()
{
    return SandboxPaths::library(QStringLiteral("Keychain/items.ini"));
}
