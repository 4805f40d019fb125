/*
 * Checks how account details and session flags are kept in an INI settings store, what the stored
 * text looks like, and how the store behaves when its file is damaged, planted, swapped or
 * unwritable. A fresh sandbox surrounds each test, and configuration overrides are dropped before
 * that sandbox goes. A typical test writes through UserInfo, simulates a restart, and reads back
 * through UserInfo, through a second UserDefaults on the same path, or from the raw file. The
 * enciphered form is compared with the openssl command-line tool, and the INI syntax with
 * QSettings. Expected warnings are registered before the call that logs them, because QTest
 * matches messages as they arrive.
 */
#include <QtTest>

#include "common/Sandbox.h"
#include "common/TestSupport.h"
#include "platform/core/AppConfig.h"
#include "platform/core/UserDefaults.h"
#include "portal/UserInfo.h"

#include <QSettings>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTestPassword = QStringLiteral("Test-Store-Password-For-Tests"); // 29 characters

// Enciphers with the openssl command-line tool: an implementation independent of the app's.
QString opensslStoredText(const QByteArray &plain, const QString &password)
{
    // The 32-byte SHA-256 digest becomes 64 hex digits, the form -K takes for a 256-bit key. The
    // IV below is likewise 32 hex digits for one 16-byte block, and it is fixed, so equal input
    // gives equal output.
    const QByteArray key = QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Sha256).toHex();
    QProcess process;
    process.start(QStringLiteral("openssl"),
        { QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"), QString::fromLatin1(key),
            QStringLiteral("-iv"), QString(32, QLatin1Char('0')), QStringLiteral("-base64"), QStringLiteral("-A") });
    process.write(plain);
    // openssl reads until end of input, so without this it would never emit the last padded block
    // and the wait below would time out.
    process.closeWriteChannel();
    // A timeout, a missing program and a failing exit all return a marker that is not base64, so
    // the caller's comparison fails with a readable reason.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<openssl failed>");
    return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
}

QString fileText(const QString &path)
{
    QFile file(path);
    // A file that can't be opened reads the same as an empty one.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// QTest runs the private slots as tests, apart from the reserved setup and cleanup names. A slot
// ending in _data supplies the rows for the test of the same name, and init() and cleanup() run
// around each row, so rows share no files.
class TestDataUserInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void keysAreDigests();
    void storedFormatMatchesOpenssl_data();
    void storedFormatMatchesOpenssl();
    void credentialsSurviveRestart();
    void sameAccountSameStoredText();
    void freshStoreDefaults();
    void startTimeSurvivesRestart();
    void startTimeRemoval();
    void loginFlagRule();
    void storePswAlwaysWrites();
    void undecipherableValues_data();
    void undecipherableValues();
    void otherStorePasswordReadsEmpty();
    void settingsFileIsPrivate();
    void hostileSettingsFile_data();
    void hostileSettingsFile();
    void settingsFileSwappedWhileRunning_data();
    void settingsFileSwappedWhileRunning();
    void typedValuesPassedOver();
    void sameFileAsQSettings_data();
    void sameFileAsQSettings();
    void unwritableStoreKeepsWorking();
    void sessionValuesAndTestSwitch();
    void standardStoreFollowsSandbox();

private:
    // Tests go on with the returned reference or ask shareUserInfo() again, rather than using a
    // UserInfo reference taken before the restart.
    UserInfo &restart();
    std::unique_ptr<Sandbox> m_sandbox;
};

void TestDataUserInfo::initTestCase()
{
    AppConfig::instance().reset();
}

void TestDataUserInfo::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
}

void TestDataUserInfo::cleanup()
{
    // Runs after a failed test too, so a store/password set by one test can't change the key used
    // by the next.
    AppConfig::instance().reset();
    m_sandbox.reset();
}

UserInfo &TestDataUserInfo::restart()
{
    return m_sandbox->restartApp();
}

void TestDataUserInfo::keysAreDigests()
{
    // These literals pin the key names used in settings files. Different names would leave values
    // already stored under these ones unread.
    QCOMPARE(UserInfo::accountKey(), QStringLiteral("e268443e43d93dab7ebef303bbe9642f"));
    QCOMPARE(UserInfo::passwordKey(), QStringLiteral("5f933566e6a228758725650790720349"));
    UserInfo &info = UserInfo::shareUserInfo();
    QCOMPARE(info.userDefaults(), UserDefaults::standardUserDefaults());
    info.setAccount(QStringLiteral("13300001111"));
    info.setPassword(QStringLiteral("secret"));
    // The file is read with no synchronize() before it, so the setters themselves must have
    // brought the values to disk.
    const QString stored = fileText(UserDefaults::standardFilePath());
    QVERIFY(stored.contains(UserInfo::accountKey() + QLatin1Char('=')));
    QVERIFY(stored.contains(UserInfo::passwordKey() + QLatin1Char('=')));
    QVERIFY(!stored.contains(QStringLiteral("13300001111")));
    QVERIFY(!stored.contains(QStringLiteral("secret")));
}

void TestDataUserInfo::storedFormatMatchesOpenssl_data()
{
    QTest::addColumn<QString>("plain");
    QTest::newRow("mobile number") << "13300001111";
    // Exactly 16 bytes: the padding adds a whole second block, giving 32 bytes or 44 base64
    // characters. The 11-byte mobile number fits one block and gives 24.
    QTest::newRow("one full block") << "0123456789abcdef";
    QTest::newRow("chinese") << QStringLiteral("\u5bc6\u7801-pass");
    // Empty text still enciphers to one block of padding, so it has a stored form and must
    // decipher to an empty string, not to nullopt.
    QTest::newRow("empty") << "";
    // A UTF-8 decoder that drops a leading byte order mark would lose the first character of this
    // password.
    QTest::newRow("leading BOM") << QStringLiteral("\ufeffpass");
}

void TestDataUserInfo::storedFormatMatchesOpenssl()
{
    QFETCH(QString, plain);
    // The password has to be set before the first encipherStored() call, since both sides must
    // derive the key from the same text.
    QVERIFY(AppConfig::instance().set(QStringLiteral("store/password"), kTestPassword));
    const QString stored = UserInfo::encipherStored(plain);
    QCOMPARE(stored, opensslStoredText(plain.toUtf8(), kTestPassword));
    QCOMPARE(UserInfo::decipherStored(stored), std::optional<QString>(plain));

    UserInfo &info = UserInfo::shareUserInfo();
    info.setPassword(plain);
    // The setter has to store exactly what encipherStored() returns, with no prefix or further
    // encoding.
    QCOMPARE(UserDefaults::standardUserDefaults()->stringValue(UserInfo::passwordKey()), stored);
}

void TestDataUserInfo::credentialsSurviveRestart()
{
    UserInfo::shareUserInfo().setAccount(QStringLiteral("13300001111"));
    UserInfo::shareUserInfo().setPassword(QStringLiteral("p\u00e4ss word"));
    UserInfo &info = restart();
    QCOMPARE(info.account(), QStringLiteral("13300001111"));
    QCOMPARE(info.password(), QStringLiteral("p\u00e4ss word"));

    // A store opened afresh from the file (another process) reads the same.
    UserDefaults reopened(UserDefaults::standardFilePath());
    // This UserInfo works on a store passed by pointer instead of the standard one. The store is
    // declared first, so it outlives its user.
    UserInfo again(&reopened);
    QCOMPARE(again.account(), QStringLiteral("13300001111"));
}

void TestDataUserInfo::sameAccountSameStoredText()
{
    // The pointer is used again after restart(), so this test relies on the standard store object
    // staying valid across it.
    UserDefaults *store = UserDefaults::standardUserDefaults();
    UserInfo::shareUserInfo().setAccount(QStringLiteral("13300001111"));
    const QString first = store->stringValue(UserInfo::accountKey());
    UserInfo::shareUserInfo().setAccount(QStringLiteral("13300001111"));
    // Third write of the same account, now from a restarted app. A random IV or salt would make
    // the text differ from the first.
    restart().setAccount(QStringLiteral("13300001111"));
    QCOMPARE(store->stringValue(UserInfo::accountKey()), first);
    // Rules out a match between two absent values.
    QVERIFY(!first.isEmpty());
}

void TestDataUserInfo::freshStoreDefaults()
{
    UserInfo &info = UserInfo::shareUserInfo();
    QVERIFY(!info.storePsw());
    QVERIFY(!info.isLogin());
    // A start time that was never set is nullopt, which keeps it apart from a real time of 0. The
    // flags have no such third state and read as false.
    QCOMPARE(info.startTime(), std::nullopt);
    QVERIFY(info.account().isEmpty());
    QVERIFY(info.password().isEmpty());
    QCOMPARE(info.version(), QStringLiteral("1.0.0"));
}

void TestDataUserInfo::startTimeSurvivesRestart()
{
    // Has 17 significant digits, as many as a double may need to survive a trip through text.
    // Written with six digits it would come back as 1418810000.
    const double seconds = 1418812345.6789012;
    UserInfo::shareUserInfo().setStartTime(seconds);
    // Optionals are compared with ==, so the value must return exactly. QCOMPARE on two bare
    // doubles, as below, allows a tiny relative difference.
    QCOMPARE(restart().startTime(), std::optional<double>(seconds));
    UserDefaults reopened(UserDefaults::standardFilePath());
    QCOMPARE(reopened.value(QStringLiteral("startTime")).toDouble(), seconds);
}

void TestDataUserInfo::startTimeRemoval()
{
    UserInfo::shareUserInfo().setStartTime(1400000000.5);
    UserInfo::shareUserInfo().setStartTime(std::nullopt);
    QCOMPARE(UserInfo::shareUserInfo().startTime(), std::nullopt);
    QCOMPARE(restart().startTime(), std::nullopt);
    // On disk too, once the store is written.
    QVERIFY(UserDefaults::standardUserDefaults()->synchronize());
    // Removal has to take the key out of the file, not leave it there with an empty value.
    QVERIFY(!fileText(UserDefaults::standardFilePath()).contains(QStringLiteral("startTime")));
}

void TestDataUserInfo::loginFlagRule()
{
    UserInfo::shareUserInfo().setIsLogin(true);
    QVERIFY(UserInfo::shareUserInfo().isLogin());
    // After a restart the memory flag is false again, so writing false changes nothing.
    UserInfo &info = restart();
    // The setter compares with the flag in memory, while isLogin() reads the store. Here memory
    // says false and the store says true, so false counts as unchanged and the stored true stays.
    info.setIsLogin(false);
    QVERIFY(info.isLogin());
    // Setting true first brings memory in line with the store. The false that follows is then a
    // real change and gets written.
    info.setIsLogin(true);
    info.setIsLogin(false);
    QVERIFY(!info.isLogin());
    QVERIFY(!restart().isLogin());
}

void TestDataUserInfo::storePswAlwaysWrites()
{
    UserInfo::shareUserInfo().setStorePsw(true);
    QVERIFY(restart().storePsw());
    // The store changed behind the instance's back; the setter writes even an unchanged flag.
    UserDefaults::standardUserDefaults()->setValue(QStringLiteral("storePsw"), false);
    // The previous call already set true, so a setter that skipped unchanged values, as the login
    // flag's does, would leave the false written above in the store.
    UserInfo::shareUserInfo().setStorePsw(true);
    QVERIFY(UserInfo::shareUserInfo().storePsw());
    UserInfo::shareUserInfo().setStorePsw(false);
    QVERIFY(!restart().storePsw());
}

void TestDataUserInfo::undecipherableValues_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("not base64") << "not base64 at all!";
    // Valid base64 for 3 bytes, while AES-CBC text must be a multiple of 16.
    QTest::newRow("base64, not a block") << "YWJj";
    // The 22 characters carry 16 bytes, a whole block, but the closing "==" is missing. The
    // decoder has to be strict to refuse it.
    QTest::newRow("base64 without padding") << "AAAAAAAAAAAAAAAAAAAAAA";
    QTest::newRow("one block, bad padding") << QString::fromLatin1(QByteArray(16, '\x5a').toBase64());
    QTest::newRow("non-ascii") << QStringLiteral("\u00e9\u00e9\u00e9\u00e9");
    // Deciphers with valid padding, but the bytes are not UTF-8.
    QTest::newRow("not utf-8") << QString(); // built in the test
}

void TestDataUserInfo::undecipherableValues()
{
    QFETCH(QString, stored);
    if (stored.isEmpty()) {
        // Bytes FF FE are not UTF-8; build their stored text by hand with the app's key.
        const QByteArray key
            = QCryptographicHash::hash(AppConfig::instance().storePassword(), QCryptographicHash::Sha256);
        QProcess process;
        process.start(QStringLiteral("openssl"),
            { QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                QString::fromLatin1(key.toHex()), QStringLiteral("-iv"), QString(32, QLatin1Char('0')),
                QStringLiteral("-base64"), QStringLiteral("-A") });
        // This overload of write() stops at the terminating zero, so exactly two bytes go in. They
        // decipher with correct padding, which leaves the UTF-8 check as the step that must refuse
        // them.
        process.write("\xff\xfe");
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
        stored = QString::fromLatin1(process.readAllStandardOutput()).trimmed();
        QVERIFY(!stored.isEmpty());
    }
    UserDefaults *store = UserDefaults::standardUserDefaults();
    store->setValue(UserInfo::accountKey(), stored);
    store->setValue(UserInfo::passwordKey(), stored);
    QVERIFY(store->synchronize());

    UserInfo &info = restart();
    QCOMPARE(info.account(), QString());
    QCOMPARE(info.password(), QString());
    // decipherStored() reports failure as nullopt, while the getters above turn that into an empty
    // string.
    QCOMPARE(UserInfo::decipherStored(stored), std::nullopt);
    // The failed read leaves the stored text in place.
    QVERIFY(store->synchronize());
    UserDefaults reopened(UserDefaults::standardFilePath());
    QCOMPARE(reopened.stringValue(UserInfo::accountKey()), stored);
    QCOMPARE(reopened.stringValue(UserInfo::passwordKey()), stored);
}

void TestDataUserInfo::otherStorePasswordReadsEmpty()
{
    UserInfo::shareUserInfo().setAccount(QStringLiteral("13300001111"));
    const QString stored = UserDefaults::standardUserDefaults()->stringValue(UserInfo::accountKey());
    // Changes the key after the account was stored, so the text on disk no longer deciphers.
    QVERIFY(AppConfig::instance().set(QStringLiteral("store/password"), kTestPassword));
    QCOMPARE(restart().account(), QString());
    QCOMPARE(UserDefaults::standardUserDefaults()->stringValue(UserInfo::accountKey()), stored);
    // With the former password back, the untouched text deciphers again. A mismatched password
    // therefore costs no data as long as nothing is written meanwhile.
    AppConfig::instance().reset();
    QCOMPARE(restart().account(), QStringLiteral("13300001111"));
}

void TestDataUserInfo::settingsFileIsPrivate()
{
    UserInfo::shareUserInfo().setAccount(QStringLiteral("13300001111"));
    const QString path = UserDefaults::standardFilePath();
    QVERIFY(path.startsWith(m_sandbox->library() + QStringLiteral("/Preferences/")));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    // Rewrites keep the mode.
    UserInfo::shareUserInfo().setAccount(QStringLiteral("13300002222"));
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
}

void TestDataUserInfo::hostileSettingsFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("read"); // the credentials in it are used
    // Wide permissions alone don't disqualify a file: its values are used and its mode is narrowed
    // to 0600. The other three kinds are neither read nor written.
    QTest::newRow("readable by others: tightened") << "wide" << true;
    QTest::newRow("link to a file outside") << "symlink" << false;
    QTest::newRow("second name of a file outside") << "hardlink" << false;
    QTest::newRow("file of another user") << "foreign" << false;
}

void TestDataUserInfo::hostileSettingsFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, read);
    if (kind == QLatin1String("foreign") && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");

    // A settings file that holds an account, as another install or another user would leave it.
    const QString outside = m_sandbox->filePath(QStringLiteral("outside.ini"));
    {
        // The inner scope closes this store before its file is moved, linked or given away, so it
        // can't write to the path later.
        UserDefaults other(outside);
        other.setValue(UserInfo::accountKey(), UserInfo::encipherStored(QStringLiteral("13300009999")));
        QVERIFY(other.synchronize());
    }
    const QString path = m_sandbox->filePath(QStringLiteral("Library/Preferences/planted.ini"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray outsideName = QFile::encodeName(outside);
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("wide")) {
        // Moves the file rather than linking it, so it keeps a single name and its mode is the one
        // thing out of order.
        QVERIFY(QFile::rename(outside, path));
        QCOMPARE(::chmod(name.constData(), 0644), 0);
    } else if (kind == QLatin1String("symlink")) {
        QCOMPARE(::symlink(outsideName.constData(), name.constData()), 0);
    } else if (kind == QLatin1String("hardlink")) {
        QCOMPARE(::link(outsideName.constData(), name.constData()), 0);
    } else {
        QVERIFY(QFile::rename(outside, path));
        QCOMPARE(::chown(name.constData(), 65534, 65534), 0); // nobody
    }
    // In the "wide" and "foreign" cases the file was moved away, so this is empty. For the two
    // link cases it holds the content that must survive.
    const QString outsideBefore = fileText(outside);

    // The app starts over the planted file.
    auto store = std::make_unique<UserDefaults>(path);
    auto info = std::make_unique<UserInfo>(store.get());
    QCOMPARE(info->account(), read ? QStringLiteral("13300009999") : QString());
    if (!read)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^settings: not written")));
    // A refused file still leaves a working store: the value lives in memory and the write ends in
    // the warning registered above.
    info->setAccount(QStringLiteral("13300001111"));
    QCOMPARE(info->account(), QStringLiteral("13300001111")); // kept for this run either way

    struct stat st;
    if (read) {
        QCOMPARE(::stat(name.constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        // UserInfo holds a pointer to the store, so it goes before the store is replaced.
        info.reset();
        // The new store is built before the old one is destroyed, so the account must already be
        // on disk by now.
        store = std::make_unique<UserDefaults>(path);
        QCOMPARE(UserInfo(store.get()).account(), QStringLiteral("13300001111"));
    } else {
        QCOMPARE(fileText(outside), outsideBefore); // nothing written through
        if (kind == QLatin1String("foreign")) {
            QCOMPARE(::stat(name.constData(), &st), 0);
            QCOMPARE(st.st_uid, uid_t(65534));
        }
    }
}

void TestDataUserInfo::settingsFileSwappedWhileRunning_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a readable file outside") << "symlink";
    QTest::newRow("second name of a file outside") << "hardlink";
    // Opening a FIFO for reading normally blocks until a writer appears, so a store that opened
    // the path without care would hang here.
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("file of another user") << "foreign";
    QTest::newRow("new file of ours (another process)") << "rewritten";
}

void TestDataUserInfo::settingsFileSwappedWhileRunning()
{
    QFETCH(QString, kind);
    if (kind == QLatin1String("foreign") && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    const QString path = m_sandbox->filePath(QStringLiteral("Library/Preferences/swapped.ini"));
    const QByteArray name = QFile::encodeName(path);
    auto store = std::make_unique<UserDefaults>(path);
    auto info = std::make_unique<UserInfo>(store.get());
    // The first write creates the real file. The unlink() below fails the test if it isn't there.
    info->setAccount(QStringLiteral("13300001111"));

    // The program waits (for a password typed in); meanwhile the file is swapped.
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.filePath(QStringLiteral("target"));
    const QByteArray outsideName = QFile::encodeName(outside);
    {
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nother=kept\n");
    }
    QCOMPARE(::chmod(outsideName.constData(), 0644), 0);
    QCOMPARE(::unlink(name.constData()), 0);
    if (kind == QLatin1String("symlink"))
        QCOMPARE(::symlink(outsideName.constData(), name.constData()), 0);
    else if (kind == QLatin1String("hardlink"))
        QCOMPARE(::link(outsideName.constData(), name.constData()), 0);
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QCOMPARE(::mkdir(name.constData(), 0700), 0);
    else if (kind == QLatin1String("foreign"))
        QVERIFY(QFile::copy(outside, path) && ::chown(name.constData(), 65534, 65534) == 0);
    else
        QVERIFY(QFile::copy(outside, path) && ::chmod(name.constData(), 0600) == 0);
    // lstat() describes the entry itself. For a symbolic link, stat() would describe the target
    // and miss a replaced link.
    struct stat before;
    QCOMPARE(::lstat(name.constData(), &before), 0);
    const QStringList outsideFiles
        = QDir(outsideDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const bool written = kind == QLatin1String("rewritten");
    if (!written) {
        // Each registration swallows one message, and one that never arrives fails the test, so
        // exactly three refused writes are expected.
        for (int i = 0; i < 3; ++i) // the account, the password, the store's end
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("^settings: not written to .*swapped.ini")));
    }
    info->setAccount(QStringLiteral("13300000000"));
    info->setPassword(QStringLiteral("demo1234"));
    QCOMPARE(info->account(), QStringLiteral("13300000000")); // kept for this run either way
    // The order matters: info points into the store, and the store's destructor makes the third
    // write attempt.
    info.reset();
    store.reset();
    // Lets work already posted to the event loop run before the files are inspected.
    QCoreApplication::processEvents();

    // Nothing outside the sandbox changed: the file, its mode, its folder.
    QCOMPARE(fileText(outside), QStringLiteral("[General]\nother=kept\n"));
    struct stat st;
    QCOMPARE(::stat(outsideName.constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0644));
    // Comparing the folder listing, hidden entries included, also catches a temporary or lock file
    // left beside the link's target.
    QCOMPARE(QDir(outsideDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), outsideFiles);
    QCOMPARE(::lstat(name.constData(), &st), 0);
    if (!written) {
        // What was swapped in is still there, as it was.
        QCOMPARE(st.st_ino, before.st_ino);
        QCOMPARE(st.st_mode, before.st_mode);
        QCOMPARE(st.st_uid, before.st_uid);
        // Limits the content check to the hard link and the other user's file. The status comes
        // from lstat(), so a symbolic link isn't regular here, and reading the FIFO would block.
        if (S_ISREG(st.st_mode))
            QCOMPARE(fileText(path), QStringLiteral("[General]\nother=kept\n"));
        return;
    }
    // A plain file of ours, as the command-line tool leaves it: written, its own value kept.
    UserDefaults reread(path);
    QCOMPARE(UserInfo(&reread).account(), QStringLiteral("13300000000"));
    QCOMPARE(UserInfo(&reread).password(), QStringLiteral("demo1234"));
    // This key was put in the file by the other process while the store was open. The write must
    // merge with what is on disk, not replace it with the values loaded at the start.
    QCOMPARE(reread.stringValue(QStringLiteral("other")), QStringLiteral("kept"));
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
}

void TestDataUserInfo::typedValuesPassedOver()
{
    // Typed values where plain texts belong; the nested one recursed until the stack ran out on
    // every start that read it.
    const QString path = m_sandbox->filePath(QStringLiteral("Library/Preferences/typed.ini"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file mixes two typed values, under the account and password keys, with two plain
        // ones. In note=@@plain the doubled @ is the INI escape for a text that starts with a
        // single @.
        file.write("[General]\n" + UserInfo::accountKey().toLatin1() + "=" + testsupport::nestedVariantValue(35000)
            + "\n" + UserInfo::passwordKey().toLatin1() + "=@ByteArray(secret)\n" + "isLogin=true\nnote=@@plain\n");
        // Owner-only access keeps the permission rules out of this test.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^settings: %1 in .* is not a plain value").arg(UserInfo::accountKey())));
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^settings: %1 in .* is not a plain value").arg(UserInfo::passwordKey())));
    auto store = std::make_unique<UserDefaults>(path);
    UserInfo info(store.get());
    QCOMPARE(info.account(), QString());
    QCOMPARE(info.password(), QString());
    // A skipped value counts as absent, not as present and empty.
    QVERIFY(!store->contains(UserInfo::accountKey()));
    QVERIFY(info.isLogin());
    QCOMPARE(store->stringValue(QStringLiteral("note")), QStringLiteral("@plain"));

    // The next write leaves them out; the plain values stay as they were.
    info.setAccount(QStringLiteral("13300001111"));
    const QString text = fileText(path);
    QVERIFY2(!text.contains(QStringLiteral("Variant")) && !text.contains(QStringLiteral("ByteArray")),
        qPrintable(text.left(200)));
    // Saving must put the escape back. With a single @ the text would look like a typed value.
    QVERIFY(text.contains(QStringLiteral("note=@@plain")));
    store = std::make_unique<UserDefaults>(path);
    QCOMPARE(UserInfo(store.get()).account(), QStringLiteral("13300001111"));
}

void TestDataUserInfo::sameFileAsQSettings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "account"
                           << "13300001111";
    QTest::newRow("Chinese") << "name" << QStringLiteral("张三的iPhone");
    QTest::newRow("astral") << "emoji" << QStringLiteral("\U0001F600 x");
    QTest::newRow("empty") << "empty"
                           << "";
    // QSettings reads an unquoted comma as a list separator, and toString() on a list of several
    // items is empty. The value must therefore be quoted.
    QTest::newRow("comma and semicolon") << "list"
                                         << "a,b;c";
    QTest::newRow("equals") << "eq"
                            << "x=y";
    // Blanks around an unquoted value are trimmed on reading, so this one needs quotes as well.
    QTest::newRow("blanks around") << "blanks"
                                   << "  a b  ";
    QTest::newRow("quotes and backslashes") << "quoted"
                                            << "say \"hi\" \\ there";
    // The literal is split so that the digit doesn't become part of the hex escape before it. The
    // file format has the same trap: \x1 followed by a plain 1 would read back as \x11.
    QTest::newRow("controls then digits") << "controls"
                                          << QStringLiteral("a\x01"
                                                            "1\t\n\r2\x7f"
                                                            "3")
            + QChar(0) + QStringLiteral("4");
    QTest::newRow("at sign") << "at"
                             << "@Variant(not typed)";
    QTest::newRow("key in a group") << "group/key"
                                    << "v";
    QTest::newRow("key with odd characters") << QStringLiteral("键 k%") << "v";
    // [General] is the INI section for keys without a group, so a group really called General has
    // to be written differently to stay apart from them.
    QTest::newRow("group named General") << "General/x"
                                         << "v";
    // Read as "edge/key"; a key kept with its slashes made every later write fail.
    QTest::newRow("slashes at the ends and doubled") << "/edge//key/"
                                                     << "v";
}

void TestDataUserInfo::sameFileAsQSettings()
{
    // Files of earlier versions were written by QSettings, and tools still read them with it.
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QString ours = m_sandbox->filePath(QStringLiteral("Library/Preferences/ours.ini"));
    {
        UserDefaults store(ours);
        store.setValue(key, value);
        store.setValue(QStringLiteral("flag"), true);
        QVERIFY(store.synchronize());
    }
    {
        // First direction: our file read by QSettings. Further down, a file written by QSettings
        // is read by our store.
        const QSettings settings(ours, QSettings::IniFormat);
        QCOMPARE(settings.status(), QSettings::NoError);
        QCOMPARE(settings.value(key).toString(), value);
        QCOMPARE(settings.value(QStringLiteral("flag")).toString(), QStringLiteral("true"));
    }
    const QString theirs = m_sandbox->filePath(QStringLiteral("Library/Preferences/theirs.ini"));
    {
        // The QSettings destructor writes the file, so the scope has to end before our store opens
        // it.
        QSettings settings(theirs, QSettings::IniFormat);
        settings.setValue(key, value);
    }
    UserDefaults store(theirs);
    QCOMPARE(store.stringValue(key), value);
    // The value must be a plain string, not a list or another type that merely converts to the
    // same text.
    QCOMPARE(store.value(key).typeId(), int(QMetaType::QString));
}

void TestDataUserInfo::unwritableStoreKeepsWorking()
{
    // The store's folder is a plain file, so nothing reaches the disk.
    const QString blocker = m_sandbox->filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A folder can't be made below a regular file, so this fails even for root, whom permission
    // bits alone wouldn't stop.
    UserDefaults store(blocker + QStringLiteral("/prefs.ini"));
    UserInfo info(&store);
    // Each failed write is in the app log.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^settings: not written")));
    info.setAccount(QStringLiteral("13300001111"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^settings: not written")));
    info.setStartTime(5.0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^settings: not written")));
    // synchronize() tells its caller about the failure, while the setters above return nothing and
    // only log it. The values are still readable from memory afterwards.
    QVERIFY(!store.synchronize());
    QCOMPARE(info.account(), QStringLiteral("13300001111"));
    QCOMPARE(info.startTime(), std::optional<double>(5.0));
}

void TestDataUserInfo::sessionValuesAndTestSwitch()
{
    UserInfo &info = UserInfo::shareUserInfo();
    QCOMPARE(info.uuid(), std::nullopt);
    QCOMPARE(info.loginURL(), std::nullopt);
    QCOMPARE(info.userIp(), std::nullopt);
    QCOMPARE(info.acName(), std::nullopt);
    QCOMPARE(info.logoffURL(), std::nullopt);
    info.setUuid(QStringLiteral("u-1"));
    info.setLogoffURL(QStringLiteral("http://127.0.0.1/logoff"));
    QCOMPARE(info.uuid(), std::optional<QString>(QStringLiteral("u-1")));
    // Memory only: gone after a restart.
    QCOMPARE(restart().uuid(), std::nullopt);
    QCOMPARE(UserInfo::shareUserInfo().logoffURL(), std::nullopt);

    QVERIFY(!isTestEnvironment());
    setTestEnvironment(true);
    QVERIFY(isTestEnvironment());
    // The switch is global to the process, so it is turned off again for the tests that follow.
    setTestEnvironment(false);
}

void TestDataUserInfo::standardStoreFollowsSandbox()
{
    UserInfo::shareUserInfo().setStorePsw(true);
    const QString first = UserDefaults::standardFilePath();
    {
        // While this second sandbox lives, the standard path leads into it. When the block ends,
        // the path must lead back to the first.
        Sandbox other;
        QVERIFY(UserDefaults::standardFilePath() != first);
        // The instance made in the first sandbox reads the new one's store.
        QVERIFY(!UserInfo::shareUserInfo().storePsw());
        // Written with the inner sandbox active, so it belongs in that store. The last check makes
        // sure it didn't reach the first one.
        UserInfo::shareUserInfo().setIsLogin(true);
        QVERIFY(QFileInfo::exists(UserDefaults::standardFilePath()));
    }
    QCOMPARE(UserDefaults::standardFilePath(), first);
    QVERIFY(UserInfo::shareUserInfo().storePsw());
    QVERIFY(!UserInfo::shareUserInfo().isLogin());
}

// Runs with a QCoreApplication and needs no display. The class is defined in this .cpp, so the moc
// output is included after it.
QTEST_GUILESS_MAIN(TestDataUserInfo)
#include "tst_data_user_info.moc"
