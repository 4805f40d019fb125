// The app-log writer with its rotation: messages of any length and bytes, logs left by an earlier
// run, and now and then something hostile swapped in at one of the two paths. The log stays within
// its bound, a line written to a private log is read back last, nothing outside the sandbox is
// written or read, and no step blocks (a FIFO at a path is refused, not waited on).
#include "fuzz/FuzzSupport.h"
#include "platform/core/AppLog.h"

#include <QDebug>

#include <cstdint>

namespace {

QString g_folder;
const QString kSender = QStringLiteral("fuzz");
const QByteArray kOutside = "[[\"Sender\",\"fuzz\"],[\"Level\",\"Info\"],[\"Time\",\"t\"],[\"Message\",\"outside\"]]\n";

void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

struct Input {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
    bool atEnd() const { return pos >= size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    QByteArray bytes(size_t n)
    {
        n = std::min(n, size - pos);
        QByteArray out(reinterpret_cast<const char *>(data + pos), qsizetype(n));
        pos += n;
        return out;
    }
};

QString lastMessage(const QList<AppLog::Entry> &entries)
{
    if (entries.isEmpty())
        return {};
    for (const auto &pair : entries.last()) {
        if (pair.first == QLatin1String("Message"))
            return pair.second;
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    g_folder = FuzzSupport::startInSandbox(argc, argv);
    // The writer echoes each line to the handler before it: nothing on the terminal.
    qInstallMessageHandler(quiet);
    AppLog::install(kSender);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input input { data, size };
    AppLog::clear();
    const QString path = AppLog::logFilePath();
    const QString older = path + QStringLiteral(".1");
    const QString outside = g_folder + QStringLiteral("/outside.log");
    FuzzSupport::putFile(outside, kOutside, 0644);
    // What an earlier run left: the current log's size in KiB, then its bytes.
    const int leftKiB = input.byte() % 260;
    FuzzSupport::putFile(path, QByteArray(leftKiB * 1024, 'x') + input.bytes(input.byte()));
    bool privateFiles = true; // both paths hold private files of ours (or nothing)

    for (int step = 0; !input.atEnd() && step < 32; ++step) {
        const uint8_t op = input.byte();
        if (op < 200) {
            // A message: its length up to 64 KiB (the writer cuts it at 16 KiB), its bytes repeated.
            const QByteArray seed = input.bytes(1 + op % 16);
            const int length = (int(input.byte()) << 8) | input.byte();
            QByteArray raw = seed.repeated(length / std::max<qsizetype>(1, seed.size()) + 1).left(length);
            const QString message = QString::fromUtf8(raw);
            qInfo().noquote() << message;
            if (privateFiles) {
                QString error;
                const QList<AppLog::Entry> entries = AppLog::query(kSender, &error);
                FUZZ_REQUIRE(error.isEmpty());
                const QString last = lastMessage(entries);
                FUZZ_REQUIRE(last == message || (message.size() > 16 * 1024 && last.endsWith(QStringLiteral("…"))));
            }
        } else {
            // Something else at one of the paths: a link outside, a FIFO, a second name, a folder.
            const QString at = (op & 1) ? older : path;
            const QByteArray name = QFile::encodeName(at);
            ::unlink(name.constData());
            ::rmdir(name.constData());
            const QByteArray target = QFile::encodeName(outside);
            switch ((op >> 1) % 4) {
            case 0:
                FUZZ_REQUIRE(::symlink(target.constData(), name.constData()) == 0);
                break;
            case 1:
                FUZZ_REQUIRE(::mkfifo(name.constData(), 0600) == 0);
                break;
            case 2:
                FUZZ_REQUIRE(::link(target.constData(), name.constData()) == 0);
                break;
            case 3:
                FUZZ_REQUIRE(::mkdir(name.constData(), 0700) == 0);
                break;
            }
            privateFiles = false;
        }
        struct stat st;
        qint64 total = 0;
        for (const QString &file : { path, older }) {
            if (::lstat(QFile::encodeName(file).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1)
                total += st.st_size;
        }
        // Two files of 256 KiB at most, the current one allowed one line over when it started empty.
        FUZZ_REQUIRE(total <= 2 * 256 * 1024 + 64 * 1024);
        // Nothing of the log went out, and nothing outside came in (its entry's time is "t", which
        // the writer never writes).
        QFile file(outside);
        FUZZ_REQUIRE(file.open(QIODevice::ReadOnly) && file.readAll() == kOutside);
        for (const AppLog::Entry &entry : AppLog::query(std::nullopt)) {
            for (const auto &pair : entry)
                FUZZ_REQUIRE(pair.first != QLatin1String("Time") || pair.second != QLatin1String("t"));
        }
    }
    for (const QString &file : { path, older }) {
        ::unlink(QFile::encodeName(file).constData());
        ::rmdir(QFile::encodeName(file).constData());
    }
    return 0;
}
