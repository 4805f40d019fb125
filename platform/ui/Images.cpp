#include "platform/ui/Images.h"

#include <QBrush>
#include <QCache>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QScreen>
#include <QSvgRenderer>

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

struct RendererCache
{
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

QPixmap renderedPixmap(const QString &name, QSize size, double ratio)
{
    if (name.isEmpty())
        return {};
    QSvgRenderer *r = renderer(name);
    if (!r)
        return {};
    if (size.isEmpty())
        size = r->defaultSize();
    if (size.isEmpty())
        return {};
    const QString key = QStringLiteral("kelvara-img:%1:%2x%3@%4").arg(Images::path(name)).arg(size.width()).arg(size.height()).arg(ratio);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    pm = QPixmap(size * ratio);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        r->render(&p, QRectF(QPointF(0, 0), QSizeF(pm.size())));
    }
    pm.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pm);
    return pm;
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

QIcon icon(const QString &name)
{
    QIcon result;
    const QSize natural = naturalSize(name);
    if (natural.isEmpty())
        return result;
    result.addPixmap(pixmap(name, natural));
    return result;
}

void drawStretchable(QPainter &painter, const QRect &target, const QString &name, const QMargins &capInsets)
{
    if (target.isEmpty())
        return;
    const QSize natural = naturalSize(name);
    if (natural.isEmpty())
        return;
    if (capInsets.isNull()) {
        painter.drawPixmap(target, pixmap(name, target.size()));
        return;
    }
    // Render the image once at its own size and cut it into nine parts: corners drawn as they
    // are, edges and centre stretched to fill.
    const QPixmap src = pixmap(name, natural);
    const double r = src.devicePixelRatio();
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
    const int st = std::min(capInsets.top(), natural.height()), sb = std::min(capInsets.bottom(), natural.height() - st);
    const int sx[4] = {0, sl, natural.width() - sr, natural.width()};
    const int sy[4] = {0, st, natural.height() - sb, natural.height()};
    const int dx[4] = {target.left(), target.left() + l, target.left() + target.width() - rt, target.left() + target.width()};
    const int dy[4] = {target.top(), target.top() + t, target.top() + target.height() - b, target.top() + target.height()};
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF s(sx[col] * r, sy[row] * r, (sx[col + 1] - sx[col]) * r, (sy[row + 1] - sy[row]) * r);
            const QRectF d(dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]);
            if (s.width() <= 0 || s.height() <= 0 || d.width() <= 0 || d.height() <= 0)
                continue;
            painter.drawPixmap(d, src, s);
        }
    }
    painter.restore();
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
}

} // namespace Images
