#include "platform/core/UserDefaults.h"

#include <QLockFile>

#include "platform/core/DeviceInfo.h"
#include "platform/core/PrivateFile.h"
#include "platform/core/SandboxPaths.h"
#include "platform/core/SettingsFormat.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

QMutex g_standardMutex;
UserDefaults *g_standard = nullptr; // guarded; lives for the process

// Another process (the command-line tool) may write the same file; QSettings serialises its
// writers with this lock file, and so do we.
constexpr int kLockWaitMs = 5000;

void removeWithChildren(QSettings::SettingsMap *values, const QString &key)
{
    const QString prefix = key + u'/';
    for (auto it = values->begin(); it != values->end();) {
        if (key.isEmpty() || it.key() == key || it.key().startsWith(prefix))
            it = values->erase(it);
        else
            ++it;
    }
}

} // namespace

UserDefaults::UserDefaults(const QString &filePath)
{
    QMutexLocker lock(&m_mutex);
    openLocked(filePath);
}

UserDefaults::~UserDefaults()
{
    QMutexLocker lock(&m_mutex);
    if (!m_changes.isEmpty())
        syncLocked();
}

bool UserDefaults::readFileLocked(QSettings::SettingsMap *values, QString *reason) const
{
    values->clear();
    const int fd = PrivateFile::open(m_filePath, O_RDONLY, PrivateFile::WiderMode::Tighten, reason);
    if (fd < 0)
        return errno == ENOENT;
    QByteArray data;
    const bool read = PrivateFile::readAll(fd, &data, reason);
    ::close(fd);
    if (!read)
        return false;
    QSettings::SettingsMap file;
    SettingsFormat::read(data, file);
    for (auto it = file.cbegin(); it != file.cend(); ++it) {
        if (SettingsFormat::isTyped(it.value()))
            qWarning(
                "settings: %s in %s is not a plain value; passed over", qPrintable(it.key()), qPrintable(m_filePath));
        else
            values->insert(it.key(), it.value());
    }
    return true;
}

void UserDefaults::openLocked(const QString &filePath)
{
    if (!m_changes.isEmpty())
        syncLocked();
    m_values.clear();
    m_changes.clear();
    m_filePath = filePath;
    m_refusal.clear();
    // Made at once, readable by its user only, so that a refused path shows now and not at the
    // first write. A folder that cannot be made leaves the file missing; the first write says why.
    QString reason;
    if (!PrivateFile::ensure(filePath, PrivateFile::WiderMode::Tighten, &reason)
        && PrivateFile::inspect(filePath, PrivateFile::WiderMode::Tighten).state != PrivateFile::State::Missing) {
        m_refusal = reason.isEmpty() ? QStringLiteral("cannot be made") : reason;
    } else if (!readFileLocked(&m_values, &reason)) {
        m_refusal = reason;
    }
    if (!m_refusal.isEmpty())
        qWarning("settings: %s is not used (%s); settings last for this run only", qPrintable(filePath),
            qPrintable(m_refusal));
}

void UserDefaults::followSandboxLocked() const
{
    if (!m_isStandard)
        return;
    // The root alone tells a new sandbox: it is read from the environment, while the file's path
    // also makes the sandbox's folders.
    const QString root = SandboxPaths::root();
    if (root == m_sandboxRoot)
        return;
    m_sandboxRoot = root;
    const_cast<UserDefaults *>(this)->openLocked(standardFilePath());
}

QString UserDefaults::standardFilePath()
{
    return SandboxPaths::library(QStringLiteral("Preferences/%1.plist.ini").arg(DeviceInfo::bundleIdentifier()));
}

UserDefaults *UserDefaults::standardUserDefaults()
{
    QMutexLocker lock(&g_standardMutex);
    if (!g_standard) {
        const QString root = SandboxPaths::root();
        g_standard = new UserDefaults(standardFilePath());
        g_standard->m_isStandard = true;
        g_standard->m_sandboxRoot = root;
    }
    return g_standard;
}

QVariant UserDefaults::value(const QString &rawKey) const
{
    QMutexLocker lock(&m_mutex);
    followSandboxLocked();
    const QString key = SettingsFormat::normalizedKey(rawKey);
    return m_values.value(key);
}

bool UserDefaults::contains(const QString &rawKey) const
{
    QMutexLocker lock(&m_mutex);
    followSandboxLocked();
    const QString key = SettingsFormat::normalizedKey(rawKey);
    return m_values.contains(key);
}

bool UserDefaults::boolValue(const QString &key) const
{
    const QVariant stored = value(key);
    return stored.isValid() && stored.toBool();
}

QString UserDefaults::stringValue(const QString &key) const
{
    const QVariant stored = value(key);
    return stored.isValid() ? stored.toString() : QString();
}

void UserDefaults::setValue(const QString &rawKey, const QVariant &value)
{
    QMutexLocker lock(&m_mutex);
    followSandboxLocked();
    const QString key = SettingsFormat::normalizedKey(rawKey);
    m_values.insert(key, value);
    if (m_refusal.isEmpty())
        m_changes.append({ key, value });
}

void UserDefaults::remove(const QString &rawKey)
{
    QMutexLocker lock(&m_mutex);
    followSandboxLocked();
    const QString key = SettingsFormat::normalizedKey(rawKey);
    removeWithChildren(&m_values, key);
    if (m_refusal.isEmpty())
        m_changes.append({ key, std::nullopt });
}

bool UserDefaults::synchronize()
{
    QMutexLocker lock(&m_mutex);
    followSandboxLocked();
    return syncLocked();
}

bool UserDefaults::syncLocked()
{
    const auto notWritten = [this](const QString &reason) {
        qWarning("settings: not written to %s (%s)", qPrintable(m_filePath), qPrintable(reason));
        return false;
    };
    if (!m_refusal.isEmpty())
        return notWritten(m_refusal);
    QLockFile lockFile(m_filePath + QStringLiteral(".lock"));
    if (!lockFile.tryLock(kLockWaitMs))
        return notWritten(QStringLiteral("its lock is held by another process"));
    // The file as it is now (another process may have written it), checked again: it may have been
    // replaced or widened since it was opened, and the enciphered credentials go into it.
    QSettings::SettingsMap values;
    QString reason;
    if (!readFileLocked(&values, &reason))
        return notWritten(reason);
    if (!m_changes.isEmpty()) {
        for (const auto &[key, change] : std::as_const(m_changes)) {
            if (change)
                values.insert(key, *change);
            else
                removeWithChildren(&values, key);
        }
        QByteArray bytes;
        if (!SettingsFormat::write(values, &bytes))
            return notWritten(QStringLiteral("a value that is not a plain text"));
        if (!PrivateFile::replace(m_filePath, bytes, PrivateFile::WiderMode::Tighten, &reason))
            return notWritten(reason);
        m_changes.clear();
    }
    m_values = values;
    return true;
}

QString UserDefaults::filePath() const
{
    QMutexLocker lock(&m_mutex);
    followSandboxLocked();
    return m_filePath;
}

QString UserDefaults::refusal() const
{
    QMutexLocker lock(&m_mutex);
    followSandboxLocked();
    return m_refusal;
}
