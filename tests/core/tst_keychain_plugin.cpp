// The system keychain comes from its plugin, loaded on the first item asked for; without the
// plugin the private file serves, as when no keychain answers.

#include <QtTest>

#include "common/Sandbox.h"
#include "common/WithoutPlugins.h"
#include "platform/core/Keychain.h"

namespace {

const QString kService = QStringLiteral("com.kelvara.tests");

// Searches the process's own memory map, where a library opened at run time appears under its file
// path, so part of the file name is enough. A map that can't be opened also gives false.
bool isMapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// A session bus address where nothing listens: the keychain is asked and does not answer.
struct DeadSessionBus {
    // The old value is saved before it is overwritten. Declared after the sandbox, this object is
    // destroyed first, so the variable is restored while the sandbox still exists.
    explicit DeadSessionBus(const Sandbox &sandbox)
        : previous(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
    {
        qputenv(
            "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(sandbox.filePath(QStringLiteral("no-bus"))));
    }
    ~DeadSessionBus()
    {
        // qgetenv gives an empty array for an unset variable as well as for an empty one; both end
        // up unset.
        if (previous.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
    }
    QByteArray previous;
};

} // namespace

class TestKeychainPlugin : public QObject
{
    Q_OBJECT

private slots:
    void loadedOnFirstItem();
    void withoutPluginTheFileServes();
};

void TestKeychainPlugin::loadedOnFirstItem()
{
    Sandbox sandbox;
    // The baseline: the library isn't linked into the test binary, so a later mapping must come
    // from the calls below.
    QVERIFY(!isMapped("qt6keychain"));
    QVERIFY(Keychain::write(kService, QStringLiteral("a"), "in file"));
    QVERIFY2(!isMapped("kelvara_keychain"), "the file backend loaded the keychain plugin");

    DeadSessionBus bus(sandbox);
    Keychain::setBackend(Keychain::Backend::Automatic);
    const Keychain::ReadResult result = Keychain::read(kService, QStringLiteral("a"));
    // Switched back before the checks, because a failing QVERIFY2 returns at once and would leave
    // Automatic in force for the next test.
    Keychain::setBackend(Keychain::Backend::File);
    QVERIFY2(isMapped("kelvara_keychain") && isMapped("qt6keychain"), "the system keychain was not asked");
    QCOMPARE(result.status, Keychain::Status::Ok);
    QCOMPARE(result.data, QByteArray("in file"));
}

void TestKeychainPlugin::withoutPluginTheFileServes()
{
    // The outer run only repeats this test function through runWithoutPlugins and reports the
    // child's output if its exit code isn't 0. The checks below run in the child.
    if (!testsupport::isRunWithoutPlugins()) {
        QString output;
        const int code = testsupport::runWithoutPlugins(QString::fromLatin1(QTest::currentTestFunction()), &output);
        QVERIFY2(code == 0, qPrintable(output));
        return;
    }
    Sandbox sandbox;
    DeadSessionBus bus(sandbox);
    // Even when the system keychain is asked for by name.
    for (const Keychain::Backend backend : { Keychain::Backend::System, Keychain::Backend::Automatic }) {
        Keychain::setBackend(backend);
        QVERIFY(Keychain::write(kService, QStringLiteral("a"), "kept"));
        QVERIFY(QFileInfo::exists(Keychain::fallbackFilePath()));
        QCOMPARE(Keychain::read(kService, QStringLiteral("a")).data, QByteArray("kept"));
        // Removing the item lets the second backend start without it, so its read can't succeed on
        // what the first one left.
        QVERIFY(Keychain::remove(kService, QStringLiteral("a")));
        QCOMPARE(Keychain::read(kService, QStringLiteral("a")).status, Keychain::Status::NotFound);
    }
    Keychain::setBackend(Keychain::Backend::File);
    QVERIFY(!isMapped("kelvara_keychain"));
}

QTEST_GUILESS_MAIN(TestKeychainPlugin)
#include "tst_keychain_plugin.moc"
