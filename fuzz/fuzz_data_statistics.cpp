// The statistics file: any bytes as the file read to counts or to a failed read, never a crash or a
// hang; a total added to reads back as the sum, and a file that is refused is left as it was.
#include "companion/global_Datas.h"
#include "fuzz/FuzzSupport.h"

#include <sqlite3.h>

#include <cstdint>
#include <limits>

namespace {

// SQLite's own check of the file's structure. A damaged file (two rows under one row id, say) can
// take an update and still read back another row; only a sound file must add up exactly.
bool isSound(const QString &path)
{
    sqlite3 *db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK
            && sqlite3_step(check) == SQLITE_ROW)
            ok = qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)), "ok") == 0;
        sqlite3_finalize(check);
    }
    sqlite3_close(db);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::startInSandbox(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = global_Datas::databasePath();
    const QByteArray bytes = FuzzSupport::bytesOf(data, size);
    FuzzSupport::putFile(path, bytes);
    for (const char *suffix : { "-journal", "-wal", "-shm" })
        ::unlink(QFile::encodeName(path + QLatin1String(suffix)).constData());

    const bool sound = isSound(path);
    global_Datas &store = global_Datas::sharedData();
    bool existed = false;
    store.isRecordExisted(&existed);
    bool ok = false;
    store.readAppOpenCount(&ok);
    store.readTipsCount(&ok);
    bool totalRead = false;
    const quint64 total = store.readTotalOcts(&totalRead);
    const std::optional<quint64> added = store.addTotalOcts(1000);
    if (added) {
        FUZZ_REQUIRE(totalRead);
        const quint64 room = std::numeric_limits<quint64>::max() - total;
        FUZZ_REQUIRE(*added == (room < 1000 ? std::numeric_limits<quint64>::max() : total + 1000));
        bool again = false;
        const quint64 back = store.readTotalOcts(&again);
        FUZZ_REQUIRE(!sound || (back == *added && again));
    } else {
        bool again = false;
        const quint64 unchanged = store.readTotalOcts(&again);
        FUZZ_REQUIRE(again == totalRead && (!again || unchanged == total));
    }
    const bool tipsWritten = store.updateTipsCount(3);
    if (!totalRead && !added && !tipsWritten) {
        // Refused: the file is as it was.
        QFile file(path);
        FUZZ_REQUIRE(file.open(QIODevice::ReadOnly) && file.readAll() == bytes);
    }
    return 0;
}
