#include "platform/ui/NavigationBar.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

NavigationBar::NavigationBar(QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_left(new QPushButton(this))
{
    m_title->setAlignment(Qt::AlignCenter);
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(16);
    m_title->setFont(f);
    m_left->setObjectName(QStringLiteral("navbarLeftButton"));
    m_left->setFlat(true);
    m_left->setFocusPolicy(Qt::NoFocus);
    m_left->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    m_left->hide();
    connect(m_left, &QPushButton::clicked, this, &NavigationBar::leftButtonClicked);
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

void NavigationBar::setLeftButtonImage(const QString &imageName)
{
    if (imageName.isEmpty()) {
        m_left->hide();
        return;
    }
    m_left->setIcon(QIcon(QStringLiteral(":/images/%1.svg").arg(imageName)));
    m_left->setProperty("imageName", imageName);
    m_left->setIconSize(QSize(28, 28));
    m_left->show();
}

void NavigationBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_barTint);
    p.setPen(QColor(0, 0, 0, 40));
    p.drawLine(0, height() - 1, width(), height() - 1);
}

void NavigationBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_title->setGeometry(60, 20, width() - 120, 44);
    m_left->setGeometry(8, 24, 36, 36);
}

QColor NavigationBar::titleColor() const
{
    return m_title->palette().color(QPalette::WindowText);
}
void NavigationBar::setTitleShadowColor(const QColor &color) { m_titleShadow = color; }
void NavigationBar::setTitleShadowOffset(const QPointF &offset) { m_titleShadowOffset = offset; }
void NavigationBar::setBlackStyle(bool black) { m_black = black; update(); }
void NavigationBar::setShadowHidden(bool hidden) { m_shadowHidden = hidden; update(); }
QString NavigationBar::leftButtonImage() const { return m_left->isHidden() ? QString() : m_left->property("imageName").toString(); }
void NavigationBar::setRightButtonImage(const QString &) {}
