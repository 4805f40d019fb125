#pragma once

#include "platform/core/PromptPresenter.h"

// The prompt presenter of the UI library: soft tips and HUDs on the key window, nothing while there
// is none. The bootstrap installs it for the whole process.
class UiPromptPresenter final : public PromptPresenter
{
public:
    bool hasKeyWindow() const override;
    void hideAllHUDsOnKeyWindow() override;
    void showSoftTip(const QString &text) override;

    static UiPromptPresenter *instance();
    // Puts it in place unless another presenter (a test's) is.
    static void install();
};
