/*
 * Each operation blocks its caller until the keychain answers or timeoutMs has passed, possibly
 * running other events meanwhile; only a successful read brings back data.
 */
#pragma once

#include <QObject>

#include "platform/core/KeychainBackend.h"

// The keychain plugin: generic-password items through QtKeychain.
class QtKeychainBackend final : public QObject, public KeychainBackend
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KelvaraKeychainBackend_iid)
    Q_INTERFACES(KeychainBackend)

public:
    Result read(const QString &service, const QString &account, int timeoutMs) override;
    Result write(const QString &service, const QString &account, const QByteArray &data, int timeoutMs) override;
    Result remove(const QString &service, const QString &account, int timeoutMs) override;
};
