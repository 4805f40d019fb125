/*
 * Draws a navigation bar and places a centred title between two image buttons. The setters store a
 * value or hand it to a child widget, and paintEvent picks the fill from the stored colours, the
 * black flag and the system version. The title label paints itself so that it can add a shadow and
 * shorten long text. Button clicks leave as the bar's own signals.
 */
#include "platform/ui/NavigationBar.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "platform/core/DeviceInfo.h"
#include "platform/ui/Images.h"

namespace {

// The title label draws its own text shadow (the label of the older systems has one).
class TitleLabel final : public QLabel
{
public:
    using QLabel::QLabel;
    QColor shadowColor;
    QPointF shadowOffset;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        // A zero offset would put the shadow exactly behind the title, so it is skipped as well.
        // The shadow goes first because the title must cover it where they overlap.
        if (shadowColor.isValid() && shadowColor.alpha() > 0 && !shadowOffset.isNull()) {
            p.setPen(shadowColor);
            p.drawText(QRectF(rect()).translated(shadowOffset), int(alignment()), shown);
        }
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), int(alignment()), shown);
    }
};

// The button starts hidden; setButtonImage shows it once it is given an image name.
QPushButton *makeImageButton(QWidget *parent, const char *objectName)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(objectName));
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                                    "QPushButton:pressed { background: rgba(0,0,0,28); border-radius: 6px; }"));
    b->hide();
    return b;
}

void setButtonImage(QPushButton *b, const QString &imageName)
{
    // The property is where leftButtonImage finds the name, so it is written before the empty case
    // returns and a cleared button reads back as empty.
    b->setProperty("imageName", imageName);
    if (imageName.isEmpty()) {
        b->setIcon(QIcon());
        b->hide();
        return;
    }
    QSize s = Images::naturalSize(imageName);
    // Larger pictures shrink to fit 44 by 36 in proportion and smaller ones keep their size: 60 by
    // 60 becomes 36 by 36, 88 by 36 becomes 44 by 18. An empty size becomes 28 by 28.
    if (s.isEmpty() || s.height() > 36 || s.width() > 44)
        s = s.isEmpty() ? QSize(28, 28) : s.scaled(QSize(44, 36), Qt::KeepAspectRatio);
    b->setIcon(Images::icon(imageName));
    b->setIconSize(s);
    b->show();
}

} // namespace

NavigationBar::NavigationBar(QWidget *parent)
    : QWidget(parent)
    , m_title(new TitleLabel(this))
    , m_left(makeImageButton(this, "navbarLeftButton"))
    , m_right(makeImageButton(this, "navbarRightButton"))
{
    m_title->setObjectName(QStringLiteral("navbarTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(16);
    m_title->setFont(f);
    setTitleColor(QColor(20, 20, 20));
    connect(m_left, &QPushButton::clicked, this, &NavigationBar::leftButtonClicked);
    connect(m_right, &QPushButton::clicked, this, &NavigationBar::rightButtonClicked);
}

void NavigationBar::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString NavigationBar::title() const
{
    return m_title->text();
}

void NavigationBar::setTitleFont(const QFont &font)
{
    m_title->setFont(font);
}

void NavigationBar::setTitleColor(const QColor &color)
{
    QPalette p = m_title->palette();
    p.setColor(QPalette::WindowText, color);
    m_title->setPalette(p);
    m_title->update();
}

QColor NavigationBar::titleColor() const
{
    return m_title->palette().color(QPalette::WindowText);
}

void NavigationBar::setTitleShadowColor(const QColor &color)
{
    m_titleShadow = color;
    // The cast holds because the constructor makes m_title a TitleLabel; another label class there
    // would break it. The bar's own copy serves the getter.
    static_cast<TitleLabel *>(m_title)->shadowColor = color;
    m_title->update();
}

void NavigationBar::setTitleShadowOffset(const QPointF &offset)
{
    m_titleShadowOffset = offset;
    static_cast<TitleLabel *>(m_title)->shadowOffset = offset;
    m_title->update();
}

void NavigationBar::setTintColor(const QColor &color)
{
    m_tint = color;
    update();
}

void NavigationBar::setBarTintColor(const QColor &color)
{
    m_barTint = color;
    update();
}

void NavigationBar::setBlackStyle(bool black)
{
    m_black = black;
    update();
}

void NavigationBar::setShadowHidden(bool hidden)
{
    m_shadowHidden = hidden;
    update();
}

void NavigationBar::setLeftButtonImage(const QString &imageName)
{
    setButtonImage(m_left, imageName);
}

QString NavigationBar::leftButtonImage() const
{
    return m_left->property("imageName").toString();
}

void NavigationBar::setRightButtonImage(const QString &imageName)
{
    setButtonImage(m_right, imageName);
}

void NavigationBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Systems before 7 draw the classic blue-grey bar, which the tint colour recolours; from 7
    // on the tint colours only the bar's controls and the bar keeps its own (light) colour.
    const bool classic = DeviceInfo::systemVersionNumber() < 7.0;
    // The black style wins over both tints. Otherwise a system below 7 uses m_tint or, when that
    // is invalid, the blue-grey, and a later one uses m_barTint.
    QColor fill = m_barTint;
    if (m_black)
        fill = QColor(24, 24, 26);
    else if (classic)
        fill = m_tint.isValid() ? m_tint : QColor(110, 133, 162);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0.0, classic ? fill.lighter(125) : fill.lighter(102));
    g.setColorAt(1.0, fill);
    p.fillRect(rect(), g);
    if (!m_shadowHidden) {
        p.setPen(QColor(0, 0, 0, 46));
        p.drawLine(0, height() - 1, width(), height() - 1);
        p.setPen(QColor(0, 0, 0, 14));
        p.drawLine(0, height() - 2, width(), height() - 2);
    }
}

void NavigationBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // From a height of 64 the top 20 stay free for the status bar: at 64 the buttons start at y
    // 22, at 44 they start at y 2. The title leaves 60 on both sides, which clears the buttons and
    // keeps it centred when one is hidden.
    const int top = height() >= 64 ? 20 : 0;
    const int barH = height() - top;
    m_title->setGeometry(60, top, width() - 120, barH);
    m_left->setGeometry(6, top + (barH - 40) / 2, 48, 40);
    m_right->setGeometry(width() - 54, top + (barH - 40) / 2, 48, 40);
}
