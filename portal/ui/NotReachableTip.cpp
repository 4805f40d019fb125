#include "portal/ui/NotReachableTip.h"

#include "platform/core/PromptPresenter.h"
#include "portal/OvBasicAction.h"

void showNotReachableTip()
{
    PromptPresenter *presenter = PromptPresenter::current();
    if (!presenter)
        return;
    presenter->hideAllHUDsOnKeyWindow();
    presenter->showSoftTip(QString::fromUtf8(OvBasicAction::kNoNetworkTip));
}
