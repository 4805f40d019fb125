#include "companion/ui/ConnectedPanel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/ui/Style.h"

ConnectedPanel::ConnectedPanel(QWidget *parent)
    : QWidget(parent)
    , m_separatorColor(Style::grey(0.855))
    , m_background(Style::grey(0.941))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

ConnectedPanel::~ConnectedPanel() = default;

void ConnectedPanel::setSeparatorWidth(double points)
{
    m_separatorWidth = points;
    update();
}

void ConnectedPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
    // A third of the width falls between pixels, and half a point is less than a pixel on a
    // screen of ratio 1: a line drawn where it falls would cover no pixel at all. Each line
    // starts at the device pixel under its place and covers at least one whole pixel.
    // Points to device pixels: the screen's ratio, and any scale of a picture made of the panel.
    const double scale = std::abs(p.deviceTransform().m11());
    const double ratio = scale > 0 ? scale : 1.0;
    const double width = std::max(1.0, std::round(m_separatorWidth * ratio)) / ratio;
    const double W = this->width();
    for (const double x : { W / 3.0, 2.0 * W / 3.0 })
        p.fillRect(QRectF(std::floor(x * ratio) / ratio, 0, width, height()), m_separatorColor);
}
