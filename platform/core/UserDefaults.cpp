#include "platform/core/UserDefaults.h"

#include <QSettings>

#include "platform/core/DeviceInfo.h"
#include "platform/core/PrivateFile.h"
#include "platform/core/SandboxPaths.h"

namespace {

QMutex g_standardMutex;
UserDefaults *g_standard = nullptr; // guarded; lives for the process

// Makes the file private where it is missing. True, with the reason, when something that is not
// ours to use is at the path. A folder that cannot be made leaves the file missing, which QSettings
// reports when it writes.
bool refusedAt(const QString &filePath, QString *reason)
{
    if (PrivateFile::ensure(filePath, PrivateFile::WiderMode::Tighten, reason)
        || PrivateFile::inspect(filePath, PrivateFile::WiderMode::Tighten).state == PrivateFile::State::Missing) {
        reason->clear();
        return false;
    }
    if (reason->isEmpty())
        *reason = QStringLiteral("cannot be made");
    return true;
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
    if (m_settings)
        syncLocked();
}

void UserDefaults::openLocked(const QString &filePath)
{
    if (m_settings)
        syncLocked();
    m_settings.reset();
    m_unsaved.clear();
    m_filePath = filePath;
    // The file is made before QSettings first writes it so that it is readable by its user only;
    // QSettings writes a new file and renames it over the old one, which keeps the old one's mode.
    if (refusedAt(filePath, &m_refusal)) {
        qWarning("settings: %s is not used (%s); settings last for this run only", qPrintable(filePath),
                 qPrintable(m_refusal));
        return;
    }
    m_settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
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
    return SandboxPaths::library(
        QStringLiteral("Preferences/%1.plist.ini").arg(DeviceInfo::bundleIdentifier()));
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

QVariant UserDefaults::value(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    followSandboxLocked();
    return m_settings ? m_settings->value(key) : m_unsaved.value(key);
}

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    followSandboxLocked();
    return m_settings ? m_settings->contains(key) : m_unsaved.contains(key);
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

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&m_mutex);
    followSandboxLocked();
    if (m_settings)
        m_settings->setValue(key, value);
    else
        m_unsaved.insert(key, value);
}

void UserDefaults::remove(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    followSandboxLocked();
    if (m_settings)
        m_settings->remove(key);
    else
        m_unsaved.remove(key);
}

bool UserDefaults::synchronize()
{
    QMutexLocker lock(&m_mutex);
    followSandboxLocked();
    return syncLocked();
}

bool UserDefaults::syncLocked()
{
    if (!m_settings) {
        qWarning("settings: not written to %s (%s)", qPrintable(m_filePath), qPrintable(m_refusal));
        return false;
    }
    // The file may have been replaced or widened since it was opened: check it again before the
    // enciphered credentials go into it.
    QString reason;
    if (refusedAt(m_filePath, &reason)) {
        qWarning("settings: not written to %s (%s)", qPrintable(m_filePath), qPrintable(reason));
        return false;
    }
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        qWarning("settings: writing %s failed", qPrintable(m_filePath));
        return false;
    }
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
