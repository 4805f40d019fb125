#pragma once

#include "platform/core/PromptPresenter.h"

// The prompt presenter of the UI library: soft tips and HUDs on the key window. AppWindow installs
// it when the first window is made and removes it when the last one goes.
class UiPromptPresenter final : public PromptPresenter
{
public:
    bool hasKeyWindow() const override;
    void hideAllHUDsOnKeyWindow() override;
    void showSoftTip(const QString &text) override;

    static UiPromptPresenter *instance();
    static void install();
    static void uninstall();
};
