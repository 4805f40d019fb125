/*
 * Turns a press that travels into a drag rather than a tap on an item view. An event filter on the
 * viewport notes the press, swallows the moves once they go far enough, and replaces the release
 * with one outside every row. Touch scrolling is left to QScroller, and undragged presses reach
 * the view unchanged.
 */
#include "platform/ui/KineticList.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QScroller>

KineticList::KineticList(QAbstractItemView *view)
    : QObject(view->viewport())
    , m_view(view)
    , m_viewport(view->viewport())
{
    m_viewport->installEventFilter(this);
}

KineticList *KineticList::install(QAbstractItemView *view)
{
    if (!view)
        return nullptr;
    QScroller::grabGesture(view->viewport(), QScroller::TouchGesture);
    return new KineticList(view);
}

bool KineticList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_viewport)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        m_pressed = mouse->button() == Qt::LeftButton;
        m_dragged = false;
        m_pressPos = mouse->position().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_pressed || !(mouse->buttons() & Qt::LeftButton))
            break;
        // Once set, the drag lasts until a release or a new press, even if the pointer comes back.
        // With a drag distance of 10, a move of 6 across and 4 down already counts.
        if (!m_dragged
            && (mouse->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            m_dragged = true;
            m_view->clearSelection();
        }
        // The selection does not follow the finger across the rows.
        return m_dragged;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool dragged = m_dragged && mouse->button() == Qt::LeftButton;
        m_pressed = false;
        m_dragged = false;
        if (!dragged)
            break;
        // The view ends its press as usual, but away from every row, so the release clicks
        // nothing; then the press's highlight goes.
        QMouseEvent away(QEvent::MouseButtonRelease, QPointF(-1, -1), mouse->scenePosition(), mouse->globalPosition(),
            mouse->button(), mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
        // The filter steps aside so the replacement goes straight to the viewport instead of
        // through this function again.
        m_viewport->removeEventFilter(this);
        QCoreApplication::sendEvent(m_viewport, &away);
        m_viewport->installEventFilter(this);
        m_view->clearSelection();
        return true;
    }
    default:
        break;
    }
    return false;
}
