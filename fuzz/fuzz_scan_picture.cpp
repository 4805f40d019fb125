// A picture file chosen for QR decoding, read as the reader view reads it (QImageReader with its
// orientation applied, then the zbar decoder of the camera plugin on the whole picture): any bytes
// give texts or nothing, within Qt's image allocation limit, and every text is routed.
#include "fuzz/FuzzSupport.h"
#include "platform/camera/ZbarCameraPlugin.h"
#include "scan/ScannedText.h"

#include <QImageReader>

#include <cstdint>

namespace {

QString g_folder;
quint64 g_count = 0;
ZbarCameraPlugin *g_decoder = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    g_folder = FuzzSupport::startInSandbox(argc, argv);
    g_decoder = new ZbarCameraPlugin;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte picks the file's name ending: the reader is told the format by the contents
    // first and the name second.
    static const char *const endings[] = { ".png", ".jpg", ".gif", ".bmp", ".svg", ".ppm", ".xpm", "" };
    if (size < 1)
        return 0;
    const QString path
        = g_folder + QStringLiteral("/picture-%1%2").arg(++g_count).arg(QLatin1String(endings[data[0] % 8]));
    FuzzSupport::putFile(path, FuzzSupport::bytesOf(data + 1, size - 1));
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (!image.isNull()) {
        QList<QPolygonF> outlines;
        const QStringList texts = g_decoder->decode(image, image.rect(), &outlines);
        FUZZ_REQUIRE(outlines.size() == texts.size());
        for (const QString &text : texts)
            ScannedText::kindOf(text);
    }
    ::unlink(QFile::encodeName(path).constData());
    return 0;
}
