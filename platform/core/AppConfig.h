#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QVariant>

// The application's settings: the values fixed at build time, optionally overridden at run time by
// an INI file whose path is in the KELVARA_SETTINGS environment variable (so the app can be pointed
// at local peers). Every value is validated; a wrong one makes the configuration invalid with a
// clear message instead of falling back silently.
class AppConfig final
{
public:
    static constexpr const char *kSettingsEnv = "KELVARA_SETTINGS";

    // Auto: phone or tablet, chosen by the screen once the app knows it (DeviceInfo).
    enum class DeviceProfile { Auto, ShortPhone, Phone4Inch, Tablet };

    // The process-wide configuration. The first call loads the file named by KELVARA_SETTINGS.
    static AppConfig &instance();

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    // Reads overrides from an INI file. Returns false (and keeps the earlier values) on an error.
    bool loadFile(const QString &path);
    // Sets one value by its key ("portal/host", "device/profile", ...), validated as in a file.
    bool set(const QString &key, const QVariant &value);
    // Back to the build-time values (tests).
    void reset();

    QString portalHost() const;
    int portalPort() const;
    QUrl portalBaseUrl() const; // http://host:port/
    QString updateHost() const;
    int updatePort() const;
    QUrl updateUrl() const; // http://host:port/update.php
    QString probeHost() const;
    // Where the portal session's watch asks whether the Internet answers: an address whose answer
    // is an empty 204. By default http://<probe host>/generate_204.
    QUrl checkUrl() const;
    QString carrierPageHost() const;
    QString bannerHost() const;
    QString searchHost() const;
    QString searchPartner() const;
    QString smsNumber() const;

    QByteArray companionKey() const; // 24 bytes
    QByteArray companionIv() const; // 8 bytes
    QByteArray storePassword() const; // 29 bytes
    QByteArray loginKey() const; // 15 bytes
    // Companion address used instead of the Wi-Fi gateway when not empty (local peers).
    QString companionHost() const;
    int companionPort() const;

    DeviceProfile deviceProfile() const;
    QString systemVersion() const; // text such as "7.0"
    QString deviceName() const; // empty: the machine's host name
    QString wifiInterface() const; // empty: "en0", else the first wireless interface
    qint64 maxAnswerBytes() const;
    // How long a portal form request and a crash-log upload may take, whole, before they time out
    // (tests shorten them to see a time-out fire).
    static constexpr int kFormTimeoutMs = 30000;
    static constexpr int kUploadTimeoutMs = 10000;
    int formTimeoutMs() const;
    int uploadTimeoutMs() const;
    // How often the online page's watch checks the connection, and the unit of its re-login
    // back-off (1, 2, 4 ... units).
    static constexpr int kCheckIntervalMs = 30000;
    static constexpr int kBackoffUnitMs = 1000;
    int checkIntervalMs() const;
    int backoffUnitMs() const;

    QString bundleVersion() const;
    QString bundleIdentifier() const;

private:
    AppConfig();
    QString validate(const QString &key, const QVariant &value) const;
    QString text(const char *key) const;

    QHash<QString, QVariant> m_values;
    QString m_error;
};
