#pragma once

#include <QByteArray>
#include <QSize>

#include "platform/core/AppConfig.h"

// How the app's one window meets the screen it runs on. The screens are laid out in fixed frames
// of their profile's size in points. On a phone (a phone shell, or a Wayland screen of a phone's
// size) or with --fullscreen the window takes the whole screen and the frame is scaled up
// uniformly until it fits (through Qt's own device-independent pixels, so text, pictures, input
// and the web views scale alike); the top screen's colour fills the rest. On a desktop the window
// keeps the profile's exact size.
class ScreenFit final
{
public:
    struct Screen {
        QSize size; // the whole screen, in Qt's device-independent pixels
        QByteArray platform; // "wayland", "xcb", "offscreen", ...
        bool phoneShell = false; // a phone shell runs every app fullscreen
    };
    struct Choice {
        AppConfig::DeviceProfile profile = AppConfig::DeviceProfile::Phone4Inch;
        bool fullScreen = false;
        double scale = 1.0; // points of the profile's frame to pixels of the screen, >= 1
    };

    // Screens whose shorter side is at least this many device-independent pixels get the tablet
    // layout under the "auto" profile (the common line between phone and tablet layouts).
    static constexpr int kTabletShortSide = 600;

    static Choice choose(const Screen &screen, AppConfig::DeviceProfile configured, bool fullScreenAsked);

    // Applies the choice for the primary screen to this process. Runs once the application object
    // exists and before the first window is made.
    static Choice apply(bool fullScreenAsked);
    // Applies a given choice (phone pictures on the offscreen platform), under the same conditions.
    static void applyChoice(const Choice &choice);

    // Whether the window takes the whole screen (decided by apply(); false in screen tests).
    static bool fillsScreen();

    // Phosh, Plasma Mobile and Sxmo, told by the variables their sessions set.
    static bool runsInPhoneShell();
};
