/*
 * Forwards prompts to ProgressHUD, looking the key window up afresh wherever one is needed, so no
 * window pointer is kept between calls.
 */
#include "platform/ui/UiPromptPresenter.h"

#include "platform/ui/AppWindow.h"
#include "platform/ui/ProgressHUD.h"

bool UiPromptPresenter::hasKeyWindow() const
{
    return AppWindow::keyWindow() != nullptr;
}

void UiPromptPresenter::hideAllHUDsOnKeyWindow()
{
    if (AppWindow *w = AppWindow::keyWindow())
        ProgressHUD::hideAllHUDsForView(w, false);
}

void UiPromptPresenter::showSoftTip(const QString &text)
{
    ProgressHUD::showSoftTip(text);
}

UiPromptPresenter *UiPromptPresenter::instance()
{
    // Lives until the process exits, so the raw pointer that install() registers stays valid while
    // the program runs.
    static UiPromptPresenter presenter;
    return &presenter;
}

void UiPromptPresenter::install()
{
    // A presenter a test put in place stays.
    if (!PromptPresenter::current())
        PromptPresenter::setCurrent(instance());
}
