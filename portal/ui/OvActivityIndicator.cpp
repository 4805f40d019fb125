/*
 * Draws a ring of spokes whose bright one moves on with each timer tick. The timer advances
 * m_step, and paintEvent() derives every spoke's opacity from it.
 */
#include "portal/ui/OvActivityIndicator.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kSpokes = 12;
}

OvActivityIndicator::OvActivityIndicator(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Twelve steps of 80 ms make one turn in 960 ms.
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

void OvActivityIndicator::startAnimating()
{
    // Starting a running QTimer would restart its interval and delay the next step.
    if (!m_timer.isActive())
        m_timer.start();
}

void OvActivityIndicator::stopAnimating()
{
    m_timer.stop();
    update();
}

void OvActivityIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void OvActivityIndicator::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.45;
    const qreal thickness = std::max<qreal>(1.5, side / 10.0);
    for (int i = 0; i < kSpokes; ++i) {
        QColor c = m_color;
        // The leading spoke is solid, the ones behind it fade out.
        const int age = (m_step - i + kSpokes) % kSpokes;
        // With m_step 2, spoke 5 has age 9 and opacity 0.25; age 11 would give 0.08 and is raised
        // to 0.15.
        c.setAlphaF(isAnimating() ? std::max(0.15, 1.0 - age / double(kSpokes)) : 0.35);
        QPen pen(c, thickness, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.save();
        painter.rotate(i * 360.0 / kSpokes);
        // Stops half a thickness short to leave room for the round cap: at side 40 the line runs
        // from 9 to 18 and the cap ends at 20.
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + thickness / 2));
        painter.restore();
    }
}
