#pragma once

#include <QMutex>
#include <QString>
#include <QVariant>
#include <memory>

class QSettings;

// The user-defaults store: a key-value file (INI format) at
// <sandbox>/Library/Preferences/<bundle id>.plist.ini. Values written are visible at once to
// readers of the same object; synchronize() puts them on disk. Safe to use from any thread.
class UserDefaults final
{
public:
    // A store over the given file (tests, tools). The file is created readable by its user only.
    explicit UserDefaults(const QString &filePath);
    ~UserDefaults();
    Q_DISABLE_COPY_MOVE(UserDefaults)

    // The application's store. The object lives for the whole process.
    static UserDefaults *standardUserDefaults();
    // Re-points the standard store at the current sandbox (tests that switch sandboxes).
    static void reloadStandardForTests();

    QVariant value(const QString &key) const; // invalid QVariant when absent
    bool contains(const QString &key) const;
    bool boolValue(const QString &key) const; // absent reads false
    QString stringValue(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Writes pending changes to disk; false when the file cannot be written.
    bool synchronize();

    QString filePath() const;
    static QString standardFilePath();

private:
    void openLocked(const QString &filePath);
    QSettings *settings() const; // with m_mutex held

    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QString m_filePath;
    bool m_isStandard = false;
    mutable bool m_stale = false; // the standard store follows a new sandbox on next use
};
