/*
 * Shows one fixed notice in a label that viewDidLoad() creates and layoutHint() places, at first
 * and again on each resize.
 */
#include "app/ui/MenuRightView.h"

#include <QLabel>

#include "platform/core/DeviceInfo.h"

MenuRightView::MenuRightView(QWidget *parent)
    : ViewController(parent)
{ }

MenuRightView::~MenuRightView() = default;

void MenuRightView::viewDidLoad()
{
    ViewController::viewDidLoad();
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("Hint"));
    m_hint->setAttribute(Qt::WA_TranslucentBackground);
    m_hint->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    QFont font = m_hint->font();
    font.setBold(true);
    font.setPixelSize(DeviceInfo::isTablet() ? 26 : 18);
    m_hint->setFont(font);
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_hint->setText(QStringLiteral("呀，被你发现了，\n这里的功能可能会\n在下个版本中出现哦，\n敬请期待..."));
    layoutHint();
}

void MenuRightView::resizeEvent(QResizeEvent *event)
{
    ViewController::resizeEvent(event);
    layoutHint();
}

void MenuRightView::layoutHint()
{
    // A resize can arrive before viewDidLoad() has made the label.
    if (!m_hint)
        return;
    const int x = DeviceInfo::isTablet() ? 300 : 100;
    // The 270-pixel label is centred vertically: a height of 670 gives a top of 200, and a height
    // below 270 gives a negative one.
    m_hint->setGeometry(x, (height() - 270) / 2, width(), 270);
}
