#include "support/ui/Animations.h"

#include <QEventLoop>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QWidget>
#include <QtMath>
#include <cmath>
#include <memory>
#include <optional>

#include "platform/ui/Images.h"
#include "support/ui/ViewLayer.h"

namespace {

// Starts anim. The completion runs when it has reached its end; with wait, the call returns only
// then (or when the animation goes with its view), running the event loop meanwhile. The nested
// loop leaves a timer whose tick is being handled alone, so that tick is not re-entered.
void run(QAbstractAnimation *anim, bool wait, std::function<void()> completion)
{
    // Connected before the loop's quit, so the completion has run by the time a waiting call
    // returns.
    if (completion)
        QObject::connect(anim, &QAbstractAnimation::finished, anim, std::move(completion));
    std::optional<QEventLoop> loop;
    if (wait) {
        loop.emplace();
        QObject::connect(anim, &QAbstractAnimation::finished, &*loop, &QEventLoop::quit);
        // Deleting the view deletes the animation without a finished signal; this connection is
        // what ends the wait in that case.
        QObject::connect(anim, &QObject::destroyed, &*loop, &QEventLoop::quit);
    }
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    // If the animation has already stopped, its quit came before exec and the loop would wait for
    // another.
    if (loop && anim->state() == QAbstractAnimation::Running)
        loop->exec();
}

int ms(double seconds)
{
    // 0.25 gives 250; 0.0004 rounds to 0, and negative durations become 0.
    return std::max(0, int(std::lround(seconds * 1000.0)));
}

// Animates a value of the view's layer (transform, opacity) from 0 to 1 through apply.
void animateLayer(QWidget *view, double duration, bool wait, std::function<void(ViewLayer *, double)> apply,
    const QEasingCurve &easing = QEasingCurve::InOutQuad)
{
    ViewLayer *layer = ViewLayer::of(view);
    if (ms(duration) == 0) {
        apply(layer, 1.0);
        return;
    }
    auto *anim = new QVariantAnimation(layer);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(ms(duration));
    anim->setEasingCurve(easing);
    const QPointer<ViewLayer> target = layer;
    QObject::connect(anim, &QVariantAnimation::valueChanged, layer, [target, apply](const QVariant &v) {
        if (target)
            apply(target, v.toDouble());
    });
    apply(layer, 0.0);
    run(anim, wait, {});
}

void moveBy(QWidget *view, double duration, bool wait, const QPointF &delta, std::function<void()> completion)
{
    if (!view)
        return;
    // The target is fixed from the position at the time of the call and rounded to whole pixels: a
    // length of 10.6 moves 11.
    const QPoint end = view->pos() + QPointF(delta).toPoint();
    if (ms(duration) == 0) {
        view->move(end);
        // With no duration the completion runs inside the call; with a null view it does not run
        // at all.
        if (completion)
            completion();
        return;
    }
    auto *anim = new QPropertyAnimation(view, "pos", view);
    anim->setStartValue(view->pos());
    anim->setEndValue(end);
    anim->setDuration(ms(duration));
    anim->setEasingCurve(QEasingCurve::InOutQuad);
    run(anim, wait, std::move(completion));
}

double rotationOf(const QTransform &t)
{
    // For a rotation with uniform scale, m11 and m12 are the cosine and sine times the same
    // factor, so the scale cancels out. The result lies between -pi and pi.
    return std::atan2(t.m12(), t.m11());
}

} // namespace

void Animations::zoomIn(QWidget *view, double duration, bool wait)
{
    if (!view)
        return;
    // Replaces the whole transform, so an earlier rotation is lost.
    animateLayer(view, duration, wait, [](ViewLayer *l, double p) { l->setTransform(QTransform::fromScale(p, p)); });
}

void Animations::buttonPressAnimate(QWidget *view, double duration, bool wait)
{
    if (!view)
        return;
    // Up to 1.05 and back within the one animation, so it ends at identity.
    animateLayer(
        view, duration, wait,
        [](ViewLayer *l, double p) {
            const double s = 1.0 + 0.05 * (p < 0.5 ? p * 2.0 : (1.0 - p) * 2.0);
            l->setTransform(QTransform::fromScale(s, s));
        },
        QEasingCurve::Linear);
}

void Animations::fadeIn(QWidget *view, double duration, bool wait)
{
    if (!view)
        return;
    animateLayer(view, duration, wait, [](ViewLayer *l, double p) { l->setOpacity(p); });
}

void Animations::fadeOut(QWidget *view, double duration, bool wait)
{
    if (!view)
        return;
    // The layer stays at opacity 0 afterwards; the widget itself is not hidden here.
    animateLayer(view, duration, wait, [](ViewLayer *l, double p) { l->setOpacity(1.0 - p); });
}

void Animations::moveLeft(QWidget *view, double duration, bool wait, double length, std::function<void()> completion)
{
    moveBy(view, duration, wait, QPointF(-length, 0), std::move(completion));
}

void Animations::moveRight(QWidget *view, double duration, bool wait, double length, std::function<void()> completion)
{
    moveBy(view, duration, wait, QPointF(length, 0), std::move(completion));
}

void Animations::moveUp(QWidget *view, double duration, bool wait, double length, std::function<void()> completion)
{
    // Widget y coordinates grow downwards, so up is negative; a negative length reverses the
    // direction.
    moveBy(view, duration, wait, QPointF(0, -length), std::move(completion));
}

void Animations::moveDown(QWidget *view, double duration, bool wait, double length, std::function<void()> completion)
{
    moveBy(view, duration, wait, QPointF(0, length), std::move(completion));
}

void Animations::rotate(QWidget *view, double duration, bool wait, int angle)
{
    if (!view)
        return;
    // The angle is a target, not an increment: rotating to 90 twice leaves the view at 90. The
    // start is read back from the transform, so a view left at 270 starts the next turn from -90.
    const double target = angle * M_PI / 180.0;
    const double from = rotationOf(ViewLayer::of(view)->transform());
    animateLayer(view, duration, wait, [from, target](ViewLayer *l, double p) {
        QTransform t;
        t.rotateRadians(from + (target - from) * p);
        l->setTransform(t);
    });
}

void Animations::frameAndShadow(QWidget *view)
{
    if (!view)
        return;
    ViewLayer *l = ViewLayer::of(view);
    l->setBorder(5.0, Qt::white);
    l->setShadow(Qt::black, 0.8, QPointF(1, 3), 5.0);
    // The shadow extends beyond the view's bounds, so masking to them is turned off.
    // roundedCorners turns it on, so the later of the two calls decides.
    l->setMasksToBounds(false);
}

void Animations::roundedCorners(QWidget *view)
{
    if (!view)
        return;
    ViewLayer *l = ViewLayer::of(view);
    l->setCornerRadius(5.0);
    l->setMasksToBounds(true);
}

void Animations::background(QWidget *view, const QString &imageFileName)
{
    // An empty size gives nothing to fit the picture to. The picture is made for the current size
    // and is not renewed here when the view is resized.
    if (!view || view->size().isEmpty())
        return;
    const QPixmap picture = Images::pixmap(imageFileName, view->size());
    if (picture.isNull())
        return;
    QPalette p = view->palette();
    p.setBrush(QPalette::Window, QBrush(picture));
    view->setPalette(p);
    // Qt does not fill a child widget with its Window brush unless this is set.
    view->setAutoFillBackground(true);
}

void Animations::shadowOnView(QWidget *view, const QString &shadowType)
{
    if (!view)
        return;
    // The shadow paths use the size at the time of the call, so call this after layout.
    const double w = view->width(), h = view->height();
    ViewLayer *l = ViewLayer::of(view);
    // NoShadow still sets a shadow, but a transparent one, and falls through to the last branch.
    const QColor colour = shadowType == QLatin1String("NoShadow") ? QColor(Qt::transparent) : QColor(Qt::black);
    l->setShadow(colour, 0.7, QPointF(10, 10), 5.0);
    l->setMasksToBounds(false);
    if (shadowType == QLatin1String("Trapezoidal")) {
        QPainterPath path;
        // For a 100 by 100 view the top edge runs from x 33 to 66 at y 66, and the bottom edge
        // from -15 to 115 at y 115.
        path.moveTo(w * 0.33, h * 0.66);
        path.lineTo(w * 0.66, h * 0.66);
        path.lineTo(w * 1.15, h * 1.15);
        path.lineTo(w * -0.15, h * 1.15);
        path.closeSubpath();
        l->setShadowPath(path);
    } else if (shadowType == QLatin1String("Elliptical")) {
        QPainterPath path;
        // A flat ellipse 15 high, starting 5 below the bottom edge.
        path.addEllipse(QRectF(0, h + 5, w - 10, 15));
        l->setShadowPath(path);
    } else if (shadowType == QLatin1String("Curl")) {
        l->setBorder(5.0, QColor::fromRgbF(1, 1, 1, 1));
        // Replaces the offset set above with one straight down.
        l->setShadow(colour, 0.7, QPointF(0, 3), 5.0);
        l->setShouldRasterize(true);
        QPainterPath path;
        path.moveTo(0, 0);
        path.lineTo(0, h + 10);
        // The control point lifts the middle of the bottom edge: at height 100 the corners reach
        // 110 but the middle only 102.5, which makes the corners look raised.
        path.quadTo(QPointF(w * 0.5, h - 5), QPointF(w, h + 10));
        path.lineTo(w, 0);
        path.closeSubpath();
        l->setShadowPath(path);
    } else {
        // Clears a path left by an earlier call with another type.
        l->setShadowPath(std::nullopt);
    }
}
