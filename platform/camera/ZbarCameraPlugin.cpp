#include "platform/camera/ZbarCameraPlugin.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <QStringDecoder>

#include <zbar.h>

#include <algorithm>
#include <vector>

#include "platform/camera/MultimediaCamera.h"

namespace {

zbar::ImageScanner &threadScanner()
{
    // One scanner per thread: zbar scanners are not shared between threads.
    thread_local zbar::ImageScanner scanner = [] {
        zbar::ImageScanner s;
        s.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
        // zbar would read 8-bit QR data as Latin-1 and garble UTF-8 text; take the bytes as they are.
        s.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
        return s;
    }();
    return scanner;
}

// Codes carry UTF-8 nearly always; Chinese PC software also writes GB18030.
QString textFromSymbolData(const std::string &data)
{
    const QByteArray bytes(data.data(), qsizetype(data.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder gb("GB18030", QStringDecoder::Flag::Stateless);
    if (gb.isValid()) {
        text = gb(bytes);
        if (!gb.hasError())
            return text;
    }
    return QString::fromLatin1(bytes);
}

} // namespace

bool ZbarCameraPlugin::hasCamera()
{
    return !QMediaDevices::videoInputs().isEmpty();
}

CameraSource *ZbarCameraPlugin::createCamera(CameraHost *host)
{
    if (!host || !hasCamera())
        return nullptr;
    return new MultimediaCamera(host);
}

QStringList ZbarCameraPlugin::decode(const QImage &image, const QRect &rect, QList<QPolygonF> *outlines)
{
    const QRect area = rect.intersected(image.rect());
    if (area.isEmpty())
        return {};
    // Cut first, then convert: only the crop is scanned, and converting the whole frame to grey
    // cost more than the scan of the crop.
    const QImage cut = area == image.rect() ? image : image.copy(area);
    const QImage grey
        = cut.format() == QImage::Format_Grayscale8 ? cut : cut.convertToFormat(QImage::Format_Grayscale8);
    // zbar wants the Y800 plane without row padding.
    const int w = area.width();
    const int h = area.height();
    std::vector<unsigned char> plane(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar *src = grey.constScanLine(y);
        std::copy(src, src + w, plane.begin() + std::ptrdiff_t(y) * w);
    }
    zbar::Image zimage(unsigned(w), unsigned(h), "Y800", plane.data(), plane.size());
    zbar::ImageScanner &scanner = threadScanner();
    QStringList texts;
    if (scanner.scan(zimage) <= 0)
        return texts;
    for (zbar::Image::SymbolIterator s = zimage.symbol_begin(); s != zimage.symbol_end(); ++s) {
        texts << textFromSymbolData(s->get_data());
        if (outlines) {
            QPolygonF poly;
            for (int i = 0; i < s->get_location_size(); ++i)
                poly << QPointF(
                    area.left() + s->get_location_x(unsigned(i)), area.top() + s->get_location_y(unsigned(i)));
            outlines->append(poly);
        }
    }
    return texts;
}
