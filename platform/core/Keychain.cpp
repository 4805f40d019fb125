#include "platform/core/Keychain.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include "support/FileUtile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A keychain that has not answered in this time is taken as absent for the rest of the process.
constexpr int kSystemTimeoutMs = 1500;

std::atomic<Keychain::Backend> g_backend { Keychain::Backend::Automatic };
std::atomic<bool> g_systemUnavailable { false };
QMutex g_fileMutex;

enum class SystemOutcome { Answered, Unavailable };

struct SystemResult {
    SystemOutcome outcome = SystemOutcome::Unavailable;
    Keychain::Status status = Keychain::Status::Error;
    QByteArray data;
};

bool systemUsable()
{
    switch (g_backend.load()) {
    case Keychain::Backend::File:
        return false;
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
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs a keychain job to its end or to the time limit, whichever comes first.
template <typename Job> SystemResult runJob(Job *job)
{
    struct State {
        bool done = false;
        QKeychain::Error error = QKeychain::OtherError;
        QByteArray data;
    };
    auto state = std::make_shared<State>();
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [state, &loop](QKeychain::Job *finished) {
        state->done = true;
        state->error = finished->error();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
            state->data = read->binaryData();
        loop.quit();
    });
    QTimer::singleShot(kSystemTimeoutMs, &loop, &QEventLoop::quit);
    job->setAutoDelete(true); // a job that is still running when we give up deletes itself later
    job->start();
    if (!state->done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    SystemResult result;
    if (!state->done) {
        g_systemUnavailable = true;
        return result;
    }
    switch (state->error) {
    case QKeychain::NoError:
        result.outcome = SystemOutcome::Answered;
        result.status = Keychain::Status::Ok;
        result.data = state->data;
        break;
    case QKeychain::EntryNotFound:
        result.outcome = SystemOutcome::Answered;
        result.status = Keychain::Status::NotFound;
        break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        g_systemUnavailable = true;
        break;
    default: // refused by the user or the system: an answer, not a missing keychain
        result.outcome = SystemOutcome::Answered;
        result.status = Keychain::Status::Error;
        break;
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
    if (fd < 0)
        return errno == ENOENT ? FileState::Missing : FileState::Refused;
    struct stat st;
    // Only a plain file of ours that nobody else may read or write.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        return FileState::Refused;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return FileState::Refused;
    }
    const QByteArray content = file.readAll();
    for (const QByteArray &line : content.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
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
    for (const Item &item : items)
        content += item.service.toBase64() + '\t' + item.account.toBase64() + '\t' + item.data.toBase64() + '\n';
    const QString dir = path.left(path.lastIndexOf(QLatin1Char('/')));
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qint64 offset = 0;
    bool ok = true;
    while (offset < content.size()) {
        const ssize_t written = ::write(fd, content.constData() + offset, size_t(content.size() - offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        offset += written;
    }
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

bool fileChange(const QString &service, const QString &account, const std::optional<QByteArray> &data)
{
    QMutexLocker lock(&g_fileMutex);
    const QString path = Keychain::fallbackFilePath();
    QList<Item> items;
    const FileState state = readItems(path, &items);
    if (state == FileState::Refused)
        return false;
    if (state == FileState::Missing && !data)
        return true;
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    items.removeIf([&](const Item &item) { return item.service == s && item.account == a; });
    if (data)
        items.append({ s, a, *data });
    return writeItems(path, items);
}

} // namespace

Keychain::ReadResult Keychain::read(const QString &service, const QString &account)
{
    if (systemUsable()) {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        const SystemResult result = runJob(job);
        if (result.outcome == SystemOutcome::Answered)
            return { result.status, result.data };
    }
    return fileRead(service, account);
}

bool Keychain::write(const QString &service, const QString &account, const QByteArray &data)
{
    if (systemUsable()) {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setBinaryData(data);
        const SystemResult result = runJob(job);
        if (result.outcome == SystemOutcome::Answered)
            return result.status == Status::Ok;
    }
    return fileChange(service, account, data);
}

bool Keychain::remove(const QString &service, const QString &account)
{
    if (systemUsable()) {
        auto *job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        const SystemResult result = runJob(job);
        if (result.outcome == SystemOutcome::Answered)
            return result.status != Status::Error;
    }
    return fileChange(service, account, std::nullopt);
}

void Keychain::setBackend(Backend backend)
{
    g_backend = backend;
    g_systemUnavailable = false;
}

Keychain::Backend Keychain::backend()
{
    return g_backend.load();
}

QString Keychain::fallbackFilePath()
{
    return FileUtile::filePathAtAppLibrary(QStringLiteral("Keychain/items.ini"));
}
