#pragma once

#include <QByteArray>
#include <QString>

// Generic-password items (service, account) in the system keychain (Secret Service / KWallet via
// QtKeychain, in the kelvara_keychain plugin loaded on the first item asked for). Where no keychain
// answers (no D-Bus session, no plugin, no backend, no answer in time) the items live in a private
// file <sandbox>/Library/Keychain/items.ini with mode 0600; a file with wider permissions is
// refused, neither read nor written.
class Keychain final
{
public:
    enum class Status { Ok, NotFound, Error };
    enum class Backend { Automatic, System, File };

    struct ReadResult {
        Status status = Status::Error;
        QByteArray data;
    };

    static ReadResult read(const QString &service, const QString &account);
    static bool write(const QString &service, const QString &account, const QByteArray &data);
    static bool remove(const QString &service, const QString &account);

    // Automatic tries the system keychain first and falls back to the file for the rest of the
    // process once it did not answer. Tests force File.
    static void setBackend(Backend backend);
    static Backend backend();
    static QString fallbackFilePath();

    Keychain() = delete;
};
