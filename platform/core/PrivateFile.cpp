#include "platform/core/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace PrivateFile {

QString refusal(int fd, WiderMode wider, struct stat *info)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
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
    if ((st.st_mode & 077) != 0) {
        if (wider == WiderMode::Refuse)
            return QStringLiteral("readable or writable by others");
        if (::fchmod(fd, st.st_mode & 0700) != 0)
            return QStringLiteral("its mode cannot be tightened: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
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
        const int error = errno;
        if (reason)
            *reason = error == ELOOP ? QStringLiteral("a symbolic link") : QString::fromLocal8Bit(std::strerror(error));
        errno = error;
        return -1;
    }
    const QString refused = refusal(fd, wider);
    if (!refused.isEmpty()) {
        ::close(fd);
        if (reason)
            *reason = refused;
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
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            result.state = State::Missing;
            return result;
        }
        result.reason = errno == ELOOP ? QStringLiteral("a symbolic link") : QString::fromLocal8Bit(std::strerror(errno));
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
    const int fd = open(path, O_RDONLY | O_CREAT, wider, reason);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace PrivateFile
