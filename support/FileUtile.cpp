/*
 * Builds paths in the app's sandbox folders and creates, stores, renames and removes items under
 * paths the caller gives. Failures are returned as false, and several are also logged. Creating
 * something that exists counts as success, and so does removeItem on something missing, while
 * removeAtDocumentFile reports a missing file as false. The existence tests follow symbolic links,
 * but the removal itself acts on the link.
 */
#include "support/FileUtile.h"

#include "platform/core/SandboxPaths.h"

#include <QDir>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString joinName(const QString &dir, const QString &name)
{
    return dir + QLatin1Char('/') + name;
}

bool existsAt(const QString &path)
{
    struct stat st;
    // stat follows links, so a link whose target is gone counts as missing.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

void logLine(const QString &line)
{
    qWarning("%s", qUtf8Printable(line));
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Removes a file, a symbolic link or a directory with its contents (links are not followed).
bool removePath(const QString &path, QString *error)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st;
    // lstat describes the link itself. With stat, a link to a directory would pass the S_ISDIR
    // test below, and the contents of its target would be removed.
    if (::lstat(encoded.constData(), &st) != 0) {
        *error = errnoText(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        if (QDir(path).removeRecursively())
            return true;
        *error = QStringLiteral("could not remove directory %1").arg(path);
        return false;
    }
    if (::unlink(encoded.constData()) != 0) {
        *error = errnoText(errno);
        return false;
    }
    return true;
}

} // namespace

QString FileUtile::sandboxRoot()
{
    return SandboxPaths::root();
}

QString FileUtile::filePathAtAppDocuments(const QString &name)
{
    return SandboxPaths::documents(name);
}

QString FileUtile::filePathAtAppLibrary(const QString &name)
{
    return SandboxPaths::library(name);
}

QString FileUtile::filePathAtAppCache(const QString &name)
{
    return SandboxPaths::caches(name);
}

QString FileUtile::filePathAtAppTemporary(const QString &name)
{
    return SandboxPaths::temporary(name);
}

bool FileUtile::exsitAtDocumentsFile(const QString &name)
{
    return existsAt(filePathAtAppDocuments(name));
}

bool FileUtile::renameItemAtDir(const QString &dir, const QString &fromName, const QString &toName)
{
    if (dir.isNull() || fromName.isNull() || toName.isNull())
        return false;
    const QByteArray from = QFile::encodeName(joinName(dir, fromName));
    const QByteArray to = QFile::encodeName(joinName(dir, toName));
    // A move never replaces what is already at the new name.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Copied at once, because the calls below overwrite errno and the log line needs the error
    // that decided the result.
    int error = errno;
    // These errors mean that the file system or kernel does not support RENAME_NOREPLACE. Plain
    // rename would replace an existing file, so lstat looks first; it also finds a link with no
    // target, which stat would miss.
    if (error == EINVAL || error == ENOSYS) {
        struct stat st;
        if (::lstat(to.constData(), &st) == 0)
            error = EEXIST;
        else if (::rename(from.constData(), to.constData()) == 0)
            return true;
        else
            error = errno;
    }
    logLine(QStringLiteral("move file error:%1").arg(errnoText(error)));
    return false;
}

bool FileUtile::storeItem(const QByteArray &data, const QString &name, const QString &dir)
{
    if (name.isNull() || dir.isNull())
        return false;
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves an earlier file as it was. The directory has to exist already; empty data gives an
    // empty file.
    QSaveFile file(joinName(dir, name));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool FileUtile::storeItem(const QString &text, const QString &name, const QString &dir)
{
    return storeItem(text.toUtf8(), name, dir);
}

bool FileUtile::createDir(const QString &path)
{
    if (path.isNull())
        return false;
    if (existsAt(path))
        return true;
    // mkdir -p, keeping the errno of the step that failed.
    const QString clean = QDir::cleanPath(path);
    const QStringList parts = clean.split(QLatin1Char('/'));
    // An absolute path starts from the root, since split leaves an empty first part that the loop
    // skips: "/a/b" gives "", "a", "b" and makes "/a", then "/a/b".
    QString current = clean.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        if (!current.isEmpty() && !current.endsWith(QLatin1Char('/')))
            current += QLatin1Char('/');
        current += part;
        const QByteArray encoded = QFile::encodeName(current);
        // An existing step is fine only if it is a directory or a link to one; a plain file in the
        // way is reported as ENOTDIR.
        if (::mkdir(encoded.constData(), 0777) == 0 || errno == EEXIST) {
            struct stat st;
            if (::stat(encoded.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
            errno = ENOTDIR;
        }
        logLine(QStringLiteral("could not create directory:%1 error message:%2").arg(path, errnoText(errno)));
        return false;
    }
    return true;
}

bool FileUtile::createFile(const QString &path)
{
    if (path.isNull())
        return false;
    if (existsAt(path))
        return true;
    // O_EXCL makes the call fail if the file has appeared since the test above, so an existing
    // file is never opened here. The parent directory is not created.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        logLine(QStringLiteral("counld not create file:%1").arg(path));
        return false;
    }
    ::close(fd);
    return true;
}

bool FileUtile::removeItem(const QString &name, const QString &dir)
{
    // An empty name would name the folder itself; removing a whole folder takes its own call.
    if (dir.isNull() || name.isEmpty())
        return false;
    const QString path = joinName(dir, name);
    // The wanted state is already reached, so a missing item is a success here.
    if (!existsAt(path))
        return true;
    QString error;
    if (!removePath(path, &error)) {
        logLine(QStringLiteral("removeItem error:%1").arg(error));
        return false;
    }
    return true;
}

bool FileUtile::removeAtDocumentFile(const QString &name)
{
    // Unlike removeItem, true here means that something was really removed.
    const QString path = filePathAtAppDocuments(name);
    // An empty name would name the Documents folder itself.
    if (name.isEmpty() || !existsAt(path))
        return false;
    QString error;
    if (!removePath(path, &error)) {
        logLine(QStringLiteral("removeItem error:%1").arg(error));
        return false;
    }
    return true;
}
