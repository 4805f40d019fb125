#include "support/ui/ViewLayer.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

ViewLayer::ViewLayer(QWidget *w)
    : QGraphicsEffect(w)
    , m_widget(w)
{
}
ViewLayer *ViewLayer::of(QWidget *w)
{
    if (ViewLayer *l = existing(w))
        return l;
    auto *l = new ViewLayer(w);
    w->setGraphicsEffect(l);
    return l;
}
ViewLayer *ViewLayer::existing(const QWidget *w) { return w ? qobject_cast<ViewLayer *>(w->graphicsEffect()) : nullptr; }
void ViewLayer::setTransform(const QTransform &t) { m_transform = t; update(); }
void ViewLayer::setOpacity(double opacity) { m_opacity = opacity; update(); }
void ViewLayer::setBorder(double width, const QColor &color) { m_borderWidth = width; m_borderColor = color; update(); }
void ViewLayer::setCornerRadius(double radius) { m_cornerRadius = radius; update(); }
void ViewLayer::setMasksToBounds(bool masks) { m_masksToBounds = masks; update(); }
void ViewLayer::setShadow(const QColor &color, double opacity, const QPointF &offset, double radius)
{
    m_shadowColor = color;
    m_shadowOpacity = opacity;
    m_shadowOffset = offset;
    m_shadowRadius = radius;
    update();
}
void ViewLayer::setShadowPath(const std::optional<QPainterPath> &path) { m_shadowPath = path; update(); }
bool ViewLayer::drawsShadow() const { return m_shadowOpacity > 0 && m_shadowColor.alpha() > 0; }
void ViewLayer::addAnimation(const LayerAnimation &, const QString &) {}
void ViewLayer::removeAnimationForKey(const QString &) {}
void ViewLayer::removeAllAnimations() {}
QStringList ViewLayer::animationKeys() const { return m_running.keys(); }
const LayerAnimation *ViewLayer::animationForKey(const QString &) const { return nullptr; }
QTransform ViewLayer::presentationTransform() const { return m_transform; }
double ViewLayer::presentationOpacity() const { return m_opacity; }
QPointF ViewLayer::presentationOffset() const { return {}; }
void ViewLayer::draw(QPainter *painter) { drawSource(painter); }
QRectF ViewLayer::boundingRectFor(const QRectF &sourceRect) const { return sourceRect; }
void ViewLayer::stopRunning(const QString &, bool) {}
QVariant ViewLayer::currentValue(const Running &) const { return {}; }
