#include "support/global_Functions.h"

#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include "platform/core/DeviceInfo.h"
#include "platform/core/Keychain.h"

namespace {

const QString kAccount = QStringLiteral("BRISKO_WIFIMANAGER");

// Name space of the identifiers this app derives; fixed, so the same machine gives the same value.
const QUuid kVendorNamespace(QStringLiteral("6f1c2a3e-5d47-4b8e-9a61-2e4f83c71bd0"));

QByteArray machineIdentity()
{
    for (const char *path : { "/etc/machine-id", "/var/lib/dbus/machine-id" }) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray id = file.read(64).trimmed();
        static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{32}$"));
        if (hex.match(QString::fromLatin1(id)).hasMatch())
            return id.toLower();
    }
    return {};
}

// The per-vendor identifier: a name-based UUID over the machine identity and the app identifier,
// so the raw machine identity never leaves the machine. Without one, a random identifier (kept in
// the keychain by the caller).
QString vendorIdentifier()
{
    const QByteArray machine = machineIdentity();
    const QUuid uuid = machine.isEmpty()
        ? QUuid::createUuid()
        : QUuid::createUuidV5(kVendorNamespace, machine + '/' + DeviceInfo::bundleIdentifier().toUtf8());
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

namespace global_Functions {

QString uniqueVendor()
{
    const QString service = DeviceInfo::bundleIdentifier();
    const Keychain::ReadResult stored = Keychain::read(service, kAccount);
    if (stored.status == Keychain::Status::Ok) {
        const QString text = QString::fromUtf8(stored.data);
        if (!text.isEmpty())
            return text;
    }
    const QString identifier = vendorIdentifier();
    // A keychain that refuses the write still leaves a usable identifier for this run.
    if (stored.status != Keychain::Status::Error)
        Keychain::write(service, kAccount, identifier.toUtf8());
    return identifier;
}

} // namespace global_Functions
