/*
 * Turns the mouse events of one widget into a long press, using an event filter and a single-shot
 * timer. A left press starts the timer, its timeout means Began, and later moves, release or
 * hiding carry the state on. The filter returns false throughout, so the widget still receives its
 * events.
 */
#include "portal/ui/OvLongPressGesture.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {
constexpr int kAllowableMovement = 10; // points, as the toolkit allows before the press fails
}

OvLongPressGesture::OvLongPressGesture(QWidget *target)
    : QObject(target)
    , m_target(target)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, [this] { setState(Began); });
    if (target)
        target->installEventFilter(this);
}

void OvLongPressGesture::setState(State state)
{
    m_state = state;
    if (state != Possible && state != Failed)
        emit stateChanged(state);
}

bool OvLongPressGesture::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_target)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        m_pressPos = mouse->position().toPoint();
        m_state = Possible;
        m_timer.start();
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The distance is |dx| + |dy|: before the hold is recognized, a move of 6 and 5 makes 11
        // and fails it, while 5 and 5 makes 10 and passes.
        const QPoint delta = mouse->position().toPoint() - m_pressPos;
        if (m_state == Began || m_state == Changed) {
            setState(Changed);
        } else if (m_timer.isActive() && delta.manhattanLength() > kAllowableMovement) {
            m_timer.stop();
            m_state = Failed;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_timer.stop();
        if (m_state == Began || m_state == Changed)
            setState(Ended);
        // Assigned directly, so no signal follows Ended and the next press starts afresh.
        m_state = Possible;
        break;
    case QEvent::Hide:
        m_timer.stop();
        if (m_state == Began || m_state == Changed)
            setState(Cancelled);
        m_state = Possible;
        break;
    default:
        break;
    }
    return false;
}
