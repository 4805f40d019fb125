/*
 * Draws a white ground and a stretched picture, then lets QLineEdit put its text on top through a
 * base the constructor made transparent.
 */
#include "companion/ui/SearchField.h"

#include <QPainter>

#include "platform/ui/Images.h"

SearchField::SearchField(QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The background image shows through the field's own base.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
}

SearchField::~SearchField() = default;

void SearchField::paintEvent(QPaintEvent *event)
{
    {
        // The block ends this painter before QLineEdit opens its own on the widget.
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        Images::drawStretchable(p, rect(), QStringLiteral("search_input"), QMargins(4, 0, 4, 0));
    }
    QLineEdit::paintEvent(event);
}
