/*
 * Holds the user's account, password, flags and session start time over a UserDefaults store, and
 * chooses the instance the process shares. Account and password pass through one pair of helpers:
 * a set keeps the plain text in the object and writes it enciphered, a get prefers the held text
 * and otherwise deciphers the stored one. The flags are read from the store on each call. Without
 * a store, the flags read false and only values set on the object remain available.
 */
#include "portal/UserInfo.h"

#include <QMutex>
#include <QStringDecoder>

#include <atomic>
#include <memory>

#include "platform/core/AppConfig.h"
#include "platform/core/Crypto.h"
#include "platform/core/DeviceInfo.h"
#include "platform/core/UserDefaults.h"
#include "support/Addition.h"

namespace {

const QString kIsLogin = QStringLiteral("isLogin");
const QString kStorePsw = QStringLiteral("storePsw");
const QString kAutoRelogin = QStringLiteral("autoRelogin");
const QString kStartTime = QStringLiteral("startTime");

QMutex g_sharedMutex;
std::unique_ptr<UserInfo> g_own; // guarded by g_sharedMutex
UserInfo *g_current = nullptr; // guarded by g_sharedMutex, non-owning
std::atomic<bool> g_testEnvironment { false };

QByteArray storeKey()
{
    // Derived again only when the configured password changes (tests change it).
    static QMutex mutex;
    static QByteArray password;
    static QByteArray key;
    const QByteArray current = AppConfig::instance().storePassword();
    QMutexLocker lock(&mutex);
    // The empty key marks the first call; without that test, a configured password equal to the
    // initial static value would leave the key underived.
    if (key.isEmpty() || current != password) {
        password = current;
        key = Crypto::sha256(current);
    }
    return key;
}

const QByteArray &zeroVector()
{
    // Sixteen bytes is the AES block size, which CBC needs for its vector. Both directions must
    // use the same one, because the stored text does not carry it.
    static const QByteArray vector(16, '\0');
    return vector;
}

} // namespace

// Account and password are never logged, in clear or enciphered.

UserInfo &UserInfo::shareUserInfo()
{
    // The lock covers choosing and creating the instance, not the use of the returned reference.
    QMutexLocker lock(&g_sharedMutex);
    if (g_current)
        return *g_current;
    if (!g_own)
        g_own = std::make_unique<UserInfo>();
    return *g_own;
}

void UserInfo::setCurrent(UserInfo *userInfo)
{
    // The caller keeps ownership, so the object must outlive its time as the current user.
    QMutexLocker lock(&g_sharedMutex);
    g_current = userInfo;
}

UserInfo::UserInfo(UserDefaults *userDefaults)
    : m_userDefaults(userDefaults ? userDefaults : UserDefaults::standardUserDefaults())
{ }

QString UserInfo::accountKey()
{
    // Computed once per process. It names the entry in the store, so a changed source text would
    // no longer find accounts already saved.
    static const QString key = Addition::MD5(QStringLiteral("account"));
    return key;
}

QString UserInfo::passwordKey()
{
    static const QString key = Addition::MD5(QStringLiteral("password"));
    return key;
}

QString UserInfo::encipherStored(const QString &plain)
{
    const QByteArray cipher = Crypto::aesCbcEncrypt(storeKey(), zeroVector(), plain.toUtf8());
    return QString::fromLatin1(Base64::encode(cipher));
}

std::optional<QString> UserInfo::decipherStored(const QString &stored)
{
    // Checked before toLatin1(), which replaces characters it cannot represent and would hand the
    // decoder a text other than the stored one.
    for (QChar c : stored) {
        if (c.unicode() > 0x7F)
            return std::nullopt;
    }
    const std::optional<QByteArray> cipher = Base64::decode(stored.toLatin1());
    // Padding gives even an empty text one 16-byte block, so zero bytes cannot come from
    // encipherStored().
    if (!cipher || cipher->isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> plain = Crypto::aesCbcDecrypt(storeKey(), zeroVector(), *cipher);
    if (!plain)
        return std::nullopt;
    // A leading U+FEFF is part of the text: it was enciphered, so it comes back.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The conversion to QString does the decoding, so hasError() means something only after this
    // line. Stateless makes a sequence cut off at the end an error instead of leaving it pending.
    const QString text = decoder.decode(*plain);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString UserInfo::readEnciphered(const QString &key, const std::optional<QString> &held) const
{
    // Only a set fills the held value; text read from the store is not kept and is deciphered
    // again on each call.
    if (held)
        return *held;
    if (!m_userDefaults)
        return QString();
    const QString stored = m_userDefaults->stringValue(key);
    if (stored.isEmpty())
        return QString();
    // Text that does not decipher reads as empty; it stays in the store untouched.
    return decipherStored(stored).value_or(QString());
}

void UserInfo::writeEnciphered(const QString &key, std::optional<QString> &held, const QString &value)
{
    // Compared with the held value, not the store, so the first set on an object is written even
    // if the store already has the same text.
    if (held && *held == value)
        return;
    held = value;
    if (!m_userDefaults)
        return;
    m_userDefaults->setValue(key, encipherStored(value));
    m_userDefaults->synchronize();
}

QString UserInfo::account() const
{
    return readEnciphered(accountKey(), m_account);
}
void UserInfo::setAccount(const QString &account)
{
    writeEnciphered(accountKey(), m_account, account);
}
QString UserInfo::password() const
{
    return readEnciphered(passwordKey(), m_password);
}
void UserInfo::setPassword(const QString &password)
{
    writeEnciphered(passwordKey(), m_password, password);
}

bool UserInfo::isLogin() const
{
    return m_userDefaults && m_userDefaults->boolValue(kIsLogin);
}

void UserInfo::setIsLogin(bool isLogin)
{
    if (isLogin == m_isLogin)
        return;
    m_isLogin = isLogin;
    if (!m_userDefaults)
        return;
    m_userDefaults->setValue(kIsLogin, isLogin);
    m_userDefaults->synchronize();
}

bool UserInfo::storePsw() const
{
    return m_userDefaults && m_userDefaults->boolValue(kStorePsw);
}

void UserInfo::setStorePsw(bool storePsw)
{
    m_storePsw = storePsw;
    if (!m_userDefaults)
        return;
    m_userDefaults->setValue(kStorePsw, storePsw);
    m_userDefaults->synchronize();
}

bool UserInfo::autoRelogin() const
{
    return m_userDefaults && m_userDefaults->boolValue(kAutoRelogin);
}

void UserInfo::setAutoRelogin(bool on)
{
    // There is no copy in the object: without a store the choice is dropped.
    if (!m_userDefaults)
        return;
    m_userDefaults->setValue(kAutoRelogin, on);
    m_userDefaults->synchronize();
}

std::optional<double> UserInfo::startTime() const
{
    if (m_startTime)
        return m_startTime;
    if (!m_userDefaults)
        return std::nullopt;
    const QVariant stored = m_userDefaults->value(kStartTime);
    if (!stored.isValid())
        return std::nullopt;
    bool ok = false;
    // Text that is a number converts, so "12.5" reads as 12.5, while "abc" clears ok and counts as
    // no time.
    const double seconds = stored.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return seconds;
}

void UserInfo::setStartTime(std::optional<double> startTime)
{
    if (!startTime) {
        // Both copies have to go, since startTime() would still answer from whichever was left.
        m_startTime.reset();
        if (m_userDefaults)
            m_userDefaults->remove(kStartTime);
        return;
    }
    if (m_startTime && *m_startTime == *startTime)
        return;
    m_startTime = startTime;
    if (!m_userDefaults)
        return;
    m_userDefaults->setValue(kStartTime, *startTime);
    m_userDefaults->synchronize();
}

QString UserInfo::version() const
{
    return DeviceInfo::bundleVersion();
}

void UserInfo::setUserDefaults(UserDefaults *userDefaults)
{
    // Values already set on this object stay held and win over the new store's. A null pointer is
    // kept as no store, whereas the constructor replaces it with the standard one.
    m_userDefaults = userDefaults;
}

bool isTestEnvironment()
{
    return g_testEnvironment.load();
}

void setTestEnvironment(bool on)
{
    g_testEnvironment = on;
}
