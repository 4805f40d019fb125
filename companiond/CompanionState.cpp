/*
 * Keeps two sets of IDs in memory and stores them together as one JSON object in a file. Loading
 * replaces both sets and saving writes both, so neither merges with the other side. A change must
 * therefore follow a load and be saved before the next one, or entries are lost from the file or
 * from memory.
 */
#include "companiond/CompanionState.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 4 << 20 is 4194304 bytes; it bounds both the accepted file size and the read itself.
constexpr qint64 kMaxStateBytes = 4 << 20;

// A QSet has no fixed order, so sorting gives the same text for the same IDs.
QJsonArray sorted(const QSet<QString> &ids)
{
    QStringList list(ids.cbegin(), ids.cend());
    std::sort(list.begin(), list.end());
    return QJsonArray::fromStringList(list);
}

// A missing key or a value that is not an array gives an empty set, and entries that are not
// strings are skipped.
QSet<QString> ids(const QJsonValue &value)
{
    QSet<QString> out;
    for (const QJsonValue &v : value.toArray()) {
        if (v.isString())
            out.insert(v.toString());
    }
    return out;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

CompanionState::CompanionState(const QString &folder)
    : m_folder(folder)
    , m_path(QDir(folder).filePath(QStringLiteral("state.json")))
{ }

bool CompanionState::load(QString *error)
{
    // Clearing first means a failed load leaves both sets empty, so callers must heed the result:
    // isBarred then answers false for everyone.
    m_remembered.clear();
    m_barred.clear();
    // O_NOFOLLOW makes a link at the final path component fail with ELOOP, and O_NONBLOCK keeps a
    // FIFO from stalling the open.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        *error
            = QStringLiteral("%1: %2").arg(m_path, errno == ELOOP ? QStringLiteral("a symbolic link") : systemError());
        return false;
    }
    struct stat st = {};
    // The check uses the open descriptor rather than the path, so it describes the very file that
    // is read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxStateBytes) {
        ::close(fd);
        *error = QStringLiteral("%1: not a plain state file").arg(m_path);
        return false;
    }
    QFile file;
    // Once this succeeds, the QFile closes the descriptor; on failure it is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("%1: %2").arg(m_path, file.errorString());
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(kMaxStateBytes), &parse);
    // An empty file fails here, unlike a missing one, which counts as an empty state.
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("%1: not a state file (%2)").arg(m_path, parse.errorString());
        return false;
    }
    m_remembered = ids(doc.object().value(QStringLiteral("remembered")));
    m_barred = ids(doc.object().value(QStringLiteral("barred")));
    return true;
}

bool CompanionState::makeFolder(QString *error) const
{
    // An existing folder keeps its permissions; just a newly made one is narrowed to its owner.
    if (QDir(m_folder).exists())
        return true;
    if (!QDir().mkpath(m_folder)) {
        *error = QStringLiteral("cannot make %1").arg(m_folder);
        return false;
    }
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

bool CompanionState::save(QString *error) const
{
    if (!makeFolder(error))
        return false;
    // Content goes to a temporary file that replaces the old one at commit, so an earlier return
    // leaves the old state in place.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: %2").arg(m_path, file.errorString());
        return false;
    }
    // Permissions are narrowed before any ID is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Root editing the state of the service's user leaves the file to that user.
    struct stat folder = {};
    if (::geteuid() == 0 && ::stat(QFile::encodeName(m_folder).constData(), &folder) == 0
        && ::fchown(file.handle(), folder.st_uid, folder.st_gid) != 0) {
        *error = QStringLiteral("%1: %2").arg(m_path, systemError());
        file.cancelWriting();
        return false;
    }
    QJsonObject o;
    o.insert(QStringLiteral("remembered"), sorted(m_remembered));
    o.insert(QStringLiteral("barred"), sorted(m_barred));
    file.write(QJsonDocument(o).toJson());
    // QSaveFile remembers a failed write, so this check covers the write above as well.
    if (!file.commit()) {
        *error = QStringLiteral("%1: %2").arg(m_path, file.errorString());
        return false;
    }
    return true;
}
