/*
 * Paints a plain-text label from a cached pixmap and renders the text again only when the cache no
 * longer fits. paintEvent compares the stored text, size, flags and pixel ratio with the current
 * ones, while changeEvent drops the picture for changes those don't show, such as a new font.
 * Labels that drawsPlainText turns down go to QLabel and keep no picture.
 */
#include "companion/ui/TextLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "platform/ui/Images.h"
#include "platform/ui/Style.h"

TextLabel::TextLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{ }

TextLabel::~TextLabel() = default;

bool TextLabel::drawsPlainText() const
{
    // Mnemonics, rich text, pictures and frames keep QLabel's own drawing.
    const QString t = text();
    // An indent of -1, QLabel's default, passes because without a frame it adds no space.
    if (t.isEmpty() || t.contains(QLatin1Char('&')) || frameWidth() != 0 || margin() != 0 || indent() > 0)
        return false;
    if (textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(t)))
        return false;
    return pixmap().isNull() && !movie();
}

void TextLabel::changeEvent(QEvent *event)
{
    if (Style::changesDrawing(event->type()))
        m_picture = QPixmap();
    QLabel::changeEvent(event);
}

void TextLabel::paintEvent(QPaintEvent *event)
{
    if (!drawsPlainText()) {
        m_picture = QPixmap();
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const double ratio = Images::paintRatio(painter);
    // visualAlignment swaps left and right in right-to-left layouts, so turning the direction of a
    // left-aligned label outdates its picture.
    int flags
        = int(QStyle::visualAlignment(layoutDirection(), alignment())) | Qt::TextExpandTabs | Qt::TextHideMnemonic;
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    if (m_picture.isNull() || m_picture.devicePixelRatio() != ratio || m_pictureSize != size()
        || m_pictureFlags != flags || m_pictureText != text()) {
        // Sized in device pixels, rounded: a 101 by 20 label at ratio 1.5 gets 152 by 30.
        m_picture = QPixmap(size() * ratio);
        m_picture.setDevicePixelRatio(ratio);
        m_picture.fill(Qt::transparent);
        QPainter p(&m_picture);
        // As QLabel draws plain text: in the widget's font, through the style, in the contents
        // rectangle.
        p.setFont(font());
        QStyleOption option;
        option.initFrom(this);
        style()->drawItemText(&p, contentsRect(), flags, option.palette, isEnabled(), text(), foregroundRole());
        p.end();
        m_pictureText = text();
        m_pictureSize = size();
        m_pictureFlags = flags;
    }
    painter.drawPixmap(QPoint(0, 0), m_picture);
}
