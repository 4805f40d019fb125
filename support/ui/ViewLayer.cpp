#include "support/ui/ViewLayer.h"

#include <QImage>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>
#include <cmath>

namespace {

// A cheap soft edge: shrink the mask and scale it back up smoothly.
QImage blurred(const QImage &mask, double radius)
{
    // Shrinking loses detail, and smooth enlarging spreads what is left. Radius 3 gives a factor
    // of 1 / 1.8, about 0.56, so a mask 100 wide goes through 55. The lower limit of 0.05 applies
    // from a radius of about 33, and the minimum of 1 pixel keeps the small image from being null.
    if (radius < 1.0 || mask.isNull())
        return mask;
    const double factor = std::clamp(1.0 / (radius * 0.6), 0.05, 1.0);
    const QSize small(std::max(1, int(mask.width() * factor)), std::max(1, int(mask.height() * factor)));
    return mask.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(mask.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QTransform aboutCentre(const QTransform &t, const QPointF &c)
{
    // Qt applies the leftmost factor first: move the centre to the origin, apply t, move back.
    // Scaling by 2 about (50, 50) takes (60, 50) to (10, 0), then (20, 0), then (70, 50).
    return QTransform::fromTranslate(-c.x(), -c.y()) * t * QTransform::fromTranslate(c.x(), c.y());
}

} // namespace

ViewLayer::ViewLayer(QWidget *w)
    : QGraphicsEffect(w)
    , m_widget(w)
{ }

ViewLayer *ViewLayer::of(QWidget *w)
{
    if (!w)
        return nullptr;
    if (ViewLayer *l = existing(w))
        return l;
    auto *l = new ViewLayer(w);
    // The widget takes ownership of the layer and deletes an effect it had before, so pointers to
    // that one become invalid.
    w->setGraphicsEffect(l);
    return l;
}

ViewLayer *ViewLayer::existing(const QWidget *w)
{
    return w ? qobject_cast<ViewLayer *>(w->graphicsEffect()) : nullptr;
}

void ViewLayer::setTransform(const QTransform &t)
{
    m_transform = t;
    // The transform changes the area drawn, so Qt has to be told before the repaint. Opacity,
    // border, corners and mask stay within the area and need only update().
    updateBoundingRect();
    update();
}

void ViewLayer::setOpacity(double opacity)
{
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    update();
}

void ViewLayer::setBorder(double width, const QColor &color)
{
    m_borderWidth = std::max(0.0, width);
    m_borderColor = color;
    update();
}

void ViewLayer::setCornerRadius(double radius)
{
    // The radius shapes the border at once, but it cuts the content only while m_masksToBounds is
    // set.
    m_cornerRadius = std::max(0.0, radius);
    update();
}

void ViewLayer::setMasksToBounds(bool masks)
{
    m_masksToBounds = masks;
    update();
}

void ViewLayer::setShadow(const QColor &color, double opacity, const QPointF &offset, double radius)
{
    m_shadowColor = color;
    m_shadowOpacity = std::clamp(opacity, 0.0, 1.0);
    m_shadowOffset = offset;
    m_shadowRadius = std::max(0.0, radius);
    updateBoundingRect();
    update();
}

void ViewLayer::setShadowPath(const std::optional<QPainterPath> &path)
{
    m_shadowPath = path;
    updateBoundingRect();
    update();
}

bool ViewLayer::drawsShadow() const
{
    // The opacity starts at 0, so a new layer has no shadow although its colour, offset and radius
    // have defaults.
    return m_shadowOpacity > 0.0 && m_shadowColor.isValid() && m_shadowColor.alpha() > 0;
}

void ViewLayer::addAnimation(const LayerAnimation &animation, const QString &key)
{
    // An empty key becomes "#1", "#2" and so on. animationKeys() leaves out keys starting with
    // '#', so a caller's key with that prefix would not be listed.
    QString k = key;
    if (k.isEmpty())
        k = QStringLiteral("#%1").arg(++m_anonymous);
    else if (m_running.contains(k))
        stopRunning(k, false); // the new one replaces it
    Running r;
    r.animation = animation;
    if (animation.keyPath == LayerKeyPath::Transition && m_widget) {
        // The look before the caller's change; the change itself happens after this call.
        setEnabled(false);
        r.before = m_widget->grab();
        setEnabled(true);
    }
    auto *driver = new QVariantAnimation(this);
    driver->setStartValue(0.0);
    driver->setEndValue(1.0);
    // Seconds to milliseconds, 0.25 giving 250. The minimum of 1 matters because setDuration
    // refuses negative values.
    driver->setDuration(std::max(1, int(animation.duration * 1000)));
    driver->setEasingCurve(animation.easing);
    r.driver = driver;
    m_running.insert(k, r);
    connect(driver, &QVariantAnimation::valueChanged, this, [this] {
        updateBoundingRect();
        update();
    });
    connect(driver, &QVariantAnimation::finished, this, [this, k, driver] {
        auto it = m_running.find(k);
        // The key may belong to a newer animation by now; comparing drivers makes sure that an old
        // one cannot end its successor.
        if (it != m_running.end() && it->driver == driver)
            stopRunning(k, true);
    });
    // Called once the entry is in m_running, so the callback already finds the animation under its
    // key.
    if (animation.started)
        animation.started();
    driver->start();
    updateBoundingRect();
    update();
}

void ViewLayer::stopRunning(const QString &key, bool finished)
{
    auto it = m_running.find(key);
    if (it == m_running.end())
        return;
    // The entry is copied and erased before the callback runs, so the callback can add a new
    // animation under the same key without it being removed here.
    Running r = it.value();
    m_running.erase(it);
    if (r.driver) {
        // Disconnected first, so that nothing the driver still emits reaches the layer. It may be
        // emitting finished right now, which is why it is not deleted directly.
        r.driver->disconnect(this);
        r.driver->stop();
        r.driver->deleteLater();
    }
    updateBoundingRect();
    update();
    if (r.animation.stopped)
        r.animation.stopped(finished);
}

void ViewLayer::removeAnimationForKey(const QString &key)
{
    stopRunning(key, false);
}

void ViewLayer::removeAllAnimations()
{
    // Works on a copy of the keys because stopRunning changes m_running. An animation that a stop
    // callback adds under a key not in the copy keeps running.
    const QStringList keys = m_running.keys();
    for (const QString &k : keys)
        stopRunning(k, false);
}

QStringList ViewLayer::animationKeys() const
{
    QStringList keys;
    for (auto it = m_running.constBegin(); it != m_running.constEnd(); ++it) {
        if (!it.key().startsWith(QLatin1Char('#')))
            keys.append(it.key());
    }
    // QHash has no fixed order; sorting makes the result repeatable.
    keys.sort();
    return keys;
}

const LayerAnimation *ViewLayer::animationForKey(const QString &key) const
{
    // The pointer leads into m_running, so use it before an animation is added or removed; null
    // means the key is not running.
    auto it = m_running.constFind(key);
    return it == m_running.constEnd() ? nullptr : &it->animation;
}

QVariant ViewLayer::currentValue(const Running &r) const
{
    // The driver's value already includes the easing, so plain linear mixing follows. From (0, 0)
    // to (100, 40) at t = 0.25 gives (25, 10). Without a driver the end value counts.
    const double t = r.driver ? r.driver->currentValue().toDouble() : 1.0;
    const QVariant &a = r.animation.from;
    const QVariant &b = r.animation.to;
    if (r.animation.keyPath == LayerKeyPath::Position) {
        const QPointF p = a.toPointF(), q = b.toPointF();
        return p + (q - p) * t;
    }
    return a.toDouble() + (b.toDouble() - a.toDouble()) * t;
}

QTransform ViewLayer::presentationTransform() const
{
    QTransform t = m_transform;
    for (const Running &r : m_running) {
        if (r.animation.keyPath == LayerKeyPath::Scale) {
            const double s = currentValue(r).toDouble();
            // The animated value replaces the stored transform instead of multiplying it. When the
            // animation ends, m_transform shows again, so a caller who wants the end state to last
            // must set it as well.
            t = QTransform::fromScale(s, s);
        } else if (r.animation.keyPath == LayerKeyPath::RotationZ) {
            QTransform rot;
            rot.rotateRadians(currentValue(r).toDouble());
            t = rot;
        }
    }
    return t;
}

double ViewLayer::presentationOpacity() const
{
    double o = m_opacity;
    for (const Running &r : m_running) {
        // Clamped because an easing curve that overshoots can carry the value outside 0 to 1.
        if (r.animation.keyPath == LayerKeyPath::Opacity)
            o = std::clamp(currentValue(r).toDouble(), 0.0, 1.0);
    }
    return o;
}

QPointF ViewLayer::presentationOffset() const
{
    if (!m_widget)
        return {};
    // Position values are centres in the parent's coordinates, so the difference from the widget's
    // real centre is how far to shift the drawing. A widget resting at y = 460 and animated from
    // 500 starts with an offset of 40, which shrinks to 0.
    const QPointF centre = QRectF(m_widget->geometry()).center();
    QPointF offset;
    for (const Running &r : m_running) {
        if (r.animation.keyPath == LayerKeyPath::Position)
            offset = currentValue(r).toPointF() - centre;
    }
    return offset;
}

QRectF ViewLayer::boundingRectFor(const QRectF &sourceRect) const
{
    const QTransform t = aboutCentre(presentationTransform(), sourceRect.center())
        * QTransform::fromTranslate(presentationOffset().x(), presentationOffset().y());
    QRectF r = t.mapRect(sourceRect);
    if (drawsShadow()) {
        // The shadow path is in the widget's own coordinates; sourceRect may not start at 0, 0.
        QRectF s = m_shadowPath ? t.mapRect(m_shadowPath->boundingRect().translated(sourceRect.topLeft())) : r;
        s.translate(m_shadowOffset);
        s.adjust(-m_shadowRadius * 2, -m_shadowRadius * 2, m_shadowRadius * 2, m_shadowRadius * 2);
        r = r.united(s);
    }
    return r.adjusted(-1, -1, 1, 1);
}

void ViewLayer::draw(QPainter *painter)
{
    QPoint offset;
    const QPixmap content = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (content.isNull())
        return;
    const QRectF bounds = QRectF(sourceBoundingRect(Qt::LogicalCoordinates));
    const double ratio = content.devicePixelRatio();
    const QRectF contentRect(QPointF(offset), QSizeF(content.size()) / ratio);
    const QTransform model = aboutCentre(presentationTransform(), bounds.center())
        * QTransform::fromTranslate(presentationOffset().x(), presentationOffset().y());
    const double opacity = presentationOpacity();
    if (opacity <= 0.0)
        return;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(painter->opacity() * opacity);
    painter->setTransform(model, true);

    QPainterPath boundsPath;
    boundsPath.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);

    if (drawsShadow()) {
        // The shadow follows the shadow path when there is one, else the content's own outline.
        // The shadow path is in the widget's own coordinates, the painter in the source's.
        const std::optional<QPainterPath> path
            = m_shadowPath ? std::optional<QPainterPath>(m_shadowPath->translated(bounds.topLeft())) : std::nullopt;
        QRectF area = contentRect;
        if (path)
            area = area.united(path->boundingRect());
        const double margin = m_shadowRadius * 2 + 1;
        area.adjust(-margin, -margin, margin, margin);
        const QSize maskSize = (area.size() * ratio).toSize();
        const QPointF maskOrigin = area.topLeft();
        QImage mask(maskSize, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            QPainter mp(&mask);
            mp.setRenderHint(QPainter::Antialiasing);
            mp.scale(ratio, ratio);
            mp.translate(-maskOrigin);
            if (path) {
                mp.fillPath(*path, Qt::black);
            } else if (m_masksToBounds) {
                mp.fillPath(boundsPath, Qt::black);
            } else {
                mp.drawPixmap(contentRect, content, QRectF(content.rect()));
            }
            mp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            QColor c = m_shadowColor;
            c.setAlphaF(c.alphaF() * m_shadowOpacity);
            mp.resetTransform();
            mp.fillRect(mask.rect(), c);
        }
        const QImage soft = blurred(mask, m_shadowRadius * ratio);
        painter->drawImage(QRectF(maskOrigin + m_shadowOffset, QSizeF(maskSize) / ratio), soft);
    }

    if (m_masksToBounds)
        painter->setClipPath(boundsPath, Qt::IntersectClip);

    // A running transition draws the old look going and the new one coming.
    const Running *transition = nullptr;
    for (const Running &r : m_running) {
        if (r.animation.keyPath == LayerKeyPath::Transition)
            transition = &r;
    }
    if (transition && !transition->before.isNull()) {
        const double t = transition->driver ? transition->driver->currentValue().toDouble() : 1.0;
        const QString &type = transition->animation.type;
        const QString &sub = transition->animation.subtype;
        QPointF dir(1, 0); // direction the new content comes from, as a unit step
        if (sub == QLatin1String("fromLeft"))
            dir = QPointF(-1, 0);
        else if (sub == QLatin1String("fromTop"))
            dir = QPointF(0, -1);
        else if (sub == QLatin1String("fromBottom"))
            dir = QPointF(0, 1);
        const QPointF span(dir.x() * bounds.width(), dir.y() * bounds.height());
        painter->save();
        painter->setClipRect(bounds, Qt::IntersectClip);
        if (type == QLatin1String("push")) {
            painter->drawPixmap(bounds.translated(-span * t), transition->before, QRectF(transition->before.rect()));
            painter->drawPixmap(contentRect.translated(span * (1 - t)), content, QRectF(content.rect()));
        } else if (type == QLatin1String("moveIn")) {
            painter->drawPixmap(bounds, transition->before, QRectF(transition->before.rect()));
            painter->drawPixmap(contentRect.translated(span * (1 - t)), content, QRectF(content.rect()));
        } else if (type == QLatin1String("reveal")) {
            painter->drawPixmap(contentRect, content, QRectF(content.rect()));
            painter->drawPixmap(bounds.translated(-span * t), transition->before, QRectF(transition->before.rect()));
        } else { // "fade" and anything else
            const double o = painter->opacity();
            painter->setOpacity(o * (1 - t));
            painter->drawPixmap(bounds, transition->before, QRectF(transition->before.rect()));
            painter->setOpacity(o * t);
            painter->drawPixmap(contentRect, content, QRectF(content.rect()));
        }
        painter->restore();
    } else {
        painter->drawPixmap(contentRect, content, QRectF(content.rect()));
    }

    if (m_borderWidth > 0.0 && m_borderColor.alpha() > 0) {
        // The border lies inside the bounds, over the content.
        const double half = m_borderWidth / 2.0;
        painter->setClipping(false);
        painter->setPen(QPen(m_borderColor, m_borderWidth));
        painter->setBrush(Qt::NoBrush);
        const double r = std::max(0.0, m_cornerRadius - half);
        painter->drawRoundedRect(bounds.adjusted(half, half, -half, -half), r, r);
    }
    painter->restore();
}
