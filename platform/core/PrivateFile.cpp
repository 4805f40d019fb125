/*
 * Opens, checks, creates, reads and replaces files that must belong to the current user alone. The
 * checks run in refusal() on a descriptor that is already open, so the verdict concerns the file
 * that was opened and not whatever the path names later. open(), inspect() and replace() each open
 * without following a final link and hand the descriptor to refusal(); ensure() builds on open(),
 * and replace() fills a temporary file through writeAll() before renaming it into place. Failures
 * travel as short texts, an empty one meaning that the file passed.
 */
#include "platform/core/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace PrivateFile {

namespace {

// The default argument reads errno at each call, so call this before anything else that may change
// errno.
QString errnoText(int error = errno)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a path opened with O_NOFOLLOW could not be opened.
QString openFailure(int error)
{
    return error == ELOOP ? QStringLiteral("a symbolic link") : errnoText(error);
}

} // namespace

QString refusal(int fd, WiderMode wider, struct stat *info)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return errnoText();
    // Filled before the checks, so the caller gets the metadata of a refused file too.
    if (info)
        *info = st;
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("not a plain file");
    // Root may open anything: ownership is compared, not left to the kernel.
    if (st.st_uid != ::geteuid())
        return QStringLiteral("owned by another user");
    // A second name may lie outside the sandbox; which one is ours cannot be told.
    if (st.st_nlink != 1)
        return QStringLiteral("a hard link");
    // 077 covers the group and other bits: 0644 & 077 leaves 044, so the file is refused or
    // tightened to 0600.
    if ((st.st_mode & 077) != 0) {
        if (wider == WiderMode::Refuse)
            return QStringLiteral("readable or writable by others");
        if (::fchmod(fd, st.st_mode & 0700) != 0)
            return QStringLiteral("its mode cannot be tightened: %1").arg(errnoText());
        if (info)
            info->st_mode &= ~mode_t(077);
    }
    return {};
}

int open(const QString &path, int flags, WiderMode wider, QString *reason)
{
    // O_NONBLOCK: a FIFO put at the path must not block the opening; it is refused below.
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        // Building the text may change errno; the value is kept and put back for callers that test
        // for ENOENT.
        const int error = errno;
        if (reason)
            *reason = openFailure(error);
        errno = error;
        return -1;
    }
    const QString refused = refusal(fd, wider);
    if (!refused.isEmpty()) {
        ::close(fd);
        if (reason)
            *reason = refused;
        // Set after close(), which may change errno itself; a refusal thus cannot pass for ENOENT.
        errno = EPERM;
        return -1;
    }
    // Plain files ignore O_NONBLOCK, but the descriptor keeps no surprise for its user.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

Inspection inspect(const QString &path, WiderMode wider)
{
    Inspection result;
    // No O_CREAT: looking at a missing file must not make it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            result.state = State::Missing;
            return result;
        }
        // The state stays Refused, the default of Inspection.
        result.reason = openFailure(errno);
        return result;
    }
    result.reason = refusal(fd, wider, &result.info);
    ::close(fd);
    result.state = result.reason.isEmpty() ? State::Usable : State::Refused;
    return result;
}

bool ensure(const QString &path, WiderMode wider, QString *reason)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Without O_EXCL or O_TRUNC a file already there is accepted with its contents, provided it
    // passes the checks.
    const int fd = open(path, O_RDONLY | O_CREAT, wider, reason);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // write() may take less than asked: if 4 of 10 bytes go out, data moves on by 4 and 6 are
    // left. Empty input succeeds without a call.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

bool replace(const QString &path, const QByteArray &bytes, WiderMode wider, QString *reason)
{
    QString failure;
    const auto fail = [&](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    // The later steps name files relative to this descriptor, so they stay in the folder checked
    // here even if its path is changed meanwhile.
    const int dir
        = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return fail(
            errno == ELOOP || errno == ENOTDIR ? QStringLiteral("its folder is a link or no folder") : errnoText());
    struct stat folder;
    if (::fstat(dir, &folder) != 0 || folder.st_uid != ::geteuid()) {
        ::close(dir);
        return fail(QStringLiteral("its folder is owned by another user"));
    }
    const QByteArray name = QFile::encodeName(info.fileName());
    const int current = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // ENOENT is the ordinary first write: there is no old file to judge.
    if (current < 0 && errno != ENOENT) {
        const QString why = openFailure(errno);
        ::close(dir);
        return fail(why);
    }
    if (current >= 0) {
        const QString refused = refusal(current, wider);
        ::close(current);
        if (!refused.isEmpty()) {
            ::close(dir);
            return fail(refused);
        }
    }
    // A fresh random name each time: nothing another process put there in advance is opened.
    QByteArray temporary;
    int fd = -1;
    // Only a name already taken is worth another try; other errors would recur, so they end the
    // loop.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = '.' + name + '.' + QByteArray::number(quint64(::getpid())) + '-'
            + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const QString why = errnoText();
        ::close(dir);
        return fail(why);
    }
    bool ok = writeAll(fd, bytes);
    // fsync() stands on the left so that it runs after a failed write too. The bytes must reach
    // the disk before the rename, or a crash could leave the final name on an incomplete file.
    ok = ::fsync(fd) == 0 && ok;
    if (!ok)
        failure = errnoText();
    ok = ::close(fd) == 0 && ok;
    if (ok && ::renameat(dir, temporary.constData(), dir, name.constData()) != 0) {
        failure = errnoText();
        ok = false;
    }
    // On failure the temporary file is removed and the old one stays as it was; on success the
    // folder is flushed, since the rename is an entry in it.
    if (!ok)
        ::unlinkat(dir, temporary.constData(), 0);
    else
        ::fsync(dir);
    ::close(dir);
    return ok || fail(failure.isEmpty() ? QStringLiteral("cannot be written") : failure);
}

bool readAll(int fd, QByteArray *out, QString *reason)
{
    // Reading starts at the descriptor's current offset. After an error, out keeps the bytes read
    // before it.
    out->clear();
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (reason)
                *reason = errnoText();
            return false;
        }
        out->append(buffer, n);
    }
}

} // namespace PrivateFile
