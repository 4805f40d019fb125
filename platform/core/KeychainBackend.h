#pragma once

#include <QByteArray>
#include <QString>
#include <QtPlugin>

// The system keychain (Secret Service / KWallet), behind a plugin so that the core library and the
// app do not link QtKeychain and its D-Bus stack until an item is first asked for.
class KeychainBackend
{
public:
    enum class Outcome {
        Ok,
        NotFound,
        Refused, // the keychain answered but would not do it (access denied)
        Unavailable, // no keychain behind the bus, or no answer within the limit
    };

    struct Result {
        Outcome outcome = Outcome::Unavailable;
        QByteArray data;
    };

    virtual ~KeychainBackend() = default;

    // Each runs one job to its end or until timeoutMs passed, waiting in a local event loop; call
    // from the main thread, where the jobs answer.
    virtual Result read(const QString &service, const QString &account, int timeoutMs) = 0;
    virtual Result write(const QString &service, const QString &account, const QByteArray &data, int timeoutMs) = 0;
    virtual Result remove(const QString &service, const QString &account, int timeoutMs) = 0;
};

#define KelvaraKeychainBackend_iid "com.kelvara.KeychainBackend/1.0"
Q_DECLARE_INTERFACE(KeychainBackend, KelvaraKeychainBackend_iid)
