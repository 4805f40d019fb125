#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class UserInfo;

// Points KELVARA_SANDBOX at a fresh temporary folder for its lifetime (restoring the earlier value
// afterwards), keeps keychain items in the sandbox's private file, and makes a user of its own the
// current one: a new sandbox is a new install.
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

    // What the app sees after a restart: a new current user over the same store.
    UserInfo &restartApp();

private:
    std::unique_ptr<UserInfo> m_userInfo;
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
    int m_previousKeychain = 0;
};
