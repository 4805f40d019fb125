#pragma once

#include <QString>

#include <sys/stat.h>

// The application's private files (statistics, settings, crash log, app log, keychain fallback):
// plain files of this user under one name, never reached through a link. A symbolic link, a hard
// link, another kind of file or a file of another user is refused, so that nothing outside the
// sandbox is read as ours or written through. New files are made readable by their user only.
namespace PrivateFile {

// What to do with a file of ours that others may read or write.
enum class WiderMode { Tighten, Refuse };

enum class State { Missing, Usable, Refused };

struct Inspection {
    State state = State::Refused;
    struct stat info = {};
    QString reason; // why it was refused (no contents, safe to log)
};

// Checks an open descriptor's file (and tightens its mode when allowed); empty when usable.
QString refusal(int fd, WiderMode wider, struct stat *info = nullptr);

// Opens path with flags plus O_NOFOLLOW | O_CLOEXEC (a file made here gets mode 0600) and checks
// it; -1 with *reason set when it cannot be opened or is refused (errno tells which for ENOENT).
int open(const QString &path, int flags, WiderMode wider, QString *reason = nullptr);

// For files that a library opens by name (SQLite, QSettings): what is at path now.
Inspection inspect(const QString &path, WiderMode wider);

// Makes a missing file at path, empty and private (its folder with it). False when that fails
// or something else is already there that is refused.
bool ensure(const QString &path, WiderMode wider, QString *reason = nullptr);

// Puts bytes in place of the file at path: a new private file, made beside it with O_EXCL |
// O_NOFOLLOW in its folder, written, flushed and renamed over it. Refused (nothing written) when
// the folder is a link or not this user's, or when what is at path now would be refused by open().
// A file swapped in after the check is replaced, never written through: rename does not follow.
bool replace(const QString &path, const QByteArray &bytes, WiderMode wider, QString *reason = nullptr);

// Writes all of bytes (short writes and interruptions continued); false on an error.
bool writeAll(int fd, const QByteArray &bytes);

// Reads a whole file opened by open(); false with *reason on a read error.
bool readAll(int fd, QByteArray *out, QString *reason = nullptr);

} // namespace PrivateFile
