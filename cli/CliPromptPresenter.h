#pragma once

#include "platform/core/PromptPresenter.h"

#include <functional>

// The soft tips of the core (no network, ...) reach the terminal as messages: the command line
// counts as a key window, so the checks that stop a request and say why behave as on screen.
class CliPromptPresenter final : public PromptPresenter
{
public:
    explicit CliPromptPresenter(std::function<void(const QString &)> show)
        : m_show(std::move(show))
    { }

    bool hasKeyWindow() const override { return true; }
    void hideAllHUDsOnKeyWindow() override { }
    void showSoftTip(const QString &text) override
    {
        if (m_show)
            m_show(text);
    }

private:
    std::function<void(const QString &)> m_show;
};
