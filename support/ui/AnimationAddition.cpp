#include "support/ui/AnimationAddition.h"

#include <QPointer>
#include <QWidget>

namespace AnimationAddition {

namespace {

// Every ready-made animation runs 0.25 s (the toolkit's default length) with ease-in-ease-out.
LayerAnimation easedAnimation(LayerKeyPath keyPath, const QVariant &from, const QVariant &to)
{
    LayerAnimation a;
    a.keyPath = keyPath;
    a.from = from;
    a.to = to;
    a.duration = 0.25;
    a.easing = QEasingCurve::InOutQuad;
    return a;
}

} // namespace

LayerAnimation animationFromPosition(const QPointF &from, const QPointF &to)
{
    return easedAnimation(LayerKeyPath::Position, from, to);
}

LayerAnimation animationFromScale(double from, double to)
{
    return easedAnimation(LayerKeyPath::Scale, from, to);
}

LayerAnimation animationFadeFromValue(double from, double to)
{
    return easedAnimation(LayerKeyPath::Opacity, from, to);
}

LayerAnimation animationRotationAngle(double radians)
{
    // Starts from angle 0, whatever rotation the view has at the moment.
    return easedAnimation(LayerKeyPath::RotationZ, 0.0, radians);
}

void addAnimationFromPosition(QWidget *view, const QPointF &from, const QPointF &to)
{
    // A null view is ignored, here and in the other add functions.
    if (view)
        ViewLayer::of(view)->addAnimation(animationFromPosition(from, to), QString::fromLatin1(kPositionKey));
}

void addAnimationFromScale(QWidget *view, double from, double to)
{
    if (view)
        ViewLayer::of(view)->addAnimation(animationFromScale(from, to), QString::fromLatin1(kScaleKey));
}

void addAnimationFadeFromValue(QWidget *view, double from, double to)
{
    if (view)
        ViewLayer::of(view)->addAnimation(animationFadeFromValue(from, to), QString::fromLatin1(kFadeKey));
}

void addAnimationRotationAngle(QWidget *view, double radians)
{
    if (view)
        ViewLayer::of(view)->addAnimation(animationRotationAngle(radians), QString::fromLatin1(kAngleKey));
}

void addTransitionAnimationWithType(
    QWidget *view, const QString &type, const QString &subtype, AnimationDelegate *delegate)
{
    if (!view)
        return;
    LayerAnimation a;
    a.keyPath = LayerKeyPath::Transition;
    a.type = type;
    a.subtype = subtype;
    a.duration = 0.25;
    a.easing = QEasingCurve::InOutQuad;
    const QPointer<QWidget> target = view;
    if (delegate) {
        a.started = [delegate, target] { delegate->animationDidStart(target); };
        a.stopped = [delegate, target](bool finished) { delegate->animationDidStop(target, finished); };
    }
    ViewLayer::of(view)->addAnimation(a);
}

} // namespace AnimationAddition
