#pragma once

#include <QList>
#include <QMutex>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <optional>

// The user-defaults store: a key-value file (INI format) at
// <sandbox>/Library/Preferences/<bundle id>.plist.ini. Values written are visible at once to
// readers of the same object; synchronize() puts them on disk. Safe to use from any thread.
//
// The file holds enciphered credentials, so it is one of the private files: it is made readable by
// its user only, a wider mode is tightened, and a link, another kind of file or a file of another
// user is refused. A refused file is neither read nor written: the store then keeps its values in
// memory for this run, and every synchronize() fails. Failed writes are put in the app log.
//
// The file is read and written here, not by QSettings, so that both happen on descriptors that
// passed those checks: each synchronize() reads the file again (changes made by another process,
// the command-line tool, are kept as QSettings keeps them), applies this run's changes and puts a
// new file in its place. A file swapped for a link or another file after the start is refused then,
// never written through. Values are plain texts; a typed one ("@Variant(...)") is passed over.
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
    bool readFileLocked(QSettings::SettingsMap *values, QString *reason) const;

    mutable QMutex m_mutex;
    QSettings::SettingsMap m_values; // as read, with this run's changes
    // Changes not yet written, in order: a value, or none for a removal (of the key and its children).
    QList<QPair<QString, std::optional<QVariant>>> m_changes;
    QString m_filePath;
    QString m_refusal; // set when the file is not used this run
    bool m_isStandard = false;
    mutable QString m_sandboxRoot; // the standard store's: the sandbox its file is in
};
