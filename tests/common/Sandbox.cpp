/*
 * Gives a test an empty store of its own by redirecting process-wide state: an environment
 * variable, the keychain backend and the current user. The constructor notes the earlier variable
 * and backend, and the destructor puts them back. Child processes that inherit the environment see
 * the same folder, so a test and the program it starts can share files.
 */
#include "common/Sandbox.h"

#include "platform/core/Keychain.h"
#include "portal/UserInfo.h"

namespace {
constexpr const char *kSandboxEnv = "KELVARA_SANDBOX";
}

Sandbox::Sandbox()
{
    // Noted apart from the value, because qgetenv() returns an empty array both for an unset
    // variable and for an empty one.
    m_hadPrevious = qEnvironmentVariableIsSet(kSandboxEnv);
    m_previous = qgetenv(kSandboxEnv);
    qputenv(kSandboxEnv, QFile::encodeName(m_dir.path()));
    restartApp();
    // Keychain items go to the sandbox's private file, never to the desktop's keyring.
    m_previousKeychain = int(Keychain::backend());
    Keychain::setBackend(Keychain::Backend::File);
}

Sandbox::~Sandbox()
{
    if (m_hadPrevious)
        qputenv(kSandboxEnv, m_previous);
    else
        qunsetenv(kSandboxEnv);
    // The current user is cleared before the members are destroyed, so it does not point to a
    // deleted object.
    UserInfo::setCurrent(nullptr);
    Keychain::setBackend(Keychain::Backend(m_previousKeychain));
}

UserInfo &Sandbox::restartApp()
{
    auto fresh = std::make_unique<UserInfo>();
    // The new user becomes current before the assignment below deletes the old one.
    UserInfo::setCurrent(fresh.get());
    m_userInfo = std::move(fresh);
    return *m_userInfo;
}

QString Sandbox::documents() const
{
    return filePath(QStringLiteral("Documents"));
}
QString Sandbox::library() const
{
    return filePath(QStringLiteral("Library"));
}
QString Sandbox::caches() const
{
    return filePath(QStringLiteral("Library/Caches"));
}
QString Sandbox::temporary() const
{
    return filePath(QStringLiteral("tmp"));
}
QString Sandbox::filePath(const QString &relative) const
{
    return m_dir.path() + QLatin1Char('/') + relative;
}
