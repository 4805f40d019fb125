#include "platform/ui/Images.h"

#include <QBrush>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QScreen>
#include <QSvgRenderer>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

double devicePixelRatio()
{
    // The phone screens are 2x; a desktop screen with a higher ratio keeps its own.
    double ratio = 2.0;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (QScreen *screen = app->primaryScreen())
            ratio = std::max(ratio, screen->devicePixelRatio());
    }
    return ratio;
}

struct RendererCache {
    QHash<QString, QSvgRenderer *> renderers;
    ~RendererCache() { qDeleteAll(renderers); }
};

RendererCache &rendererCache()
{
    static RendererCache cache;
    return cache;
}

QSvgRenderer *renderer(const QString &name)
{
    const QString file = Images::path(name);
    auto &cache = rendererCache().renderers;
    auto it = cache.constFind(file);
    if (it != cache.constEnd())
        return it.value();
    QSvgRenderer *r = nullptr;
    if (QFile::exists(file)) {
        r = new QSvgRenderer(file);
        if (!r->isValid()) {
            delete r;
            r = nullptr;
        }
    }
    cache.insert(file, r);
    return r;
}

QString ratioText(double ratio)
{
    return QString::number(ratio, 'g', 4);
}

QString pictureKey(const QString &name, QSize size, double ratio)
{
    return QLatin1String("kelvara-img:") + Images::path(name) + QLatin1Char(':') + QString::number(size.width())
        + QLatin1Char('x') + QString::number(size.height()) + QLatin1Char('@') + ratioText(ratio);
}

// Draws the whole drawing over a transparent device of the given pixel size.
void paintDrawing(QSvgRenderer &r, QPaintDevice *device, QSize pixels)
{
    QPainter p(device);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    r.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
}

QPixmap renderedPixmap(const QString &name, QSize size, double ratio)
{
    if (name.isEmpty() || !(ratio > 0))
        return {};
    QPixmap pm;
    QString key;
    if (!size.isEmpty()) {
        // Made before: no need to read the drawing at all.
        key = pictureKey(name, size, ratio);
        if (QPixmapCache::find(key, &pm))
            return pm;
    }
    QSvgRenderer *r = renderer(name);
    if (!r)
        return {};
    if (size.isEmpty()) {
        size = r->defaultSize();
        if (size.isEmpty())
            return {};
        key = pictureKey(name, size, ratio);
        if (QPixmapCache::find(key, &pm))
            return pm;
    }
    pm = QPixmap(size * ratio);
    pm.fill(Qt::transparent);
    paintDrawing(*r, &pm, pm.size());
    pm.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pm);
    return pm;
}

// The nine-part picture of a stretchable image at the target's size, in pixels of the ratio.
QPixmap stretchedPixmap(const QString &name, QSize target, const QMargins &capInsets, double ratio)
{
    const QSize natural = Images::naturalSize(name);
    if (natural.isEmpty() || target.isEmpty())
        return {};
    const QString key = QLatin1String("kelvara-9:") + Images::path(name) + QLatin1Char(':')
        + QString::number(capInsets.left()) + QLatin1Char(',') + QString::number(capInsets.top()) + QLatin1Char(',')
        + QString::number(capInsets.right()) + QLatin1Char(',') + QString::number(capInsets.bottom()) + QLatin1Char(':')
        + QString::number(target.width()) + QLatin1Char('x') + QString::number(target.height()) + QLatin1Char('@')
        + ratioText(ratio);
    QPixmap out;
    if (QPixmapCache::find(key, &out))
        return out;

    // The source at its own size, cut into nine parts: corners copied as they are, edges and
    // centre stretched to fill.
    const QPixmap src = renderedPixmap(name, natural, ratio);
    if (src.isNull())
        return {};
    int l = capInsets.left(), t = capInsets.top(), rt = capInsets.right(), b = capInsets.bottom();
    // Caps larger than the target are scaled down proportionally so the image stays whole.
    if (l + rt > target.width() && l + rt > 0) {
        const double f = double(target.width()) / (l + rt);
        l = int(l * f);
        rt = target.width() - l;
    }
    if (t + b > target.height() && t + b > 0) {
        const double f = double(target.height()) / (t + b);
        t = int(t * f);
        b = target.height() - t;
    }
    const int sl = std::min(capInsets.left(), natural.width()), sr = std::min(capInsets.right(), natural.width() - sl);
    const int st = std::min(capInsets.top(), natural.height()),
              sb = std::min(capInsets.bottom(), natural.height() - st);
    const int sx[4] = { 0, sl, natural.width() - sr, natural.width() };
    const int sy[4] = { 0, st, natural.height() - sb, natural.height() };
    const int dx[4] = { 0, l, target.width() - rt, target.width() };
    const int dy[4] = { 0, t, target.height() - b, target.height() };
    out = QPixmap(target * ratio);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                const QRectF s(
                    sx[col] * ratio, sy[row] * ratio, (sx[col + 1] - sx[col]) * ratio, (sy[row + 1] - sy[row]) * ratio);
                const QRectF d(
                    dx[col] * ratio, dy[row] * ratio, (dx[col + 1] - dx[col]) * ratio, (dy[row + 1] - dy[row]) * ratio);
                if (s.width() <= 0 || s.height() <= 0 || d.width() <= 0 || d.height() <= 0)
                    continue;
                p.drawPixmap(d, src, s);
            }
        }
    }
    out.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, out);
    return out;
}

QHash<QString, QIcon> &iconCache()
{
    static QHash<QString, QIcon> cache;
    return cache;
}

// The pixel ratio of the screen the widgets are drawn on.
double screenPixelRatio()
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (QScreen *screen = app->primaryScreen())
            return std::max(1.0, screen->devicePixelRatio());
    }
    return 1.0;
}

// The pixel ratio a picture must have to be copied onto the painter's device as it stands: the
// device's own ratio, raised by the painter's scale.
double paintRatio(const QPainter &painter)
{
    double ratio = 1.0;
    if (const QPaintDevice *device = painter.device())
        ratio = std::max(1.0, device->devicePixelRatio());
    const QTransform t = painter.combinedTransform();
    if (t.type() <= QTransform::TxTranslate)
        return ratio;
    // Scaled or turned: render finer, in whole steps so that an animated scale reuses pictures.
    const double scale = t.type() == QTransform::TxScale ? std::max(std::abs(t.m11()), std::abs(t.m22())) : 2.0;
    return std::clamp(std::ceil(ratio * scale), 1.0, 4.0);
}

} // namespace

namespace Images {

QString path(const QString &name)
{
    if (name.startsWith(QLatin1Char(':')) || name.startsWith(QLatin1Char('/')))
        return name;
    if (name.endsWith(QLatin1String(".svg")))
        return QStringLiteral(":/images/") + name;
    return QStringLiteral(":/images/%1.svg").arg(name);
}

bool exists(const QString &name)
{
    return !name.isEmpty() && renderer(name) != nullptr;
}

QSize naturalSize(const QString &name)
{
    if (name.isEmpty())
        return {};
    QSvgRenderer *r = renderer(name);
    return r ? r->defaultSize() : QSize();
}

QPixmap pixmap(const QString &name, QSize size)
{
    return renderedPixmap(name, size, devicePixelRatio());
}

QPixmap pixmap(const QString &name, QSize size, double ratio)
{
    return renderedPixmap(name, size, ratio);
}

void draw(QPainter &painter, const QRect &target, const QString &name)
{
    if (target.isEmpty())
        return;
    const QPixmap pm = renderedPixmap(name, target.size(), paintRatio(painter));
    if (!pm.isNull())
        painter.drawPixmap(target.topLeft(), pm);
}

QIcon icon(const QString &name)
{
    // Buttons switch their icon on every state change; the icon of a name is made once.
    auto &cache = iconCache();
    const auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return it.value();
    QIcon result;
    const QSize natural = naturalSize(name);
    if (!natural.isEmpty())
        result.addPixmap(pixmap(name, natural));
    cache.insert(name, result);
    return result;
}

void drawStretchable(QPainter &painter, const QRect &target, const QString &name, const QMargins &capInsets)
{
    if (target.isEmpty())
        return;
    if (capInsets.isNull()) {
        draw(painter, target, name);
        return;
    }
    const QPixmap pm = stretchedPixmap(name, target.size(), capInsets, paintRatio(painter));
    if (!pm.isNull())
        painter.drawPixmap(target.topLeft(), pm);
}

void drawPattern(QPainter &painter, const QRect &target, const QString &name, QSize tileSize)
{
    if (target.isEmpty())
        return;
    if (tileSize.isEmpty())
        tileSize = naturalSize(name);
    if (tileSize.isEmpty())
        return;
    painter.drawTiledPixmap(target, pixmap(name, tileSize));
}

QBrush patternBrush(const QString &name, QSize tileSize)
{
    if (tileSize.isEmpty())
        tileSize = naturalSize(name);
    if (tileSize.isEmpty())
        return QBrush();
    // Backgrounds are tiled into the widgets' backing store: a texture at the store's own ratio is
    // copied as it stands, one at another ratio is resampled over the whole area on every paint.
    return QBrush(renderedPixmap(name, tileSize, screenPixelRatio()));
}

void clearCache()
{
    QPixmapCache::clear();
    iconCache().clear();
}

} // namespace Images
