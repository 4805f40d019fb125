#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points KELVARA_SANDBOX at a fresh temporary folder for its lifetime (restoring the earlier value
// afterwards), makes the standard user-defaults store look again, and keeps keychain items in the
// sandbox's private file.
class Sandbox final
{
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString documents() const;
    QString library() const;
    QString caches() const;
    QString temporary() const;
    // path relative to the root
    QString filePath(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
    int m_previousKeychain = 0;
};
