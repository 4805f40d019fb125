// Event filters that note a paint: the benchmarks stop their clock at the first frame that shows
// what they wait for.
#pragma once

#include <QEvent>
#include <QObject>

// Takes every watched object.
struct AnyPainted {
    bool operator()(QObject *) const { return true; }
};

// Takes widgets only (a window's filter also sees its window handle's events).
struct WidgetPainted {
    bool operator()(QObject *watched) const { return watched->isWidgetType(); }
};

// Takes widgets of type T only.
template <typename T> struct PaintedOfType {
    bool operator()(QObject *watched) const { return qobject_cast<T *>(watched) != nullptr; }
};

// Set when a watched object that Takes accepts gets a paint event.
template <typename Takes = AnyPainted> struct PaintWatchFor final : QObject {
    bool painted = false;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && Takes {}(watched))
            painted = true;
        return false;
    }
};
using PaintWatch = PaintWatchFor<>;
