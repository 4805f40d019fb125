#pragma once

#include <QString>

// The seam through which core code reaches the screen: the soft tip and the progress HUDs live in
// the UI library, which installs its presenter at start-up. Tests install a recording double.
class PromptPresenter
{
public:
    virtual ~PromptPresenter() = default;

    virtual bool hasKeyWindow() const = 0;
    // Hides, without animation, every progress HUD on the key window.
    virtual void hideAllHUDsOnKeyWindow() = 0;
    virtual void showSoftTip(const QString &text) = 0;

    // Non-owning. With none set there is no key window and nothing is shown.
    static PromptPresenter *current();
    static void setCurrent(PromptPresenter *presenter);
};
