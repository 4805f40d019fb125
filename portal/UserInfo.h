#pragma once

#include <QString>
#include <optional>

class UserDefaults;

// What the portal side knows about the user and the current portal session. Account and password
// are kept enciphered in the user-defaults store; session values live in memory only.
class UserInfo final
{
public:
    // A user over the given store (the application's store when none is given).
    explicit UserInfo(UserDefaults *userDefaults = nullptr);

    // The current user: the one installed with setCurrent(), else one made on first use over the
    // application's store that lives for the process.
    static UserInfo &shareUserInfo();
    // Non-owning; nullptr goes back to the process's own. A new instance over the same store is
    // what a restart of the app sees.
    static void setCurrent(UserInfo *userInfo);

    QString account() const;
    void setAccount(const QString &account);
    QString password() const;
    void setPassword(const QString &password);

    bool isLogin() const;
    void setIsLogin(bool isLogin);
    bool storePsw() const;
    void setStorePsw(bool storePsw);
    // Whether a lost portal connection is logged in again with the remembered credentials; off
    // unless the user turned it on (store "autoRelogin").
    bool autoRelogin() const;
    void setAutoRelogin(bool on);

    // Seconds since 1970-01-01 00:00 UTC; no value removes the stored time.
    std::optional<double> startTime() const;
    void setStartTime(std::optional<double> startTime);

    std::optional<QString> uuid() const { return m_uuid; }
    void setUuid(std::optional<QString> uuid) { m_uuid = std::move(uuid); }
    std::optional<QString> loginURL() const { return m_loginURL; }
    void setLoginURL(std::optional<QString> url) { m_loginURL = std::move(url); }
    std::optional<QString> userIp() const { return m_userIp; }
    void setUserIp(std::optional<QString> ip) { m_userIp = std::move(ip); }
    std::optional<QString> acName() const { return m_acName; }
    void setAcName(std::optional<QString> name) { m_acName = std::move(name); }
    std::optional<QString> logoffURL() const { return m_logoffURL; }
    void setLogoffURL(std::optional<QString> url) { m_logoffURL = std::move(url); }

    // The application's bundle version, read each time.
    QString version() const;

    UserDefaults *userDefaults() const { return m_userDefaults; }
    void setUserDefaults(UserDefaults *userDefaults);

    // Stored-text format of account and password: Base64(AES-256-CBC(SHA-256(store password),
    // zero vector, PKCS#7, UTF-8 text)). Decipher answers no value for text that does not decipher
    // to UTF-8 (other password, damaged data).
    static QString encipherStored(const QString &plain);
    static std::optional<QString> decipherStored(const QString &stored);
    static QString accountKey(); // MD5 hex of "account"
    static QString passwordKey(); // MD5 hex of "password"

private:
    Q_DISABLE_COPY_MOVE(UserInfo)

    QString readEnciphered(const QString &key, const std::optional<QString> &held) const;
    void writeEnciphered(const QString &key, std::optional<QString> &held, const QString &value);

    UserDefaults *m_userDefaults = nullptr;
    bool m_isLogin = false;
    bool m_storePsw = false;
    std::optional<QString> m_account;
    std::optional<QString> m_password;
    std::optional<double> m_startTime;
    std::optional<QString> m_uuid;
    std::optional<QString> m_loginURL;
    std::optional<QString> m_userIp;
    std::optional<QString> m_acName;
    std::optional<QString> m_logoffURL;
};

// Process-wide test-environment switch (false at start); while true, login and logout skip the portal.
bool isTestEnvironment();
void setTestEnvironment(bool on);
