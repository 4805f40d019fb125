#pragma once

#include <QObject>
#include <QString>
#include <functional>

class AlertView;
class QWidget;

// Alerts whose button taps reach a completion, the status-bar loading note and the bottom prompt.
// An instance serves only as the delegate of one alert and lives until a button was tapped.
class UtilityWidget final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kStatusBarNoteTag = 888;
    static constexpr int kBottomPromptTag = 889;

    // What to run when a button of the alert is tapped; it learns the button's index.
    std::function<void(int)> completeBlock;

    // One button, "确定" (index 0).
    static AlertView *showAlertComplete(
        std::function<void(int)> completion, const QString &title, const QString &message);
    // "取消" (index 0) and a button titled buttonTiles (index 1).
    static AlertView *showAlertComplete(
        std::function<void(int)> completion, const QString &title, const QString &message, const QString &buttonTiles);
    // The alert's delegate operation.
    void alertView(AlertView *alertView, int clickedButtonAtIndex);

    static void showNetLoadingStatusBar(const QString &text);
    static void showNetLoadCompleteStatusBar(const QString &text);
    static void removeNetLoadingStatusBar();

    // Slides view in at the bottom of the first window and, after the delay in whole seconds,
    // out again; then removes it and calls complete.
    static void showPromptViewInBottom(QWidget *view, float delayRemove, std::function<void()> complete);
    // Slides out the prompt view tagged kBottomPromptTag, if there is one.
    static void removePromptViewInBottom();
    // How long a bottom prompt stays: the delay counted in whole seconds (the fraction dropped).
    static int promptRemoveDelayMs(float delayRemove);

    UtilityWidget() = default;
};
