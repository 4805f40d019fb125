#include "platform/ui/PopTipView.h"

#include <QVariantAnimation>

PopTipView::PopTipView(const QString &message, QWidget *parent)
    : QWidget(parent)
    , m_message(message)
{
}
PopTipView::~PopTipView() = default;
void PopTipView::setBackgroundColor(const QColor &color) { m_background = color; }
void PopTipView::setTextColor(const QColor &color) { m_textColor = color; }
void PopTipView::setHighlightedTextColor(const QColor &color) { m_highlight = color; }
void PopTipView::setTextFont(const QFont &font) { m_textFont = font; }
void PopTipView::setButtonTitleFont(const QFont &font) { m_buttonFont = font; }
void PopTipView::setMaxWidth(int width) { m_maxWidth = width; }
int PopTipView::addButton(const QString &title)
{
    m_buttons.append(title);
    return int(m_buttons.size()) - 1;
}
void PopTipView::presentPointingAtView(QWidget *, QWidget *container, bool, QPointF)
{
    setParent(container);
    m_presented = true;
    show();
}
void PopTipView::dismissAnimated(bool)
{
    m_presented = false;
    hide();
    emit dismissed();
}
void PopTipView::paintEvent(QPaintEvent *) {}
void PopTipView::mousePressEvent(QMouseEvent *) {}
void PopTipView::mouseReleaseEvent(QMouseEvent *) {}
void PopTipView::relayout() {}
QRectF PopTipView::bubbleRect() const { return rect(); }
QRectF PopTipView::textRect() const { return rect(); }
QRectF PopTipView::buttonRect(int) const { return {}; }
int PopTipView::buttonAt(const QPoint &) const { return -1; }
