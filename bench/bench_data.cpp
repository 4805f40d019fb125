// The statistics store against one bare prepared statement on a kept SQLite connection to the
// same file (the store keeps its connection too), and the Wi-Fi address lookup.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include "companion/global_Datas.h"
#include "link/WifiManager.h"
#include "platform/core/AppConfig.h"

namespace {

// A sandbox with a statistics file as a first start leaves it.
class StoreFixture
{
public:
    StoreFixture()
    {
        qputenv("KELVARA_SANDBOX", QFile::encodeName(m_dir.path()));
        global_Datas &data = global_Datas::sharedData();
        data.createLocalDB();
        if (!data.isRecordExisted())
            data.insertInitDatas();
        data.updateAppOpenCount(data.readAppOpenCount() + 1);
        m_path = QFile::encodeName(global_Datas::databasePath());
    }
    const QByteArray &path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
};

StoreFixture &fixture()
{
    static StoreFixture instance;
    return instance;
}

// A bare connection to the same file, opened once and kept, as the store keeps its own.
sqlite3 *bareConnection(const QByteArray &path)
{
    static sqlite3 *db = [&path] {
        sqlite3 *opened = nullptr;
        if (sqlite3_open_v2(path.constData(), &opened, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            qFatal("bare sqlite: cannot open %s", path.constData());
        return opened;
    }();
    return db;
}

// One prepared statement stepped through on the kept connection: the same SELECT the store runs.
int bareRead(sqlite3 *db)
{
    int value = 0;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM zemiro", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    return value;
}

// One prepared UPDATE with its bound value on the kept connection (its own implicit transaction).
void bareUpdate(sqlite3 *db, int value)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "UPDATE zemiro SET tipsCount=?1", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_int(statement, 1, value);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
}

void BM_StoreReadAppOpenCount(benchmark::State &state)
{
    fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(global_Datas::sharedData().readAppOpenCount());
}
BENCHMARK(BM_StoreReadAppOpenCount);

void BM_BareSqliteRead(benchmark::State &state)
{
    sqlite3 *db = bareConnection(fixture().path());
    for (auto _ : state)
        benchmark::DoNotOptimize(bareRead(db));
}
BENCHMARK(BM_BareSqliteRead);

void BM_StoreUpdateTipsCount(benchmark::State &state)
{
    fixture();
    int i = 0;
    for (auto _ : state)
        global_Datas::sharedData().updateTipsCount(++i);
}
BENCHMARK(BM_StoreUpdateTipsCount);

void BM_BareSqliteUpdate(benchmark::State &state)
{
    sqlite3 *db = bareConnection(fixture().path());
    int i = 0;
    for (auto _ : state)
        bareUpdate(db, ++i);
}
BENCHMARK(BM_BareSqliteUpdate);

// One full lookup per call: the interface's addresses and the routing table, asked of the kernel.
// "lo" exists everywhere, so every lookup runs the whole walk.
void BM_WifiManagerGetWifiInformation(benchmark::State &state)
{
    AppConfig::instance().set(QStringLiteral("device/wifiInterface"), QStringLiteral("lo"));
    WifiManager manager;
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.getWifiInformation());
    AppConfig::instance().reset();
}
BENCHMARK(BM_WifiManagerGetWifiInformation)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
