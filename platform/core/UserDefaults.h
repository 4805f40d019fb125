#pragma once

#include <QMutex>
#include <QString>
#include <QVariant>
#include <memory>

class QSettings;

// The user-defaults store: a key-value file (INI format) at
// <sandbox>/Library/Preferences/<bundle id>.plist.ini. Values written are visible at once to
// readers of the same object; synchronize() puts them on disk. Safe to use from any thread.
//
// The file holds enciphered credentials, so it is one of the private files: it is made readable by
// its user only, a wider mode is tightened, and a link, another kind of file or a file of another
// user is refused. A refused file is neither read nor written: the store then keeps its values in
// memory for this run, and every synchronize() fails. Failed writes are put in the app log.
class UserDefaults final
{
public:
    // A store over the given file (tests, tools). The file is created readable by its user only.
    explicit UserDefaults(const QString &filePath);
    ~UserDefaults();
    Q_DISABLE_COPY_MOVE(UserDefaults)

    // The application's store. The object lives for the whole process and follows the sandbox:
    // when the sandbox folder changes, pending values go to the old file and the new one is read.
    static UserDefaults *standardUserDefaults();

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
    // Why the file is not used (empty when it is).
    QString refusal() const;

private:
    void openLocked(const QString &filePath);
    void followSandboxLocked() const;
    bool syncLocked();

    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings; // none while the file is refused
    QVariantMap m_unsaved; // the values of a refused file, for this run only
    QString m_filePath;
    QString m_refusal;
    bool m_isStandard = false;
    mutable QString m_sandboxRoot; // the standard store's: the sandbox its file is in
};
