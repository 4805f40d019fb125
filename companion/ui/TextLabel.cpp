#include "companion/ui/TextLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "platform/ui/Images.h"

TextLabel::TextLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
}

TextLabel::~TextLabel() = default;

bool TextLabel::drawsPlainText() const
{
    // Mnemonics, rich text, pictures and frames keep QLabel's own drawing.
    const QString t = text();
    if (t.isEmpty() || t.contains(QLatin1Char('&')) || frameWidth() != 0 || margin() != 0 || indent() > 0)
        return false;
    if (textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(t)))
        return false;
    return pixmap().isNull() && !movie();
}

QString TextLabel::pictureKey(double ratio) const
{
    const QPalette &pal = palette();
    return text() + QLatin1Char('\n') + font().key() + QLatin1Char('\n')
        + QString::number(pal.color(QPalette::Active, foregroundRole()).rgba(), 16) + QLatin1Char(',')
        + QString::number(pal.color(QPalette::Disabled, foregroundRole()).rgba(), 16) + QLatin1Char(',')
        + QString::number(int(alignment())) + QLatin1Char(',') + QString::number(wordWrap() ? 1 : 0)
        + QLatin1Char(',') + QString::number(isEnabled() ? 1 : 0) + QLatin1Char(',') + QString::number(width())
        + QLatin1Char('x') + QString::number(height()) + QLatin1Char('@') + QString::number(ratio, 'g', 4);
}

void TextLabel::paintEvent(QPaintEvent *event)
{
    if (!drawsPlainText()) {
        m_picture = QPixmap();
        m_pictureKey.clear();
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const double ratio = Images::paintRatio(painter);
    const QString key = pictureKey(ratio);
    if (key != m_pictureKey || m_picture.isNull()) {
        m_picture = QPixmap(size() * ratio);
        m_picture.setDevicePixelRatio(ratio);
        m_picture.fill(Qt::transparent);
        QPainter p(&m_picture);
        // As QLabel draws plain text: through the style, in the contents rectangle.
        QStyleOption option;
        option.initFrom(this);
        int flags = int(QStyle::visualAlignment(layoutDirection(), alignment())) | Qt::TextExpandTabs
            | Qt::TextHideMnemonic;
        if (wordWrap())
            flags |= Qt::TextWordWrap;
        style()->drawItemText(&p, contentsRect(), flags, option.palette, isEnabled(), text(), foregroundRole());
        p.end();
        m_pictureKey = key;
    }
    painter.drawPixmap(QPoint(0, 0), m_picture);
}
