#pragma once

#include <QPointF>
#include <QString>

#include "support/ui/ViewLayer.h"

class QWidget;

// Delegate of a transition animation; both operations optional.
class AnimationDelegate
{
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(QWidget *view) { Q_UNUSED(view); }
    virtual void animationDidStop(QWidget *view, bool finished)
    {
        Q_UNUSED(view);
        Q_UNUSED(finished);
    }
};

// Ready-made layer animations. They change only what is drawn: the widget's own position, scale
// and opacity stay as they were, so callers that want the end value set it themselves.
namespace AnimationAddition {

inline constexpr const char *kPositionKey = "myPostion";
inline constexpr const char *kScaleKey = "myScale";
inline constexpr const char *kFadeKey = "myFade";
inline constexpr const char *kAngleKey = "myAngle";

// Positions are centre points in the parent's coordinates.
LayerAnimation animationFromPosition(const QPointF &from, const QPointF &to);
LayerAnimation animationFromScale(double from, double to);
LayerAnimation animationFadeFromValue(double from, double to);
LayerAnimation animationRotationAngle(double radians);

void addAnimationFromPosition(QWidget *view, const QPointF &from, const QPointF &to);
void addAnimationFromScale(QWidget *view, double from, double to);
void addAnimationFadeFromValue(QWidget *view, double from, double to);
void addAnimationRotationAngle(QWidget *view, double radians);
// A transition between the widget's look now and its look after the caller's change; the
// delegate is not owned and must outlive the animation.
void addTransitionAnimationWithType(
    QWidget *view, const QString &type, const QString &subtype, AnimationDelegate *delegate);

} // namespace AnimationAddition
