#include "support/ui/AnimationAddition.h"

#include <QPointer>
#include <QWidget>

namespace AnimationAddition {

LayerAnimation animationFromPosition(const QPointF &from, const QPointF &to)
{
    LayerAnimation a;
    a.keyPath = LayerKeyPath::Position;
    a.from = from;
    a.to = to;
    a.duration = 0.25;
    a.easing = QEasingCurve::InOutQuad;
    return a;
}

LayerAnimation animationFromScale(double from, double to)
{
    LayerAnimation a;
    a.keyPath = LayerKeyPath::Scale;
    a.from = from;
    a.to = to;
    a.duration = 0.25; // the toolkit's default length
    a.easing = QEasingCurve::InOutQuad;
    return a;
}

LayerAnimation animationFadeFromValue(double from, double to)
{
    LayerAnimation a;
    a.keyPath = LayerKeyPath::Opacity;
    a.from = from;
    a.to = to;
    a.duration = 0.25;
    a.easing = QEasingCurve::InOutQuad;
    return a;
}

LayerAnimation animationRotationAngle(double radians)
{
    LayerAnimation a;
    a.keyPath = LayerKeyPath::RotationZ;
    a.from = 0.0;
    a.to = radians;
    a.duration = 0.25;
    a.easing = QEasingCurve::InOutQuad;
    return a;
}

void addAnimationFromPosition(QWidget *view, const QPointF &from, const QPointF &to)
{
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

void addTransitionAnimationWithType(QWidget *view, const QString &type, const QString &subtype,
                                    AnimationDelegate *delegate)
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
