// Shared set-up for the file-reading targets: one private sandbox folder for the whole run, and a
// way to put an input in place as a fresh file (a new inode each time, as a replaced file would be).
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {

// Aborts the run, naming the check: an input broke a property the target checks.
inline void requireAt(bool condition, const char *check, int line)
{
    if (condition)
        return;
    std::fprintf(stderr, "check failed (line %d): %s\n", line, check);
    std::abort();
}
#define FUZZ_REQUIRE(condition) FuzzSupport::requireAt((condition), #condition, __LINE__)

// Makes the application object and points KELVARA_SANDBOX at a new temporary folder; answers its
// path. The folder goes when the process ends normally.
inline QString startInSandbox(int *argc, char ***argv)
{
    static QCoreApplication *app = new QCoreApplication(*argc, *argv);
    Q_UNUSED(app)
    static QTemporaryDir *dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/kelvara-fuzz-XXXXXX"));
    FUZZ_REQUIRE(dir->isValid());
    qputenv("KELVARA_SANDBOX", QFile::encodeName(dir->path()));
    return dir->path();
}

// Replaces the file at path with bytes, mode as given, making its folder first.
inline void putFile(const QString &path, const QByteArray &bytes, mode_t mode = 0600)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    FUZZ_REQUIRE(fd >= 0);
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + offset, size_t(bytes.size() - offset));
        FUZZ_REQUIRE(n > 0);
        offset += n;
    }
    ::fchmod(fd, mode);
    ::close(fd);
}

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace FuzzSupport
