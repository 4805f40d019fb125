#include "platform/core/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "platform/core/DeviceInfo.h"
#include "platform/core/SandboxPaths.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// The standard store is made once and lives for the process; tests re-point it at a new sandbox.
QMutex g_standardMutex;
UserDefaults *g_standard = nullptr; // guarded

// The file is made before QSettings first writes it so that it is readable by its user only;
// QSettings keeps the mode of an existing file when it replaces it.
void ensurePrivateFile(const QString &filePath)
{
    if (filePath.isEmpty() || QFileInfo::exists(filePath))
        return;
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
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
        m_settings->sync();
}

void UserDefaults::openLocked(const QString &filePath)
{
    if (m_settings)
        m_settings->sync();
    ensurePrivateFile(filePath);
    m_filePath = filePath;
    m_settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

QSettings *UserDefaults::settings() const
{
    if (m_stale) {
        m_stale = false;
        const_cast<UserDefaults *>(this)->openLocked(standardFilePath());
    }
    return m_settings.get();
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
        g_standard = new UserDefaults(standardFilePath());
        g_standard->m_isStandard = true;
    }
    return g_standard;
}

void UserDefaults::reloadStandardForTests()
{
    QMutexLocker lock(&g_standardMutex);
    if (!g_standard)
        return;
    QMutexLocker storeLock(&g_standard->m_mutex);
    if (g_standard->m_settings)
        g_standard->m_settings->sync();
    g_standard->m_stale = true;
}

QVariant UserDefaults::value(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return settings()->value(key);
}

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return settings()->contains(key);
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
    settings()->setValue(key, value);
}

void UserDefaults::remove(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    settings()->remove(key);
}

bool UserDefaults::synchronize()
{
    QMutexLocker lock(&m_mutex);
    QSettings *store = settings();
    ensurePrivateFile(m_filePath);
    store->sync();
    return store->status() == QSettings::NoError;
}

QString UserDefaults::filePath() const
{
    QMutexLocker lock(&m_mutex);
    settings();
    return m_filePath;
}
