#include "support/ui/UtilityWidget.h"

#include "platform/ui/AlertView.h"

AlertView *UtilityWidget::showAlertComplete(std::function<void(int)> completion, const QString &title,
                                            const QString &message)
{
    auto *alert = new AlertView(title, message, QStringLiteral("确定"));
    alert->setCompletion(std::move(completion));
    alert->show();
    return alert;
}
AlertView *UtilityWidget::showAlertComplete(std::function<void(int)> completion, const QString &title,
                                            const QString &message, const QString &buttonTiles)
{
    auto *alert = new AlertView(title, message, QStringLiteral("取消"), buttonTiles);
    alert->setCompletion(std::move(completion));
    alert->show();
    return alert;
}
void UtilityWidget::alertView(AlertView *, int clickedButtonAtIndex)
{
    if (completeBlock)
        completeBlock(clickedButtonAtIndex);
}
void UtilityWidget::showNetLoadingStatusBar(const QString &) {}
void UtilityWidget::showNetLoadCompleteStatusBar(const QString &) {}
void UtilityWidget::removeNetLoadingStatusBar() {}
void UtilityWidget::showPromptViewInBottom(QWidget *, float, std::function<void()>) {}
void UtilityWidget::removePromptViewInBottom() {}
