#include "platform/ui/AlertView.h"

#include <QLabel>
#include <QPushButton>
#include <QVariantAnimation>

AlertView::AlertView(const QString &title, const QString &message, const QString &cancelButtonTitle,
                     const QString &otherButtonTitle, QWidget *parent)
    : QWidget(parent)
{
    m_title = new QLabel(title, this);
    m_message = new QLabel(message, this);
    m_cancel = new QPushButton(cancelButtonTitle, this);
    if (!otherButtonTitle.isEmpty())
        m_other = new QPushButton(otherButtonTitle, this);
}
AlertView::~AlertView() = default;
void AlertView::setCompletion(std::function<void(int)> completion) { m_completion = std::move(completion); }
void AlertView::setColorStyle(ColorStyle style) { m_style = style; }
QString AlertView::title() const { return m_title->text(); }
QString AlertView::message() const { return m_message->text(); }
int AlertView::numberOfButtons() const { return m_other ? 2 : 1; }
QString AlertView::buttonTitleAtIndex(int index) const
{
    if (index == 0)
        return m_cancel->text();
    return index == 1 && m_other ? m_other->text() : QString();
}
void AlertView::show() { QWidget::show(); }
void AlertView::dismissWithClickedButtonIndex(int index, bool animated) { close(index, true, animated); }
void AlertView::dismiss(bool animated) { close(-1, false, animated); }
QList<AlertView *> AlertView::visibleAlerts() { return {}; }
void AlertView::paintEvent(QPaintEvent *) {}
void AlertView::mousePressEvent(QMouseEvent *) {}
bool AlertView::eventFilter(QObject *watched, QEvent *event) { return QWidget::eventFilter(watched, event); }
void AlertView::layoutCard() {}
void AlertView::applyStyle() {}
void AlertView::close(int index, bool report, bool)
{
    if (report && m_completion)
        m_completion(index);
    deleteLater();
}
