// The app-log reader over both log files: any bytes give entries or nothing,
// never a crash or an error; asking for one sender answers a part of all entries.
#include "fuzz/FuzzSupport.h"
#include "platform/core/AppLog.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::startInSandbox(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The bytes up to the first 0x00 are the older file, the rest the current one.
    const QByteArray all = FuzzSupport::bytesOf(data, size);
    const qsizetype cut = all.indexOf('\0');
    const QString path = AppLog::logFilePath();
    FuzzSupport::putFile(path + QStringLiteral(".1"), cut < 0 ? QByteArray() : all.left(cut));
    FuzzSupport::putFile(path, cut < 0 ? all : all.mid(cut + 1));

    QString error;
    const QList<AppLog::Entry> entries = AppLog::query(std::nullopt, &error);
    FUZZ_REQUIRE(error.isEmpty());
    QString sender;
    for (const AppLog::Entry &entry : entries) {
        for (const auto &pair : entry) {
            if (pair.first == QLatin1String("Sender") && sender.isEmpty())
                sender = pair.second;
        }
    }
    if (!sender.isEmpty()) {
        const QList<AppLog::Entry> some = AppLog::query(sender, &error);
        FUZZ_REQUIRE(error.isEmpty() && !some.isEmpty() && some.size() <= entries.size());
        for (const AppLog::Entry &entry : some)
            FUZZ_REQUIRE(entries.contains(entry));
    }
    return 0;
}
