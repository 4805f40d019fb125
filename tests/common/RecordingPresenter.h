#pragma once

#include <QString>
#include <QStringList>

#include "platform/core/PromptPresenter.h"

// Records the soft tips shown and counts the HUD hides; whether there is a key window is the
// test's to say (there is one by default). Install it with PromptPresenter::setCurrent.
class RecordingPresenter final : public PromptPresenter
{
public:
    bool keyWindow = true;
    QStringList tips;
    int hides = 0;
    bool hasKeyWindow() const override { return keyWindow; }
    void hideAllHUDsOnKeyWindow() override { ++hides; }
    void showSoftTip(const QString &text) override { tips.append(text); }
};
