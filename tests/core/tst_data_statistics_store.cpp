#include <QtTest>

#include "common/Sandbox.h"
#include "companion/global_Datas.h"

#include <sys/stat.h>

namespace {

// Runs the sqlite3 command-line shell on a file; answers its standard output, trimmed.
QString sqlite(const QString &file, const QString &sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), { QStringLiteral("-batch"), file, sql });
    if (!process.waitForFinished(30000))
        return QStringLiteral("<sqlite3 did not finish>");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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

private:
    void start();
    std::unique_ptr<Sandbox> m_sandbox;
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
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    QCOMPARE(sqlite(m_path, QStringLiteral(".schema")),
        QStringLiteral("CREATE TABLE zemiro (appOpenCount integer, tipsCount integer, totalOcts integer);"));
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
    QCOMPARE(sqlite(m_path, QStringLiteral("SELECT * FROM zemiro")), QStringLiteral("4|0|0"));
    QCOMPARE(data.readAppOpenCount(), 4);
}

void TestDataStatisticsStore::existingDatabaseIsLeftAlone()
{
    start();
    global_Datas::sharedData().updateTotalOcts(12345);
    const QByteArray before = fileBytes(m_path);
    global_Datas::sharedData().createLocalDB();
    QCOMPARE(fileBytes(m_path), before);
    QCOMPARE(global_Datas::sharedData().readTotalOcts(), quint64(12345));
}

void TestDataStatisticsStore::countersRoundTrip_data()
{
    QTest::addColumn<qint32>("opens");
    QTest::addColumn<qint32>("tips");
    QTest::addColumn<quint64>("octs");
    QTest::newRow("small") << 3 << 1 << quint64(1500);
    QTest::newRow("beyond 32 bits") << 7 << 2 << (quint64(1) << 40) + 17;
    QTest::newRow("largest signed 64-bit") << 1 << 0 << quint64(std::numeric_limits<qint64>::max());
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
    QVERIFY(QDir(m_sandbox->documents()).isEmpty());
}

void TestDataStatisticsStore::unusableFiles_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("text file") << QByteArray("text");
    QTest::newRow("database without the table") << QByteArray("other-table");
    QTest::newRow("table with other columns") << QByteArray("other-columns");
    QTest::newRow("truncated database header") << QByteArray("truncated");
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
    } else {
        QVERIFY(QDir().mkpath(m_sandbox->documents()));
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("SQLite format 3\0", 16) + QByteArray(40, '\x01'));
    }
    const QByteArray before = fileBytes(m_path);
    QVERIFY(!before.isEmpty());

    global_Datas &data = global_Datas::sharedData();
    data.createLocalDB();
    // A zemiro table of other columns is not the store's either: its row is not counted.
    bool read = true;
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
    QVERIFY(QFileInfo(m_sandbox->documents()).isFile());
}

void TestDataStatisticsStore::versionText()
{
    global_Datas &data = global_Datas::sharedData();
    data.setLocalversionStr(QStringLiteral("1.0.0"));
    QCOMPARE(data.localversionStr(), QStringLiteral("1.0.0"));
    start();
    QCOMPARE(sqlite(m_path, QStringLiteral("SELECT count(*) FROM zemiro")), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestDataStatisticsStore)
#include "tst_data_statistics_store.moc"
