// The statistics store against a bare SQLite open + one prepared statement + close of the same
// file, and the Wi-Fi address lookup.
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

int bareRead(const QByteArray &path)
{
    sqlite3 *db = nullptr;
    int value = 0;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT * FROM zemiro", -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                value = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

void bareUpdate(const QByteArray &path, int value)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        char sql[64];
        std::snprintf(sql, sizeof sql, "UPDATE zemiro SET tipsCount=%i", value);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK)
            sqlite3_step(statement);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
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
    const QByteArray path = fixture().path();
    for (auto _ : state)
        benchmark::DoNotOptimize(bareRead(path));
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
    const QByteArray path = fixture().path();
    int i = 0;
    for (auto _ : state)
        bareUpdate(path, ++i);
}
BENCHMARK(BM_BareSqliteUpdate);

// The repeated call: after the first, full lookup (interface list and routing table dump, about
// 73 us here) the manager answers from it while the kernel reports no link, address or route
// change. "lo" exists everywhere, so the first lookup runs the whole walk.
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
