#include "platform/core/AppConfig.h"

#include <QFileInfo>
#include <QSettings>

#include "KelvaraBuildConfig.h"
#include "platform/core/SettingsFormat.h"

#include <algorithm>
#include <climits>

namespace {

template <std::size_t N> QByteArray bytes(const unsigned char (&data)[N])
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(N));
}

const QStringList &knownKeys()
{
    static const QStringList keys = {
        QStringLiteral("portal/host"),
        QStringLiteral("portal/port"),
        QStringLiteral("update/host"),
        QStringLiteral("update/port"),
        QStringLiteral("probe/host"),
        QStringLiteral("carrier/pageHost"),
        QStringLiteral("banner/host"),
        QStringLiteral("search/host"),
        QStringLiteral("search/partner"),
        QStringLiteral("sms/number"),
        QStringLiteral("companion/key"),
        QStringLiteral("companion/iv"),
        QStringLiteral("companion/host"),
        QStringLiteral("companion/port"),
        QStringLiteral("store/password"),
        QStringLiteral("login/key"),
        QStringLiteral("device/profile"),
        QStringLiteral("device/systemVersion"),
        QStringLiteral("device/name"),
        QStringLiteral("device/wifiInterface"),
        QStringLiteral("net/maxAnswerBytes"),
        QStringLiteral("check/url"),
        QStringLiteral("net/formTimeoutMs"),
        QStringLiteral("net/uploadTimeoutMs"),
        QStringLiteral("check/intervalMs"),
        QStringLiteral("check/backoffUnitMs"),
    };
    return keys;
}

// The range runs from the space to the tilde, both included. An empty string passes, so the caller
// has to check the length itself. Within this range toLatin1() gives one byte per character, so a
// character count is also a byte count.
bool isPrintableAscii(const QString &s)
{
    for (QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

} // namespace

// The object is built on the first call, and the language makes that initialisation thread-safe.
// An error in the settings file is not reported here; callers find it through isValid().
AppConfig &AppConfig::instance()
{
    static AppConfig config;
    return config;
}

AppConfig::AppConfig()
{
    // The defaults must be in place before the file is read: a file may name just a few keys, and
    // a refused file leaves these values standing.
    reset();
    const QString path = qEnvironmentVariable(kSettingsEnv);
    if (!path.isEmpty())
        loadFile(path);
}

void AppConfig::reset()
{
    using namespace KelvaraBuildConfig;
    m_error.clear();
    m_values = {
        { QStringLiteral("portal/host"), QString::fromLatin1(kPortalHost) },
        { QStringLiteral("portal/port"), kPortalPort },
        { QStringLiteral("update/host"), QString::fromLatin1(kUpdateHost) },
        { QStringLiteral("update/port"), kUpdatePort },
        { QStringLiteral("probe/host"), QString::fromLatin1(kProbeHost) },
        { QStringLiteral("carrier/pageHost"), QString::fromLatin1(kCarrierPageHost) },
        { QStringLiteral("banner/host"), QString::fromLatin1(kBannerHost) },
        { QStringLiteral("search/host"), QString::fromLatin1(kSearchHost) },
        { QStringLiteral("search/partner"), QString::fromUtf8(kSearchPartner) },
        { QStringLiteral("sms/number"), QString::fromLatin1(kSmsNumber) },
        { QStringLiteral("companion/key"), QString::fromLatin1(bytes(kCompanionKey)) },
        { QStringLiteral("companion/iv"), QString::fromLatin1(bytes(kCompanionIv)) },
        { QStringLiteral("companion/host"), QString() },
        { QStringLiteral("companion/port"), kCompanionPort },
        { QStringLiteral("store/password"), QString::fromLatin1(bytes(kStorePassword)) },
        { QStringLiteral("login/key"), QString::fromLatin1(bytes(kLoginKey)) },
        { QStringLiteral("device/profile"), QStringLiteral("auto") },
        { QStringLiteral("device/systemVersion"), QStringLiteral("7.0") },
        { QStringLiteral("device/name"), QString() },
        { QStringLiteral("device/wifiInterface"), QString() },
        { QStringLiteral("net/maxAnswerBytes"), kMaxAnswerBytes },
        { QStringLiteral("check/url"), QString() },
        { QStringLiteral("net/formTimeoutMs"), kFormTimeoutMs },
        { QStringLiteral("net/uploadTimeoutMs"), kUploadTimeoutMs },
        { QStringLiteral("check/intervalMs"), kCheckIntervalMs },
        { QStringLiteral("check/backoffUnitMs"), kBackoffUnitMs },
    };
}

QString AppConfig::validate(const QString &key, const QVariant &value) const
{
    const QString s = value.toString();
    auto fixedLength = [&](int n) -> QString {
        if (s.size() != n || !isPrintableAscii(s))
            return QStringLiteral("%1 must be exactly %2 printable ASCII characters").arg(key).arg(n);
        return {};
    };
    if (!knownKeys().contains(key))
        return QStringLiteral("unknown setting %1").arg(key);
    // Every setting is a plain text; a typed "@Variant(...)" value is never decoded.
    if (SettingsFormat::isTyped(value))
        return QStringLiteral("%1 must be a plain value, not '%2'").arg(key, SettingsFormat::shortText(value));
    if (key.endsWith(QLatin1String("/port"))) {
        bool ok = false;
        const int port = s.toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return QStringLiteral("%1 must be a port number from 1 to 65535, not '%2'").arg(key, s);
        return {};
    }
    if (key == QLatin1String("companion/key"))
        return fixedLength(24);
    if (key == QLatin1String("companion/iv")) {
        const bool digits
            = s.size() == 8 && std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        return digits ? QString() : QStringLiteral("companion/iv must be exactly 8 decimal digits");
    }
    if (key == QLatin1String("store/password"))
        return fixedLength(29);
    if (key == QLatin1String("login/key"))
        return fixedLength(15);
    if (key == QLatin1String("device/profile")) {
        static const QStringList profiles = { QStringLiteral("auto"), QStringLiteral("short-phone"),
            QStringLiteral("phone"), QStringLiteral("tablet") };
        return profiles.contains(s)
            ? QString()
            : QStringLiteral("device/profile must be auto, short-phone, phone or tablet, not '%1'").arg(s);
    }
    if (key == QLatin1String("device/systemVersion")) {
        bool ok = false;
        s.toDouble(&ok);
        return ok ? QString() : QStringLiteral("device/systemVersion must be a number such as 7.0, not '%1'").arg(s);
    }
    if (key == QLatin1String("net/maxAnswerBytes") || key.endsWith(QLatin1String("Ms"))) {
        bool ok = false;
        const qint64 n = s.toLongLong(&ok);
        return ok && n > 0 && (n <= INT_MAX || !key.endsWith(QLatin1String("Ms")))
            ? QString()
            : QStringLiteral("%1 must be a positive number").arg(key);
    }
    if (key == QLatin1String("check/url")) {
        const QUrl url(s, QUrl::StrictMode);
        const QString scheme = url.scheme();
        const bool web = url.isValid() && !url.host().isEmpty()
            && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
        return s.isEmpty() || web ? QString()
                                  : QStringLiteral("check/url must be an http or https URL, not '%1'").arg(s);
    }
    if (key.endsWith(QLatin1String("/host")) || key == QLatin1String("carrier/pageHost")) {
        const bool hostCharacters = std::all_of(s.cbegin(), s.cend(), [](QChar c) {
            return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.'
                || c == u':' || c == u'-';
        });
        if (!hostCharacters || (s.isEmpty() && key != QLatin1String("companion/host")))
            return QStringLiteral("%1 must be a host name or address, not '%2'").arg(key, s);
    }
    return {};
}

// Success does not clear m_error: after one refused value isValid() stays false until reset(),
// even if later values are accepted.
bool AppConfig::set(const QString &key, const QVariant &value)
{
    const QString error = validate(key, value);
    if (!error.isEmpty()) {
        m_error = error;
        return false;
    }
    m_values.insert(key, value);
    return true;
}

bool AppConfig::loadFile(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        m_error = QStringLiteral("settings file %1 does not exist").arg(path);
        return false;
    }
    QSettings file(path, SettingsFormat::format());
    if (file.status() != QSettings::NoError) {
        m_error = QStringLiteral("settings file %1 cannot be read").arg(path);
        return false;
    }
    QHash<QString, QVariant> loaded;
    const QStringList keys = file.allKeys();
    for (const QString &key : keys) {
        const QVariant value = file.value(key);
        const QString error = validate(key, value);
        if (!error.isEmpty()) {
            m_error = QStringLiteral("%1: %2").arg(path, error);
            return false;
        }
        loaded.insert(key, value);
    }
    for (auto it = loaded.cbegin(); it != loaded.cend(); ++it)
        m_values.insert(it.key(), it.value());
    return true;
}

// A key missing from the map gives an empty string, which the numeric getters turn into 0, so a
// misspelt key shows no error.
QString AppConfig::text(const char *key) const
{
    return m_values.value(QString::fromLatin1(key)).toString();
}

QString AppConfig::portalHost() const
{
    return text("portal/host");
}
int AppConfig::portalPort() const
{
    return text("portal/port").toInt();
}
QUrl AppConfig::portalBaseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(portalHost());
    url.setPort(portalPort());
    url.setPath(QStringLiteral("/"));
    return url;
}
QString AppConfig::updateHost() const
{
    return text("update/host");
}
int AppConfig::updatePort() const
{
    return text("update/port").toInt();
}
QUrl AppConfig::updateUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(updateHost());
    url.setPort(updatePort());
    url.setPath(QStringLiteral("/update.php"));
    return url;
}
QString AppConfig::probeHost() const
{
    return text("probe/host");
}
QUrl AppConfig::checkUrl() const
{
    const QString configured = text("check/url");
    if (!configured.isEmpty())
        return QUrl(configured);
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(probeHost());
    url.setPath(QStringLiteral("/generate_204"));
    return url;
}
QString AppConfig::carrierPageHost() const
{
    return text("carrier/pageHost");
}
QString AppConfig::bannerHost() const
{
    return text("banner/host");
}
QString AppConfig::searchHost() const
{
    return text("search/host");
}
QString AppConfig::searchPartner() const
{
    return text("search/partner");
}
QString AppConfig::smsNumber() const
{
    return text("sms/number");
}
QByteArray AppConfig::companionKey() const
{
    return text("companion/key").toLatin1();
}
QByteArray AppConfig::companionIv() const
{
    return text("companion/iv").toLatin1();
}
QByteArray AppConfig::storePassword() const
{
    return text("store/password").toLatin1();
}
QByteArray AppConfig::loginKey() const
{
    return text("login/key").toLatin1();
}
QString AppConfig::companionHost() const
{
    return text("companion/host");
}
int AppConfig::companionPort() const
{
    return text("companion/port").toInt();
}

AppConfig::DeviceProfile AppConfig::deviceProfile() const
{
    const QString p = text("device/profile");
    if (p == QLatin1String("tablet"))
        return DeviceProfile::Tablet;
    if (p == QLatin1String("short-phone"))
        return DeviceProfile::ShortPhone;
    if (p == QLatin1String("phone"))
        return DeviceProfile::Phone4Inch;
    return DeviceProfile::Auto;
}
QString AppConfig::systemVersion() const
{
    return text("device/systemVersion");
}
QString AppConfig::deviceName() const
{
    return text("device/name");
}
QString AppConfig::wifiInterface() const
{
    return text("device/wifiInterface");
}
qint64 AppConfig::maxAnswerBytes() const
{
    return text("net/maxAnswerBytes").toLongLong();
}
int AppConfig::formTimeoutMs() const
{
    return text("net/formTimeoutMs").toInt();
}
int AppConfig::uploadTimeoutMs() const
{
    return text("net/uploadTimeoutMs").toInt();
}
int AppConfig::checkIntervalMs() const
{
    return text("check/intervalMs").toInt();
}
int AppConfig::backoffUnitMs() const
{
    return text("check/backoffUnitMs").toInt();
}
QString AppConfig::bundleVersion() const
{
    return QString::fromLatin1(KelvaraBuildConfig::kVersion);
}
QString AppConfig::bundleIdentifier() const
{
    return QString::fromLatin1(KelvaraBuildConfig::kBundleId);
}
