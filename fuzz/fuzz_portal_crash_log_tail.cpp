// The crash-log tail read for the upload: whatever is at crashLog.txt, what goes out is the last
// part of a private plain file of ours, exactly, and nothing from a link, a FIFO or a second name.
#include "fuzz/FuzzSupport.h"
#include "portal/NetAction.h"
#include "support/FileUtile.h"

#include <cstdint>

namespace {

QString g_folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    g_folder = FuzzSupport::startInSandbox(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte: what is at the path, and how long the file is beyond its bytes (a log past the
    // cap is the case that seeks); the rest is the file.
    const uint8_t kind = data[0];
    QByteArray content = FuzzSupport::bytesOf(data + 1, size - 1);
    if (kind & 0x08)
        content = QByteArray(NetAction::kCrashLogCap + (kind >> 4) * 97, 'x') + content;
    const QString path = FileUtile::filePathAtAppDocuments(QStringLiteral("crashLog.txt"));
    const QString outside = g_folder + QStringLiteral("/outside.txt");
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    bool usable = false;
    switch (kind & 0x07) {
    case 0:
    case 1:
        FuzzSupport::putFile(path, content, (kind & 1) ? 0644 : 0600); // a wider mode is tightened
        usable = true;
        break;
    case 2:
        FuzzSupport::putFile(outside, content);
        FUZZ_REQUIRE(::symlink(QFile::encodeName(outside).constData(), name.constData()) == 0);
        break;
    case 3:
        FuzzSupport::putFile(outside, content);
        FUZZ_REQUIRE(::link(QFile::encodeName(outside).constData(), name.constData()) == 0);
        break;
    case 4:
        FUZZ_REQUIRE(::mkfifo(name.constData(), 0600) == 0);
        break;
    case 5:
        FUZZ_REQUIRE(::mkdir(name.constData(), 0700) == 0);
        break;
    default:
        break; // no file
    }
    const std::optional<QByteArray> tail = NetAction::crashLogTail();
    if (usable) {
        FUZZ_REQUIRE(tail.has_value());
        FUZZ_REQUIRE(*tail == content.right(NetAction::kCrashLogCap));
        struct stat st;
        FUZZ_REQUIRE(::stat(name.constData(), &st) == 0 && (st.st_mode & 077) == 0);
    } else {
        FUZZ_REQUIRE(!tail.has_value());
    }
    ::rmdir(name.constData());
    ::unlink(name.constData());
    ::unlink(QFile::encodeName(outside).constData());
    return 0;
}
