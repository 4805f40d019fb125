#include "platform/ui/ProgressHUD.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include "platform/ui/AppWindow.h"

ProgressHUD::ProgressHUD(QWidget *view)
    : QWidget(view)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}
ProgressHUD::~ProgressHUD() = default;
ProgressHUD *ProgressHUD::showHUDAddedTo(QWidget *view, bool animated)
{
    auto *hud = new ProgressHUD(view);
    hud->show(animated);
    return hud;
}
bool ProgressHUD::hideHUDForView(QWidget *view, bool animated)
{
    const auto all = allHUDsForView(view);
    if (all.isEmpty())
        return false;
    all.last()->setRemoveFromSuperViewOnHide(true);
    all.last()->hide(animated);
    return true;
}
int ProgressHUD::hideAllHUDsForView(QWidget *view, bool animated)
{
    const auto all = allHUDsForView(view);
    for (ProgressHUD *hud : all) {
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hide(animated);
    }
    return int(all.size());
}
QList<ProgressHUD *> ProgressHUD::allHUDsForView(QWidget *view)
{
    return view ? view->findChildren<ProgressHUD *>(QString(), Qt::FindDirectChildrenOnly) : QList<ProgressHUD *>();
}
void ProgressHUD::showSoftTip(const QString &) {}
void ProgressHUD::setMode(Mode mode) { m_mode = mode; }
void ProgressHUD::setLabelText(const QString &text) { setProperty("_label", text); }
QString ProgressHUD::labelText() const { return property("_label").toString(); }
void ProgressHUD::setDetailsLabelText(const QString &) {}
QString ProgressHUD::detailsLabelText() const { return {}; }
void ProgressHUD::show(bool) { m_showing = true; QWidget::show(); }
void ProgressHUD::hide(bool) { finishHide(); }
void ProgressHUD::hide(bool animated, double) { hide(animated); }
void ProgressHUD::paintEvent(QPaintEvent *) {}
bool ProgressHUD::eventFilter(QObject *watched, QEvent *event) { return QWidget::eventFilter(watched, event); }
void ProgressHUD::layoutBox() {}
void ProgressHUD::finishHide()
{
    m_showing = false;
    QWidget::hide();
    emit hudWasHidden();
    if (m_removeOnHide) {
        setParent(nullptr);
        deleteLater();
    }
}
QRect ProgressHUD::boxRect() const { return rect(); }
