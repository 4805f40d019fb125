#include "platform/ui/TouchTargets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QScreen>
#include <QWindow>
#include <limits>

namespace {
bool byFinger(const QMouseEvent *event)
{
    const QPointingDevice *device = event->pointingDevice();
    return device && device->type() == QInputDevice::DeviceType::TouchScreen;
}

// Widgets that take a finger's press themselves: the press stays with them.
bool takesPresses(const QWidget *w)
{
    for (; w; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}
} // namespace

TouchTargets::TouchTargets(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    qApp->installEventFilter(this);
}

TouchTargets *TouchTargets::install(QWidget *window)
{
    return window ? new TouchTargets(window) : nullptr;
}

double TouchTargets::minimumSide() const
{
    if (m_fixedSide > 0.0)
        return m_fixedSide;
    // Points per millimetre from the screen's size in points over its size in millimetres; a
    // screen that tells no size is taken at its logical resolution.
    const QScreen *screen = m_window->screen();
    double perMm = 96.0 / 25.4;
    if (screen) {
        const QSizeF mm = screen->physicalSize();
        perMm = mm.width() > 0 ? screen->size().width() / mm.width() : screen->logicalDotsPerInchX() / 25.4;
    }
    return kMinimumMillimetres * perMm;
}

QAbstractButton *TouchTargets::buttonFor(const QPoint &pos) const
{
    const double side = minimumSide();
    QAbstractButton *best = nullptr;
    double bestDistance = std::numeric_limits<double>::max();
    const QList<QAbstractButton *> buttons = m_window->findChildren<QAbstractButton *>();
    for (QAbstractButton *b : buttons) {
        if (!b->isVisible() || !b->isEnabled() || b->window() != m_window)
            continue;
        const QRect r(b->mapTo(m_window, QPoint()), b->size());
        if (r.width() >= side && r.height() >= side)
            continue;
        const QPointF centre = QRectF(r).center();
        const QRectF target(centre.x() - std::max<double>(side, r.width()) / 2,
            centre.y() - std::max<double>(side, r.height()) / 2, std::max<double>(side, r.width()),
            std::max<double>(side, r.height()));
        if (!target.contains(pos))
            continue;
        // Nothing lies over the button's screen at the point (an alert, another screen).
        const QWidget *cover = m_window->childAt(pos);
        while (cover && cover->parentWidget() != m_window)
            cover = cover->parentWidget();
        if (cover && cover != b && !cover->isAncestorOf(b))
            continue;
        const double distance = QLineF(centre, QPointF(pos)).length();
        if (distance < bestDistance) {
            bestDistance = distance;
            best = b;
        }
    }
    return best;
}

bool TouchTargets::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // What the button leaves unhandled goes on to its parents as usual, not back to the button.
    if (m_resending
        || (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove))
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (!widget || widget->window() != m_window || !byFinger(mouse))
        return false;
    if (type == QEvent::MouseButtonPress) {
        if (takesPresses(widget))
            return false;
        QAbstractButton *button = buttonFor(widget->mapTo(m_window, mouse->position().toPoint()));
        if (!button)
            return false;
        m_target = button;
        m_pressPos = mouse->globalPosition();
        m_dragged = false;
        resend(mouse);
        return true;
    }
    if (!m_target || widget == m_target)
        return false;
    m_dragged
        = m_dragged || (mouse->globalPosition() - m_pressPos).manhattanLength() >= QApplication::startDragDistance();
    resend(mouse);
    if (type == QEvent::MouseButtonRelease)
        m_target = nullptr;
    return true;
}

void TouchTargets::resend(QMouseEvent *event)
{
    // At the button's centre while the finger stays where it pressed; once it has dragged, where it
    // really is, so that a drag away from the button ends as no tap.
    QAbstractButton *button = m_target;
    const QPointF at = m_dragged ? button->mapFromGlobal(event->globalPosition()) : QRectF(button->rect()).center();
    QMouseEvent moved(event->type(), at, button->mapToGlobal(at), event->button(), event->buttons(), event->modifiers(),
        event->pointingDevice());
    m_resending = true;
    QCoreApplication::sendEvent(button, &moved);
    m_resending = false;
}
