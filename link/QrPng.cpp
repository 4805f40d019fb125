#include "link/QrPng.h"

#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <qrencode.h>

bool QrPng::write(const QString &path, const QString &text, QString *error)
{
    const QByteArray utf8 = text.toUtf8();
    QRcode *code = QRcode_encodeData(
        static_cast<int>(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()), 0, QR_ECLEVEL_M);
    if (!code) {
        *error = QStringLiteral("the text does not fit a QR code");
        return false;
    }
    constexpr int scale = 8;
    constexpr int quiet = 4;
    const int side = (code->width + 2 * quiet) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        for (int y = 0; y < code->width; ++y) {
            for (int x = 0; x < code->width; ++x) {
                if (code->data[y * code->width + x] & 1)
                    painter.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale, Qt::black);
            }
        }
    }
    QRcode_free(code);
    // A reader never sees half a picture, and the token is a credential: for this user only.
    QSaveFile file(path);
    const bool opened = file.open(QIODevice::WriteOnly);
    if (opened)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!opened || !image.save(&file, "PNG") || !file.commit()) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}
