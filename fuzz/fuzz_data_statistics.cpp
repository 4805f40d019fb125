// The statistics file: any bytes as the file read to counts or to a failed read, never a crash or a
// hang; a total added to reads back as the sum, and a file that is refused is left as it was.
#include "companion/global_Datas.h"
#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::startInSandbox(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using FuzzSupport::require;
    const QString path = global_Datas::databasePath();
    const QByteArray bytes = FuzzSupport::bytesOf(data, size);
    FuzzSupport::putFile(path, bytes);
    for (const char *suffix : { "-journal", "-wal", "-shm" })
        ::unlink(QFile::encodeName(path + QLatin1String(suffix)).constData());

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
        require(totalRead);
        const quint64 room = std::numeric_limits<quint64>::max() - total;
        require(*added == (room < 1000 ? std::numeric_limits<quint64>::max() : total + 1000));
        bool again = false;
        require(store.readTotalOcts(&again) == *added && again);
    } else {
        bool again = false;
        const quint64 unchanged = store.readTotalOcts(&again);
        require(again == totalRead && (!again || unchanged == total));
    }
    const bool tipsWritten = store.updateTipsCount(3);
    if (!totalRead && !added && !tipsWritten) {
        // Refused: the file is as it was.
        QFile file(path);
        require(file.open(QIODevice::ReadOnly) && file.readAll() == bytes);
    }
    return 0;
}
