#pragma once

#include <QSet>
#include <QString>

// The IDs the service remembers (a device that once logged in with the shown token) and the IDs
// it bars, in one private file under the service's state folder.
class CompanionState final
{
public:
    explicit CompanionState(const QString &folder);

    QString path() const { return m_path; }

    // A missing file is an empty state; false with *error for a file that cannot be read or is
    // not plainly ours (a link, not a plain file, not JSON).
    bool load(QString *error);
    // Makes the folder, readable by its owner only, when it is missing.
    bool makeFolder(QString *error) const;
    // Writes the whole file anew, so a reader never sees half of it; readable by its owner only.
    bool save(QString *error) const;

    bool isRemembered(const QString &id) const { return m_remembered.contains(id); }
    bool isBarred(const QString &id) const { return m_barred.contains(id); }
    void remember(const QString &id) { m_remembered.insert(id); }
    void bar(const QString &id) { m_barred.insert(id); }
    void unbar(const QString &id) { m_barred.remove(id); }

private:
    QString m_folder;
    QString m_path;
    QSet<QString> m_remembered;
    QSet<QString> m_barred;
};
