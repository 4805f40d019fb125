/*
 * Checks the statistics store behind global_Datas::sharedData() by calling it as the app would and
 * then looking at the database file from outside, with the sqlite3 shell, raw bytes and file
 * modes. Each test and data row gets a new sandbox, while the shared object stays the same.
 * start() plays the app's launch, which has a fixed order: create the table, add the row if there
 * is none, then count the opening. Many tests first put a locked, damaged, crafted or foreign file
 * in place. They then require that reads answer 0 with a failure flag, that writes are refused and
 * that the file stays as it was.
 */
#include <QtTest>

#include "common/Sandbox.h"
#include "companion/global_Datas.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs the sqlite3 command-line shell on a file; answers its standard output, trimmed.
QString sqlite(const QString &file, const QString &sql)
{
    // The arguments go to the program as a list, so the SQL needs no shell quoting. Error output
    // is not read: failed SQL shows up only as missing text. The marker returned when the program
    // does not start or finish matches no expected value.
    QProcess process;
    process.start(QStringLiteral("sqlite3"), { QStringLiteral("-batch"), file, sql });
    if (!process.waitForFinished(30000))
        return QStringLiteral("<sqlite3 did not finish>");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as a zero-length one, so callers
    // that must tell them apart check size or existence too.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Empty input also works: the file is created or cut to zero length, and writing 0 bytes
    // equals the size 0.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    // Follows links. The mask keeps the set-id and sticky bits as well as the permissions, and -1
    // stands for a path that cannot be examined.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// A second connection to the file, as another process holding it would have.
class OtherConnection
{
public:
    explicit OtherConnection(const QString &path)
    {
        // Opened without the create flag, so a wrong path fails instead of leaving a new file.
        // SQLite can hand out a handle even when opening fails, and that handle has to be closed.
        // The pointer is then null, on which exec() answers false and the destructor's close does
        // nothing.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~OtherConnection() { sqlite3_close(m_db); }
    bool exec(const char *sql) { return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3 *m_db = nullptr;
};

} // namespace

class TestDataStatisticsStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstStartCreatesPrivateFileAndRow();
    void existingDatabaseIsLeftAlone();
    void countersRoundTrip_data();
    void countersRoundTrip();
    void twoRowsReadLastUpdateAll();
    void missingFileIsNeverCreatedByOtherOperations();
    void unusableFiles_data();
    void unusableFiles();
    void emptyFileGetsTheTable();
    void missingDocumentsFolder();
    void versionText();
    void lockedFileIsNeverOverwritten_data();
    void lockedFileIsNeverOverwritten();
    void briefLockIsWaitedFor();
    void addingToTheTotal();
    void craftedFiles_data();
    void craftedFiles();
    void columnNamesInAnyCase_data();
    void columnNamesInAnyCase();
    void hostileFiles_data();
    void hostileFiles();
    void fileReplacedUnderTheApp();

private:
    void start();
    std::unique_ptr<Sandbox> m_sandbox;
    // Asked from the store anew in init(), after the sandbox exists, because the path lies in that
    // sandbox's documents folder.
    QString m_path;
};

void TestDataStatisticsStore::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_path = global_Datas::databasePath();
    QCOMPARE(m_path, m_sandbox->documents() + QStringLiteral("/zemirowifi.dat"));
}

void TestDataStatisticsStore::cleanup()
{
    m_sandbox.reset();
}

// The launch sequence of the app.
void TestDataStatisticsStore::start()
{
    // No result is checked, so the same sequence can run against files the store must refuse. On a
    // new file the inserted row starts at 1 opening and the update makes it 2; that is why tests
    // expect 2 after one start().
    global_Datas &data = global_Datas::sharedData();
    data.createLocalDB();
    if (!data.isRecordExisted())
        data.insertInitDatas();
    data.updateAppOpenCount(data.readAppOpenCount() + 1);
}

void TestDataStatisticsStore::firstStartCreatesPrivateFileAndRow()
{
    global_Datas &data = global_Datas::sharedData();
    QCOMPARE(&data, &global_Datas::sharedData());
    data.createLocalDB();
    QVERIFY(QFileInfo::exists(m_path));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &st), 0);
    // The file is for its owner alone from the moment it is created, before it holds any row.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    QCOMPARE(sqlite(m_path, QStringLiteral(".schema")),
        QStringLiteral("CREATE TABLE zemiro (appOpenCount integer, tipsCount integer, totalOcts integer);"));
    // A table without a row counts as no record, and reading from it gives 0.
    QVERIFY(!data.isRecordExisted());
    QCOMPARE(data.readAppOpenCount(), 0);

    data.insertInitDatas();
    QVERIFY(data.isRecordExisted());
    QCOMPARE(sqlite(m_path, QStringLiteral("SELECT * FROM zemiro")), QStringLiteral("1|0|0"));
    QCOMPARE(data.readAppOpenCount(), 1);
    data.updateAppOpenCount(data.readAppOpenCount() + 1);
    QCOMPARE(sqlite(m_path, QStringLiteral("SELECT * FROM zemiro")), QStringLiteral("2|0|0"));

    // Later starts count on without adding rows.
    start();
    start();
    // The counter stood at 2, and the two further starts bring it to 4 in the same single row.
    QCOMPARE(sqlite(m_path, QStringLiteral("SELECT * FROM zemiro")), QStringLiteral("4|0|0"));
    QCOMPARE(data.readAppOpenCount(), 4);
}

void TestDataStatisticsStore::existingDatabaseIsLeftAlone()
{
    start();
    global_Datas::sharedData().updateTotalOcts(12345);
    const QByteArray before = fileBytes(m_path);
    global_Datas::sharedData().createLocalDB();
    // Compared byte by byte: even a rewrite with the same content that touched the file header
    // would show.
    QCOMPARE(fileBytes(m_path), before);
    QCOMPARE(global_Datas::sharedData().readTotalOcts(), quint64(12345));
}

void TestDataStatisticsStore::countersRoundTrip_data()
{
    QTest::addColumn<qint32>("opens");
    QTest::addColumn<qint32>("tips");
    QTest::addColumn<quint64>("octs");
    QTest::newRow("small") << 3 << 1 << quint64(1500);
    // 2^40 + 17 loses its upper part if it passes through a 32-bit variable anywhere, leaving only
    // 17.
    QTest::newRow("beyond 32 bits") << 7 << 2 << (quint64(1) << 40) + 17;
    QTest::newRow("largest signed 64-bit") << 1 << 0 << quint64(std::numeric_limits<qint64>::max());
    // The total 0xFFFFFFFF would come back as -1 if it were handled as a signed 32-bit number, and
    // the tips counter has to keep its negative sign.
    QTest::newRow("32-bit limits") << std::numeric_limits<qint32>::max() << std::numeric_limits<qint32>::min()
                                   << quint64(0xFFFFFFFFu);
}

void TestDataStatisticsStore::countersRoundTrip()
{
    QFETCH(qint32, opens);
    QFETCH(qint32, tips);
    QFETCH(quint64, octs);
    start();
    global_Datas &data = global_Datas::sharedData();
    data.updateAppOpenCount(opens);
    data.updateTipsCount(tips);
    data.updateTotalOcts(octs);
    QCOMPARE(data.readAppOpenCount(), opens);
    QCOMPARE(data.readTipsCount(), tips);
    QCOMPARE(data.readTotalOcts(), octs);
    // The column type is only a preference in SQLite, so typeof() checks that the stored value
    // really is an integer and not a floating-point number, which would be inexact for the largest
    // totals.
    QCOMPARE(sqlite(m_path, QStringLiteral("SELECT appOpenCount, tipsCount, totalOcts, typeof(totalOcts) FROM zemiro")),
        QStringLiteral("%1|%2|%3|integer").arg(opens).arg(tips).arg(octs));
}

void TestDataStatisticsStore::twoRowsReadLastUpdateAll()
{
    start();
    sqlite(m_path, QStringLiteral("INSERT INTO zemiro VALUES (9, 8, 7)"));
    global_Datas &data = global_Datas::sharedData();
    QVERIFY(data.isRecordExisted());
    QCOMPARE(data.readAppOpenCount(), 9);
    QCOMPARE(data.readTipsCount(), 8);
    QCOMPARE(data.readTotalOcts(), quint64(7));
    data.updateTipsCount(5);
    // Reads took the last row (9, 8, 7), but the update has no row condition: tipsCount becomes 5
    // in both rows and the other columns keep their values.
    QCOMPARE(sqlite(m_path, QStringLiteral("SELECT * FROM zemiro")), QStringLiteral("2|5|0\n9|5|7"));
}

void TestDataStatisticsStore::missingFileIsNeverCreatedByOtherOperations()
{
    global_Datas &data = global_Datas::sharedData();
    QVERIFY(!data.isRecordExisted());
    data.insertInitDatas();
    data.updateAppOpenCount(5);
    data.updateTipsCount(5);
    data.updateTotalOcts(5);
    QCOMPARE(data.readAppOpenCount(), 0);
    QCOMPARE(data.readTipsCount(), 0);
    QCOMPARE(data.readTotalOcts(), quint64(0));
    QVERIFY(!QFileInfo::exists(m_path));
    // The whole folder is checked, so a journal or temporary file left by a refused write would
    // show as well.
    QVERIFY(QDir(m_sandbox->documents()).isEmpty());
}

void TestDataStatisticsStore::unusableFiles_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("text file") << QByteArray("text");
    QTest::newRow("database without the table") << QByteArray("other-table");
    QTest::newRow("table with other columns") << QByteArray("other-columns");
    QTest::newRow("truncated database header") << QByteArray("truncated");
    QTest::newRow("damaged database (free list)") << QByteArray("damaged");
}

// None of these is repaired or changed, and every read answers 0.
void TestDataStatisticsStore::unusableFiles()
{
    QFETCH(QByteArray, kind);
    if (kind == "text") {
        QVERIFY(QDir().mkpath(m_sandbox->documents()));
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("appOpenCount=3\nthis is not a database, but the user's file\n");
    } else if (kind == "other-table") {
        sqlite(m_path, QStringLiteral("CREATE TABLE notes (t text); INSERT INTO notes VALUES ('keep me')"));
    } else if (kind == "other-columns") {
        sqlite(m_path, QStringLiteral("CREATE TABLE zemiro (a integer); INSERT INTO zemiro VALUES (42)"));
    } else if (kind == "damaged") {
        sqlite(m_path,
            QStringLiteral("CREATE TABLE zemiro (appOpenCount integer, tipsCount integer, totalOcts integer); "
                           "INSERT INTO zemiro VALUES (41, 3, 123456789012)"));
        // The header's free-list page count (offset 36) says 5 where the file has none.
        QByteArray bytes = fileBytes(m_path);
        QVERIFY(bytes.size() > 40);
        // The count is a four-byte big-endian number at offsets 36 to 39, so this sets its lowest
        // byte. The pages holding the table are untouched, which means the damage shows only to a
        // check of the file as a whole.
        bytes[39] = 5;
        QVERIFY(writeFile(m_path, bytes));
    } else {
        QVERIFY(QDir().mkpath(m_sandbox->documents()));
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length 16 is given explicitly because the signature ends in a zero byte, at which
        // the text would otherwise be cut. With 40 more bytes the file has 56, short of the 100
        // that a database header takes.
        file.write(QByteArray("SQLite format 3\0", 16) + QByteArray(40, '\x01'));
    }
    const QByteArray before = fileBytes(m_path);
    // fileBytes() also gives nothing for an unreadable file; without this check a failed setup
    // could pass the comparison at the end.
    QVERIFY(!before.isEmpty());

    global_Datas &data = global_Datas::sharedData();
    data.createLocalDB();
    // A zemiro table of other columns is not the store's either: its row is not counted.
    bool read = true;
    // The flag separates "no row" from "could not read". It starts as true, so the store has to
    // set it to false itself.
    QVERIFY(!data.isRecordExisted(&read));
    QVERIFY(!read);
    data.insertInitDatas();
    data.updateAppOpenCount(5);
    data.updateTipsCount(6);
    data.updateTotalOcts(7);
    QCOMPARE(data.readAppOpenCount(), 0);
    QCOMPARE(data.readTipsCount(), 0);
    QCOMPARE(data.readTotalOcts(), quint64(0));
    if (kind == "other-columns") {
        // The row that was there stays.
        QCOMPARE(sqlite(m_path, QStringLiteral("SELECT * FROM zemiro")), QStringLiteral("42"));
    } else {
        QCOMPARE(fileBytes(m_path), before);
    }
}

// A zero-length file is an empty database (a first start cut short): it is given the table.
void TestDataStatisticsStore::emptyFileGetsTheTable()
{
    QVERIFY(QDir().mkpath(m_sandbox->documents()));
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    start();
    QCOMPARE(sqlite(m_path, QStringLiteral("SELECT * FROM zemiro")), QStringLiteral("2|0|0"));
}

void TestDataStatisticsStore::missingDocumentsFolder()
{
    // Documents is a plain file here, so nothing can be made below it.
    QVERIFY(QDir(m_sandbox->documents()).removeRecursively());
    QFile blocker(m_sandbox->documents());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    start();
    global_Datas &data = global_Datas::sharedData();
    QVERIFY(!data.isRecordExisted());
    QCOMPARE(data.readAppOpenCount(), 0);
    // Still a plain file: the launch has neither removed it nor put a folder in its place.
    QVERIFY(QFileInfo(m_sandbox->documents()).isFile());
}

void TestDataStatisticsStore::versionText()
{
    global_Datas &data = global_Datas::sharedData();
    data.setLocalversionStr(QStringLiteral("1.0.0"));
    QCOMPARE(data.localversionStr(), QStringLiteral("1.0.0"));
    start();
    // The version text is held by the object and has no column in the table, so setting it before
    // the launch leaves the usual single row.
    QCOMPARE(sqlite(m_path, QStringLiteral("SELECT count(*) FROM zemiro")), QStringLiteral("1"));
}

void TestDataStatisticsStore::lockedFileIsNeverOverwritten_data()
{
    QTest::addColumn<QByteArray>("lock");
    QTest::addColumn<bool>("readable");
    // With SQLite's rollback journal, an exclusive lock shuts out readers too, whereas a reserved
    // lock still lets them in.
    QTest::newRow("writing (exclusive)") << QByteArray("BEGIN EXCLUSIVE") << false;
    QTest::newRow("about to write (reserved)") << QByteArray("BEGIN IMMEDIATE") << true;
    // The plain BEGIN takes no lock; the SELECT takes the shared one, and the open transaction
    // keeps it after the query is done. A writer then cannot finish its commit, so writes fail
    // here while reads succeed.
    QTest::newRow("reading (shared)") << QByteArray("BEGIN; SELECT * FROM zemiro") << true;
}

// Another process holds the file while the app reads and writes: a read that failed says so and
// answers 0, and no write lands, least of all one made from a failed read.
void TestDataStatisticsStore::lockedFileIsNeverOverwritten()
{
    QFETCH(QByteArray, lock);
    QFETCH(bool, readable);
    start();
    sqlite(m_path, QStringLiteral("UPDATE zemiro SET appOpenCount=41, tipsCount=3, totalOcts=123456789012"));
    global_Datas &data = global_Datas::sharedData();
    {
        OtherConnection other(m_path);
        QVERIFY(other.exec(lock.constData()));
        // Begins as the opposite of the expected answer, so a read that leaves the flag alone is
        // caught.
        bool ok = !readable;
        QCOMPARE(data.readTotalOcts(&ok), readable ? quint64(123456789012) : quint64(0));
        QCOMPARE(ok, readable);
        QCOMPARE(data.readAppOpenCount(&ok), readable ? 41 : 0);
        QCOMPARE(ok, readable);
        QCOMPARE(data.isRecordExisted(&ok), readable);
        QCOMPARE(ok, readable);
        QVERIFY(!data.updateTipsCount(9));
        // The dangerous case: when the read gives 0 because of the lock, adding to that and
        // storing 297639 would wipe out the real total. The addition has to report no value
        // instead.
        QCOMPARE(data.addTotalOcts(297639), std::nullopt);
        data.insertInitDatas();
        QVERIFY(other.exec("ROLLBACK"));
    }
    QCOMPARE(sqlite(m_path, QStringLiteral("SELECT * FROM zemiro")), QStringLiteral("41|3|123456789012"));
    // Once the file is free, the connection's saving goes onto what the file holds.
    QCOMPARE(data.addTotalOcts(297639), std::optional<quint64>(123457086651));
    QCOMPARE(sqlite(m_path, QStringLiteral("SELECT * FROM zemiro")), QStringLiteral("41|3|123457086651"));
    // A rollback journal left behind would be taken by the next connection as an interrupted write
    // to undo.
    QVERIFY(!QFileInfo::exists(m_path + QStringLiteral("-journal")));
}

// A lock held for a moment only is waited for rather than taken as a failure.
void TestDataStatisticsStore::briefLockIsWaitedFor()
{
    start();
    global_Datas &data = global_Datas::sharedData();
    QVERIFY(data.updateTotalOcts(500));
    OtherConnection other(m_path);
    QVERIFY(other.exec("BEGIN EXCLUSIVE"));
    // The lock ends after 100 ms, while the read below is already under way, so the read succeeds
    // only if the store waits and tries again.
    std::thread release([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        other.exec("COMMIT");
    });
    bool ok = false;
    const quint64 total = data.readTotalOcts(&ok);
    // Joined before any check: a failing QVERIFY returns at once, and destroying a thread that was
    // not joined ends the program. The thread also uses the connection by reference, which must
    // outlive it.
    release.join();
    QVERIFY(ok);
    QCOMPARE(total, quint64(500));
}

void TestDataStatisticsStore::addingToTheTotal()
{
    global_Datas &data = global_Datas::sharedData();
    // No file, then a table without its row: nothing to add to.
    QCOMPARE(data.addTotalOcts(5), std::nullopt);
    data.createLocalDB();
    // The row is needed because an addition changes an existing total; it does not create the row
    // itself.
    QCOMPARE(data.addTotalOcts(5), std::nullopt);
    data.insertInitDatas();
    QCOMPARE(data.addTotalOcts(5), std::optional<quint64>(5));
    // Another writer changed the total meanwhile: its change is kept.
    sqlite(m_path, QStringLiteral("UPDATE zemiro SET totalOcts=1000"));
    // 1000 + 160 = 1160. Had the store kept its earlier total of 5 in memory, the answer would be
    // 165 and the other writer's change would be lost.
    QCOMPARE(data.addTotalOcts(160), std::optional<quint64>(1160));
    QCOMPARE(data.readTotalOcts(), quint64(1160));
    // Past 2^64 the total stays at the largest value.
    QVERIFY(data.updateTotalOcts(std::numeric_limits<quint64>::max() - 1));
    // Plain unsigned arithmetic would wrap round: 2^64 - 2 plus 10 gives 8. SQLite integers are
    // signed 64-bit, so this also checks that totals above 2^63 - 1 survive being stored and read
    // back.
    QCOMPARE(data.addTotalOcts(10), std::optional<quint64>(std::numeric_limits<quint64>::max()));
    QCOMPARE(data.readTotalOcts(), std::numeric_limits<quint64>::max());
    // A second insert leaves the one row alone.
    data.insertInitDatas();
    QCOMPARE(sqlite(m_path, QStringLiteral("SELECT count(*) FROM zemiro")), QStringLiteral("1"));
}

void TestDataStatisticsStore::craftedFiles_data()
{
    const QString table
        = QStringLiteral("CREATE TABLE zemiro (appOpenCount integer, tipsCount integer, totalOcts integer);"
                         "INSERT INTO zemiro VALUES (41, 3, 123456789012);");
    // A recursive query without an end condition: each step yields one more number, so whatever
    // reads all its rows does not come back.
    const QString endless = QStringLiteral("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) ");
    QTest::addColumn<QString>("sql");
    // The view has the right name and the right three columns, so checking names alone would
    // accept it and the first read would hang.
    QTest::newRow("view with an endless query") << QStringLiteral("CREATE VIEW zemiro AS ") + endless
            + QStringLiteral("SELECT n AS appOpenCount, n AS tipsCount, n AS totalOcts FROM r;");
    // Here reading would work, and the endless query would start only inside the store's own
    // update.
    QTest::newRow("update trigger with an endless query") << table
            + QStringLiteral("CREATE TRIGGER spin AFTER UPDATE ON zemiro BEGIN SELECT count(*) FROM (") + endless
            + QStringLiteral("SELECT n FROM r); END;");
    // start() does reach the insert: isRecordExisted() answers false for a file it cannot accept,
    // and insertInitDatas() is called next.
    QTest::newRow("insert trigger") << table
            + QStringLiteral(
                "CREATE TRIGGER grow AFTER INSERT ON zemiro BEGIN INSERT INTO zemiro SELECT * FROM zemiro; END;");
    // The planted total of -1 meets the constraint, while SQLite would refuse any total of 0 or
    // more that the store tried to write.
    QTest::newRow("check constraint") << QStringLiteral("CREATE TABLE zemiro (appOpenCount integer, tipsCount integer, "
                                                        "totalOcts integer CHECK (totalOcts < 0));"
                                                        "INSERT INTO zemiro VALUES (41, 3, -1);");
    QTest::newRow("generated column") << QStringLiteral("CREATE TABLE zemiro (appOpenCount integer, tipsCount integer, "
                                                        "totalOcts integer, spare AS (totalOcts * 2));"
                                                        "INSERT INTO zemiro VALUES (41, 3, 123456789012);");
    QTest::newRow("index on an expression") << table + QStringLiteral("CREATE INDEX i ON zemiro (totalOcts * 2);");
    QTest::newRow("virtual table") << QStringLiteral(
        "CREATE VIRTUAL TABLE zemiro USING fts5(appOpenCount, tipsCount, totalOcts);"
        "INSERT INTO zemiro VALUES (41, 3, 123456789012);");
}

// Files made to hold up or mislead the store: each app-level call comes back, reads fail, and the
// file is neither changed nor left with a journal.
void TestDataStatisticsStore::craftedFiles()
{
    QFETCH(QString, sql);
    QVERIFY(QDir().mkpath(m_sandbox->documents()));
    sqlite(m_path, sql);
    // sqlite() does not report failed SQL, so the size shows that the crafted content was really
    // written. An empty file would be given the table by the store and test something else.
    QVERIFY(QFileInfo(m_path).size() > 0);
    const QByteArray before = fileBytes(m_path);

    start();
    global_Datas &data = global_Datas::sharedData();
    bool ok = true;
    QCOMPARE(data.readTotalOcts(&ok), quint64(0));
    QVERIFY(!ok);
    QCOMPARE(data.readTipsCount(&ok), 0);
    QVERIFY(!ok);
    QVERIFY(!data.updateTipsCount(4));
    QVERIFY(!data.updateTotalOcts(7));
    QCOMPARE(data.addTotalOcts(160), std::nullopt);

    // Covers the whole launch as well as the calls above, since the bytes were taken before
    // start().
    QCOMPARE(fileBytes(m_path), before);
    QVERIFY(!QFileInfo::exists(m_path + QStringLiteral("-journal")));
}

void TestDataStatisticsStore::columnNamesInAnyCase_data()
{
    QTest::addColumn<QString>("columns");
    QTest::newRow("lower case") << QStringLiteral("appopencount integer, tipscount integer, totalocts integer");
    QTest::newRow("upper case") << QStringLiteral("APPOPENCOUNT INTEGER, TIPSCOUNT INTEGER, TOTALOCTS INTEGER");
    // SQLite takes double quotes, square brackets and backquotes around a name, and none of them
    // is part of the name.
    QTest::newRow("mixed and quoted") << QStringLiteral(
        "\"AppOpenCount\" integer, [tipsCOUNT] integer, `totaLOcts` integer");
}

// SQL names are the same in any case: a file whose columns are spelled otherwise is the store's
// table, and its values are read and added to, never read as 0 and overwritten.
void TestDataStatisticsStore::columnNamesInAnyCase()
{
    QFETCH(QString, columns);
    QVERIFY(QDir().mkpath(m_sandbox->documents()));
    sqlite(m_path,
        QStringLiteral("CREATE TABLE zemiro (%1); INSERT INTO zemiro VALUES (41, 3, 123456789012);").arg(columns));

    // start() is not called here, as it would raise the opening counter from 41 to 42 and hide
    // what the file held.
    global_Datas &data = global_Datas::sharedData();
    bool ok = false;
    QCOMPARE(data.readAppOpenCount(&ok), 41);
    QVERIFY(ok);
    QCOMPARE(data.readTipsCount(&ok), 3);
    QVERIFY(ok);
    QCOMPARE(data.readTotalOcts(&ok), quint64(123456789012));
    QVERIFY(ok);
    // 123456789012 + 1000 = 123456790012; a column that was not recognised would have made the sum
    // start from 0.
    QCOMPARE(data.addTotalOcts(1000), std::optional<quint64>(123456790012));
    QCOMPARE(sqlite(m_path, QStringLiteral("SELECT * FROM zemiro")), QStringLiteral("41|3|123456790012"));
}

void TestDataStatisticsStore::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("usable");
    QTest::newRow("symbolic link to an empty file outside") << QByteArray("link-empty") << false;
    QTest::newRow("symbolic link to another database") << QByteArray("link-database") << false;
    QTest::newRow("dangling symbolic link") << QByteArray("link-dangling") << false;
    QTest::newRow("hard link to another database") << QByteArray("hard-link") << false;
    QTest::newRow("owned by another user") << QByteArray("other-owner") << false;
    QTest::newRow("a folder") << QByteArray("folder") << false;
    // The one usable case: the file belongs to the app, and the store narrows its mode to 0600 and
    // goes on using it.
    QTest::newRow("readable by others") << QByteArray("wide-mode") << true;
}

// The statistics file is the app's own plain file, or it is not used: nothing outside the
// sandbox is read, made into a database or written through.
void TestDataStatisticsStore::hostileFiles()
{
    QFETCH(QByteArray, kind);
    QFETCH(bool, usable);
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    QVERIFY(QDir().mkpath(m_sandbox->documents()));
    const QString target = outside.filePath(QStringLiteral("target"));
    const QString database
        = QStringLiteral("CREATE TABLE zemiro (appOpenCount integer, tipsCount integer, totalOcts integer);"
                         "INSERT INTO zemiro VALUES (41, 3, 123456789012);");
    if (kind == "link-empty") {
        // An empty file is what the store normally turns into a database, so following this link
        // would create the table outside the sandbox.
        QVERIFY(writeFile(target, {}));
        QVERIFY(QFile::link(target, m_path));
    } else if (kind == "link-database") {
        sqlite(target, database);
        QVERIFY(QFile::link(target, m_path));
    } else if (kind == "link-dangling") {
        // The target does not exist. Opening through the link with permission to create would make
        // it, which the existence check below would notice.
        QVERIFY(QFile::link(target, m_path));
    } else if (kind == "hard-link") {
        sqlite(target, database);
        // A hard link looks like a regular file and only its link count gives it away. The call
        // works within one file system only, so both folders have to be on the same one.
        QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(m_path).constData()), 0);
    } else if (kind == "other-owner") {
        sqlite(m_path, database);
        QCOMPARE(::chown(QFile::encodeName(m_path).constData(), 65534, 65534), 0); // nobody
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(m_path));
    } else {
        sqlite(m_path, database);
        QVERIFY(QFile::setPermissions(m_path,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
    const QByteArray before = fileBytes(target);
    // Needed beside the bytes, because a missing target and an empty one both read as nothing.
    const bool targetExisted = QFileInfo::exists(target);
    const mode_t modeBefore = modeOf(m_path);

    start();
    global_Datas &data = global_Datas::sharedData();
    bool ok = !usable;
    QCOMPARE(data.readTotalOcts(&ok), usable ? quint64(123456789012) : quint64(0));
    QCOMPARE(ok, usable);
    QCOMPARE(data.addTotalOcts(160).has_value(), usable);

    QCOMPARE(QFileInfo::exists(target), targetExisted);
    QCOMPARE(fileBytes(target), before);
    if (usable) {
        QCOMPARE(modeOf(m_path), mode_t(0600));
        // The launch counted one opening, 41 + 1 = 42, and the addition gave 123456789012 + 160 =
        // 123456789172.
        QCOMPARE(sqlite(m_path, QStringLiteral("SELECT * FROM zemiro")), QStringLiteral("42|3|123456789172"));
    } else if (kind == "other-owner") {
        QCOMPARE(sqlite(m_path, QStringLiteral("SELECT * FROM zemiro")), QStringLiteral("41|3|123456789012"));
        // A refused file keeps its mode too: the tightening to 0600 applies only to a file the
        // store accepts.
        QCOMPARE(modeOf(m_path), modeBefore);
    }
    QVERIFY(!QFileInfo::exists(m_path + QStringLiteral("-journal")));
}

// The file is removed, then put back by someone else, while the app runs: nothing goes to the
// file that is gone, and the new one is used as it is.
void TestDataStatisticsStore::fileReplacedUnderTheApp()
{
    start();
    global_Datas &data = global_Datas::sharedData();
    QVERIFY(data.updateTotalOcts(100));
    // On Unix a removed file lives on for whoever still has it open. A store that kept its
    // connection would go on reading 100 from it, so the read below has to fail.
    QVERIFY(QFile::remove(m_path));
    bool ok = true;
    QCOMPARE(data.readTotalOcts(&ok), quint64(0));
    QVERIFY(!ok);
    QVERIFY(!data.updateTotalOcts(200));
    // The refused update must not bring the file back either; only createLocalDB() makes one.
    QVERIFY(!QFileInfo::exists(m_path));

    sqlite(m_path,
        QStringLiteral("CREATE TABLE zemiro (appOpenCount integer, tipsCount integer, totalOcts integer);"
                       "INSERT INTO zemiro VALUES (7, 0, 900);"));
    // 900 + 50 = 950: the sum starts from the new file's total and not from the 100 stored in the
    // old one.
    QCOMPARE(data.addTotalOcts(50), std::optional<quint64>(950));
    QCOMPARE(sqlite(m_path, QStringLiteral("SELECT * FROM zemiro")), QStringLiteral("7|0|950"));
}

// Runs with a core application object and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestDataStatisticsStore)
#include "tst_data_statistics_store.moc"
