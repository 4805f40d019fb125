/*
 * Checks how Keychain keeps items in its fallback file and how global_Functions::uniqueVendor
 * keeps an identifier there. init selects the file backend inside a new Sandbox, so the keyring of
 * the user is left out of it. Two tests switch to the automatic backend with
 * DBUS_SESSION_BUS_ADDRESS changed, so that no keyring can answer and the file has to serve.
 * Others give the file wider permissions or put a link in its place, and expect Keychain to refuse
 * it without changing it.
 */
#include <QtTest>

#include "common/Sandbox.h"
#include "common/TestSupport.h"
#include "platform/core/DeviceInfo.h"
#include "platform/core/Keychain.h"
#include "support/global_Functions.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("com.kelvara.tests");
// The account under which uniqueVendor stores its identifier, with the bundle identifier as the
// service. The tests prepare and inspect that item directly, so the text must match.
const QString kVendorAccount = QStringLiteral("BRISKO_WIFIMANAGER");

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// On failure the result is 07777, which no value masked with 0777 can equal, so a missing file
// cannot pass for one with the right mode.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : mode_t(07777);
}

// Accepts capital hex digits only, in groups of 8, 4, 4, 4 and 12.
bool isCanonicalUuid(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return form.match(text).hasMatch();
}

} // namespace

class TestDataKeychain : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fileItemsRoundTrip();
    void widerModesAreRefused_data();
    void widerModesAreRefused();
    void symlinkIsRefused();
    void unansweringSystemKeychainFallsBackToFile();
    void sessionBusWithoutKeyringFallsBackToFile();
    void uniqueVendorIsStable();
    void uniqueVendorKeepsStoredText();
    void uniqueVendorReplacesEmptyItem();
    void uniqueVendorWithRefusingKeychain();

private:
    std::unique_ptr<Sandbox> m_sandbox;
};

void TestDataKeychain::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    // The backend is a setting of the whole process, so cleanup has to put the automatic one back.
    Keychain::setBackend(Keychain::Backend::File);
}

void TestDataKeychain::cleanup()
{
    Keychain::setBackend(Keychain::Backend::Automatic);
    m_sandbox.reset();
}

void TestDataKeychain::fileItemsRoundTrip()
{
    QCOMPARE(Keychain::read(kService, QStringLiteral("a")).status, Keychain::Status::NotFound);
    QVERIFY(Keychain::remove(kService, QStringLiteral("a")));
    // Reading or removing an absent item must not create the file.
    QVERIFY(!QFileInfo::exists(Keychain::fallbackFilePath()));

    // The length of 14 takes in the 13 written bytes and the literal's closing zero, so the value
    // has a zero byte at both ends.
    const QByteArray binary("\x00\tline\nbreak\xff", 14);
    QVERIFY(Keychain::write(kService, QStringLiteral("a"), "first"));
    // A tab and a line break in the account name must not upset the way items are told apart in
    // the file.
    QVERIFY(Keychain::write(kService, QStringLiteral("b\t\n"), binary));
    QVERIFY(Keychain::write(QStringLiteral("other.service"), QStringLiteral("a"), "other"));
    // The same service and account replace "first", while the same account under "other.service"
    // is a separate item.
    QVERIFY(Keychain::write(kService, QStringLiteral("a"), "second"));
    QCOMPARE(modeOf(Keychain::fallbackFilePath()), mode_t(0600));

    Keychain::ReadResult a = Keychain::read(kService, QStringLiteral("a"));
    QCOMPARE(a.status, Keychain::Status::Ok);
    QCOMPARE(a.data, QByteArray("second"));
    QCOMPARE(Keychain::read(kService, QStringLiteral("b\t\n")).data, binary);
    QCOMPARE(Keychain::read(QStringLiteral("other.service"), QStringLiteral("a")).data, QByteArray("other"));
    // The value must not stand in the file as plain bytes.
    QVERIFY(!fileBytes(Keychain::fallbackFilePath()).contains("second"));

    QVERIFY(Keychain::remove(kService, QStringLiteral("a")));
    QCOMPARE(Keychain::read(kService, QStringLiteral("a")).status, Keychain::Status::NotFound);
    // Removing one item leaves the others of the same service in place.
    QCOMPARE(Keychain::read(kService, QStringLiteral("b\t\n")).status, Keychain::Status::Ok);
}

void TestDataKeychain::widerModesAreRefused_data()
{
    QTest::addColumn<int>("mode");
    // Each row grants the group or others at least one right beyond 0600; a single extra bit, as
    // in 0602, is enough.
    QTest::newRow("0644") << 0644;
    QTest::newRow("0640") << 0640;
    QTest::newRow("0604") << 0604;
    QTest::newRow("0660") << 0660;
    QTest::newRow("0602") << 0602;
}

void TestDataKeychain::widerModesAreRefused()
{
    QFETCH(int, mode);
    QVERIFY(Keychain::write(kService, QStringLiteral("a"), "kept"));
    const QString path = Keychain::fallbackFilePath();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    // Taken after the change of mode, so it holds exactly what the refused calls must leave
    // untouched.
    const QByteArray before = fileBytes(path);

    // The status is Error and not NotFound, so a caller can tell a refused file from a missing
    // item.
    QCOMPARE(Keychain::read(kService, QStringLiteral("a")).status, Keychain::Status::Error);
    QVERIFY(Keychain::read(kService, QStringLiteral("a")).data.isEmpty());
    QVERIFY(!Keychain::write(kService, QStringLiteral("a"), "overwritten"));
    QVERIFY(!Keychain::remove(kService, QStringLiteral("a")));
    QCOMPARE(fileBytes(path), before);
    // The mode is not quietly set back to 0600; that is left to whoever widened it.
    QCOMPARE(modeOf(path), mode_t(mode));

    // Back to private: the item is there as it was.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    QCOMPARE(Keychain::read(kService, QStringLiteral("a")).data, QByteArray("kept"));
}

void TestDataKeychain::symlinkIsRefused()
{
    const QString target = m_sandbox->filePath(QStringLiteral("elsewhere"));
    QVERIFY(Keychain::write(kService, QStringLiteral("a"), "x"));
    const QString path = Keychain::fallbackFilePath();
    // The moved file keeps its mode of 0600, so the refusal that follows is due to the link and
    // not to the permissions.
    QVERIFY(QFile::rename(path, target));
    QVERIFY(QFile::link(target, path));
    QCOMPARE(Keychain::read(kService, QStringLiteral("a")).status, Keychain::Status::Error);
    QVERIFY(!Keychain::write(kService, QStringLiteral("a"), "y"));
    // The refused write must not have emptied the file behind the link.
    QCOMPARE(fileBytes(target).isEmpty(), false);
}

// A session bus that is not there: the system keychain does not answer and the file serves.
void TestDataKeychain::unansweringSystemKeychainFallsBackToFile()
{
    // Written while the file backend is still selected, so the value read later can only come from
    // the file.
    QVERIFY(Keychain::write(kService, QStringLiteral("a"), "from file"));
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv(
        "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_sandbox->filePath(QStringLiteral("no-bus"))));
    Keychain::setBackend(Keychain::Backend::Automatic);
    const Keychain::ReadResult result = Keychain::read(kService, QStringLiteral("a"));
    // The second read shows that falling back still works once a first attempt has failed.
    const Keychain::ReadResult again = Keychain::read(kService, QStringLiteral("a"));
    // The environment is restored before any check, because a failing QCOMPARE leaves the function
    // at once. An empty value is treated as not set.
    if (previous.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
    QCOMPARE(result.status, Keychain::Status::Ok);
    QCOMPARE(result.data, QByteArray("from file"));
    QCOMPARE(again.data, QByteArray("from file"));
}

// A private session bus of our own on which no keyring service runs (a headless desktop session).
void TestDataKeychain::sessionBusWithoutKeyringFallsBackToFile()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed");
    QProcess bus;
    testsupport::tieToTest(bus);
    // With --nofork the daemon stays our child, so terminate reaches it. It prints its address on
    // standard output, and its socket lies in the sandbox, apart from the user's own bus.
    bus.start(daemon,
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
            QStringLiteral("--print-address=1"),
            QStringLiteral("--address=unix:path=%1").arg(m_sandbox->filePath(QStringLiteral("bus"))) });
    QVERIFY(bus.waitForStarted(30000));
    // Output may arrive in pieces, so this waits until a whole line is there, up to 30 seconds for
    // each piece.
    while (!bus.canReadLine())
        QVERIFY(bus.waitForReadyRead(30000));
    const QByteArray address = bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());

    QVERIFY(Keychain::write(kService, QStringLiteral("a"), "from file"));
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    Keychain::setBackend(Keychain::Backend::Automatic);
    const Keychain::ReadResult result = Keychain::read(kService, QStringLiteral("a"));
    // Writing is tried on the automatic backend too; the result is kept and checked after the
    // environment is restored.
    const bool written = Keychain::write(kService, QStringLiteral("b"), "second");
    if (previous.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
    bus.terminate();
    QVERIFY(bus.waitForFinished(30000));

    QCOMPARE(result.status, Keychain::Status::Ok);
    QCOMPARE(result.data, QByteArray("from file"));
    QVERIFY(written);
    // Reading through the file backend proves that "second" really went into the file.
    Keychain::setBackend(Keychain::Backend::File);
    QCOMPARE(Keychain::read(kService, QStringLiteral("b")).data, QByteArray("second"));
}

void TestDataKeychain::uniqueVendorIsStable()
{
    const QString first = global_Functions::uniqueVendor();
    QVERIFY2(isCanonicalUuid(first), qPrintable(first));
    QCOMPARE(global_Functions::uniqueVendor(), first);
    // The identifier must be stored as well as returned, as UTF-8 text under the bundle
    // identifier.
    const Keychain::ReadResult item = Keychain::read(DeviceInfo::bundleIdentifier(), kVendorAccount);
    QCOMPARE(item.status, Keychain::Status::Ok);
    QCOMPARE(QString::fromUtf8(item.data), first);

    // The item lost (a new keychain): the same machine gives the same identifier again.
    if (!QFileInfo::exists(QStringLiteral("/etc/machine-id")))
        return;
    QVERIFY(Keychain::remove(DeviceInfo::bundleIdentifier(), kVendorAccount));
    QCOMPARE(global_Functions::uniqueVendor(), first);
}

void TestDataKeychain::uniqueVendorKeepsStoredText()
{
    const QString stored = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD");
    QVERIFY(Keychain::write(DeviceInfo::bundleIdentifier(), kVendorAccount, stored.toUtf8()));
    // A stored identifier is returned as it stands and no new one is made.
    QCOMPARE(global_Functions::uniqueVendor(), stored);
}

void TestDataKeychain::uniqueVendorReplacesEmptyItem()
{
    // An item that exists but is empty counts as having no identifier: a new one is made and
    // written over it.
    QVERIFY(Keychain::write(DeviceInfo::bundleIdentifier(), kVendorAccount, QByteArray()));
    const QString identifier = global_Functions::uniqueVendor();
    QVERIFY(isCanonicalUuid(identifier));
    QCOMPARE(QString::fromUtf8(Keychain::read(DeviceInfo::bundleIdentifier(), kVendorAccount).data), identifier);
}

void TestDataKeychain::uniqueVendorWithRefusingKeychain()
{
    // An unrelated item is written just so that the file exists and its mode can be changed.
    QVERIFY(Keychain::write(QStringLiteral("keep"), QStringLiteral("me"), "x"));
    const QString path = Keychain::fallbackFilePath();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    const QByteArray before = fileBytes(path);
    // With reading and writing both refused, the caller must still get a well-formed identifier,
    // and the file must stay as it was.
    const QString identifier = global_Functions::uniqueVendor();
    QVERIFY(isCanonicalUuid(identifier));
    QCOMPARE(fileBytes(path), before);
}

QTEST_GUILESS_MAIN(TestDataKeychain)
#include "tst_data_keychain.moc"
