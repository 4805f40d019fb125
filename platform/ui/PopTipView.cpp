/*
 * Draws a message bubble with an upward arrow and a row of buttons, placed below a target widget.
 * Presenting sets the parent and the presented flag, then relayout() measures the content and
 * fixes the geometry and the arrow's position. Painting and hit testing both take their rectangles
 * from bubbleRect() and buttonRect(), whose spacing must match what relayout() reserves.
 * Animations drive m_progress, which sets scale and opacity. A click is a press and release on the
 * same button; it is reported before the bubble is dismissed.
 */
#include "platform/ui/PopTipView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {
constexpr double kArrowHeight = 9.0;
constexpr double kArrowHalfWidth = 9.0;
constexpr double kRadius = 10.0;
constexpr double kPadding = 12.0;
constexpr double kButtonHeight = 30.0;
constexpr double kSideMargin = 8.0;
} // namespace

PopTipView::PopTipView(const QString &message, QWidget *parent)
    : QWidget(parent)
    , m_message(message)
{
    setObjectName(QStringLiteral("popTipView"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    m_textFont = font();
    m_textFont.setPixelSize(13);
    m_buttonFont = font();
    m_buttonFont.setBold(true);
    m_buttonFont.setPixelSize(14);
    // Hidden explicitly, so showing the parent does not bring it up before it is presented.
    QWidget::hide();
}

PopTipView::~PopTipView() = default;

void PopTipView::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void PopTipView::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

void PopTipView::setHighlightedTextColor(const QColor &color)
{
    m_highlight = color;
    update();
}

void PopTipView::setTextFont(const QFont &font)
{
    m_textFont = font;
    relayout();
}

void PopTipView::setButtonTitleFont(const QFont &font)
{
    m_buttonFont = font;
    relayout();
}

void PopTipView::setMaxWidth(int width)
{
    m_maxWidth = std::max(80, width);
    relayout();
}

int PopTipView::addButton(const QString &title)
{
    m_buttons.append(title);
    relayout();
    return int(m_buttons.size()) - 1;
}

void PopTipView::presentPointingAtView(QWidget *target, QWidget *container, bool animated, QPointF offset)
{
    if (!container)
        container = target ? target->window() : parentWidget();
    if (!container)
        return;
    if (parentWidget() != container)
        setParent(container);
    m_target = target;
    m_offset = offset;
    // relayout() does nothing until this is set. Showing comes after setParent(), which hides the
    // widget.
    m_presented = true;
    relayout();
    QWidget::show();
    raise();
    if (!m_anim) {
        m_anim = new QVariantAnimation(this);
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_progress = v.toDouble();
            update();
        });
    }
    m_anim->stop();
    if (animated) {
        m_anim->setDuration(220);
        m_anim->setEasingCurve(QEasingCurve::OutBack);
        m_anim->setStartValue(0.0);
        m_anim->setEndValue(1.0);
        m_anim->start();
    } else {
        m_progress = 1.0;
        update();
    }
}

void PopTipView::dismissAnimated(bool animated)
{
    if (!m_presented)
        return;
    // Cleared first: a second call during the fade returns at once, and the finished handler can
    // tell a new presentation from this dismissal.
    m_presented = false;
    m_pressed = -1;
    if (m_anim)
        m_anim->stop();
    if (!animated || !isVisible()) {
        QWidget::hide();
        emit dismissed();
        return;
    }
    auto *out = new QVariantAnimation(this);
    out->setDuration(160);
    out->setEasingCurve(QEasingCurve::InQuad);
    // The entrance may be cut short or overshoot 1, so the exit starts from where it stands, at
    // most 1.
    out->setStartValue(std::min(m_progress, 1.0));
    out->setEndValue(0.0);
    connect(out, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
    connect(out, &QVariantAnimation::finished, this, [this, out] {
        out->deleteLater();
        // Presented again meanwhile: stay.
        if (m_presented)
            return;
        QWidget::hide();
        emit dismissed();
    });
    out->start();
}

void PopTipView::relayout()
{
    QWidget *container = parentWidget();
    // Setters called before presenting only store their values; presenting measures afresh.
    if (!container || !m_presented)
        return;
    // The point the arrow touches: below the target's centre, shifted by the offset.
    QPointF anchor(container->width() / 2.0, 0);
    if (m_target) {
        const QPoint centre(m_target->width() / 2, m_target->height());
        // mapTo() needs an ancestor, so a target outside the container goes through global
        // coordinates.
        const QPoint inContainer = container->isAncestorOf(m_target)
            ? m_target->mapTo(container, centre)
            : container->mapFromGlobal(m_target->mapToGlobal(centre));
        anchor = QPointF(inContainer);
    }
    anchor += m_offset;
    m_arrowTip = anchor;

    const double maxBubble = std::min<double>(m_maxWidth, container->width() - 2 * kSideMargin);
    const QFontMetricsF tm(m_textFont);
    const QRectF text
        = tm.boundingRect(QRectF(0, 0, maxBubble - 2 * kPadding, 10000), Qt::TextWordWrap | Qt::AlignLeft, m_message);
    double contentW = text.width();
    double contentH = text.height();
    if (!m_buttons.isEmpty()) {
        const QFontMetricsF bm(m_buttonFont);
        double row = 0;
        // Each button is its title plus 28, with 8 between, as in buttonRect(). Titles 30 and 40
        // wide give 142, or 134 without the last gap.
        for (const QString &b : std::as_const(m_buttons))
            row += bm.horizontalAdvance(b) + 28 + 8;
        contentW = std::max(contentW, row - 8);
        contentH += 10 + kButtonHeight;
    }
    // Content 100 wide gives a bubble of 125 and a widget of 126, and textRect() is then 100.5
    // wide: the extra 1 makes up for the insets of bubbleRect().
    const double bubbleW = std::min(maxBubble, std::ceil(contentW) + 2 * kPadding + 1);
    // Measured again at the width it is drawn with, so the wrap cannot gain a line.
    const QRectF drawn
        = tm.boundingRect(QRectF(0, 0, bubbleW - 2 * kPadding, 10000), Qt::TextWordWrap | Qt::AlignLeft, m_message);
    // Swaps the first text height for the second, rounded up, and keeps the button row's share.
    contentH += std::ceil(drawn.height()) - text.height();
    const double bubbleH = std::ceil(contentH) + 2 * kPadding;
    double left = anchor.x() - bubbleW / 2.0;
    // The upper limit is never below the margin, since std::clamp needs ordered bounds. In a
    // container 320 wide, a bubble of 200 anchored at 300 moves from 200 to 112.
    left = std::clamp(left, kSideMargin, std::max(kSideMargin, container->width() - kSideMargin - bubbleW));
    const QRect geo(int(std::floor(left)), int(std::floor(anchor.y())), int(std::ceil(bubbleW)) + 1,
        int(std::ceil(bubbleH + kArrowHeight)) + 1);
    setGeometry(geo);
    // Keeps the arrow clear of the rounded corners. In that example 188 becomes 181, so the tip
    // sits 7 to the left of the anchor.
    m_arrowX = std::clamp(anchor.x() - geo.left(), kRadius + kArrowHalfWidth, bubbleW - kRadius - kArrowHalfWidth);
    update();
}

QRectF PopTipView::bubbleRect() const
{
    return QRectF(0.5, kArrowHeight, width() - 1.5, height() - kArrowHeight - 1.5);
}

QRectF PopTipView::textRect() const
{
    const QRectF b = bubbleRect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
    if (m_buttons.isEmpty())
        return b;
    return b.adjusted(0, 0, 0, -(10 + kButtonHeight));
}

QRectF PopTipView::buttonRect(int index) const
{
    if (index < 0 || index >= m_buttons.size())
        return {};
    // Buttons stand in a row at the bubble's bottom right.
    const QFontMetricsF bm(m_buttonFont);
    const QRectF b = bubbleRect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
    double right = b.right();
    // Works back from the last button because the row is right-aligned. With widths 58 and 68 and
    // a right edge of 200, the second spans 132 to 200 and the first 66 to 124.
    for (qsizetype i = m_buttons.size() - 1; i >= 0; --i) {
        const double w = bm.horizontalAdvance(m_buttons.at(i)) + 28;
        const QRectF r(right - w, b.bottom() - kButtonHeight, w, kButtonHeight);
        if (i == index)
            return r;
        right -= w + 8;
    }
    return {};
}

int PopTipView::buttonAt(const QPoint &pos) const
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        // Grown by half of the 8 pixel gap on each side, so neighbouring touch areas meet without
        // overlapping.
        if (buttonRect(i).adjusted(-4, -4, 4, 4).contains(pos))
            return i;
    }
    return -1;
}

void PopTipView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = std::clamp(m_progress, 0.0, 1.2);
    // Fully opaque from a progress of about 0.71, while the scale grows from 0.6 and passes 1
    // during the overshoot.
    p.setOpacity(std::min(1.0, m_progress * 1.4));
    // Grow out of the arrow's tip.
    const double scale = 0.6 + 0.4 * t;
    p.translate(m_arrowX, 0);
    p.scale(scale, scale);
    p.translate(-m_arrowX, 0);

    const QRectF b = bubbleRect();
    QPainterPath bubble;
    bubble.addRoundedRect(b, kRadius, kRadius);
    QPainterPath arrow;
    arrow.moveTo(m_arrowX - kArrowHalfWidth, b.top() + 1);
    arrow.lineTo(m_arrowX, 0.5);
    arrow.lineTo(m_arrowX + kArrowHalfWidth, b.top() + 1);
    arrow.closeSubpath();
    // One united outline: the translucent shadow would show darker where bubble and arrow overlap
    // if they were drawn apart. The arrow's base lies 1 inside the bubble to leave no seam.
    const QPainterPath shape = bubble.united(arrow);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawPath(shape.translated(0, 1.5));
    p.setBrush(m_background);
    p.drawPath(shape);

    p.setFont(m_textFont);
    p.setPen(m_textColor);
    p.drawText(textRect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_message);

    p.setFont(m_buttonFont);
    for (int i = 0; i < m_buttons.size(); ++i) {
        const QRectF r = buttonRect(i);
        const bool down = i == m_pressed;
        QColor frame = m_textColor;
        frame.setAlphaF(0.55);
        p.setPen(QPen(down ? m_highlight : frame, 1));
        QColor fill = m_textColor;
        fill.setAlphaF(down ? 0.95 : 0.12);
        p.setBrush(fill);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), r.height() / 2, r.height() / 2);
        p.setPen(down ? m_highlight : m_textColor);
        p.drawText(r, Qt::AlignCenter, m_buttons.at(i));
    }
}

void PopTipView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    m_pressed = buttonAt(event->position().toPoint());
    update();
}

void PopTipView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const int pressed = m_pressed;
    // Reset before the signal, whose handler may dismiss or present the bubble. If it has
    // dismissed it, the call below does nothing.
    m_pressed = -1;
    update();
    if (pressed >= 0 && pressed == buttonAt(event->position().toPoint())) {
        emit buttonClicked(pressed);
        dismissAnimated(true);
    }
}
