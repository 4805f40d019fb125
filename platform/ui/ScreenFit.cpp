#include "platform/ui/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtGui/private/qhighdpiscaling_p.h>
#include <algorithm>

#include "platform/core/DeviceInfo.h"

namespace {
bool s_fillsScreen = false;
} // namespace

ScreenFit::Choice ScreenFit::choose(const Screen &screen, AppConfig::DeviceProfile configured, bool fullScreenAsked)
{
    Choice choice;
    const int shortSide = std::min(screen.size.width(), screen.size.height());
    choice.profile = configured;
    if (configured == AppConfig::DeviceProfile::Auto)
        choice.profile
            = shortSide >= kTabletShortSide ? AppConfig::DeviceProfile::Tablet : AppConfig::DeviceProfile::Phone4Inch;
    // The test platforms have no screen of their own to fill: there the frame keeps its size.
    const bool virtualScreen = screen.platform == "offscreen" || screen.platform == "minimal";
    if (virtualScreen || screen.size.isEmpty())
        return choice;
    // A phone-sized Wayland screen is a phone's (its shells run every app fullscreen); a small X11
    // screen is more likely a virtual one on a desktop, and there a phone says so by its shell.
    choice.fullScreen = fullScreenAsked || screen.phoneShell
        || (screen.platform.startsWith("wayland") && shortSide < kTabletShortSide);

    // A window on a desktop keeps the profile's exact size.
    if (!choice.fullScreen)
        return choice;
    const QSize frame = DeviceInfo::boundsOf(choice.profile);
    const double fit
        = std::min(double(screen.size.width()) / frame.width(), double(screen.size.height()) / frame.height());
    // Qt 6.4's widgets draw wrongly below a scale factor of 1 (children are clipped to their
    // scaled frames but painted unscaled), so a frame larger than the screen is not shrunk: the
    // window still takes the screen, and the frame is cut at its bottom and right.
    choice.scale = std::max(fit, 1.0);
    return choice;
}

ScreenFit::Choice ScreenFit::apply(bool fullScreenAsked)
{
    QScreen *primary = QGuiApplication::primaryScreen();
    Screen screen;
    if (primary)
        screen.size = primary->size();
    screen.platform = QGuiApplication::platformName().toLatin1();
    screen.phoneShell = runsInPhoneShell();
    const Choice choice = choose(screen, AppConfig::instance().deviceProfile(), fullScreenAsked);
    applyChoice(choice);
    return choice;
}

void ScreenFit::applyChoice(const Choice &choice)
{
    DeviceInfo::setAutoProfile(choice.profile);
    s_fillsScreen = choice.fullScreen;
    // Qt has no public way to set its scale factor once the application object exists, and the
    // factor depends on the screen, which is known only then. This is the call behind
    // QT_SCALE_FACTOR; it multiplies with a factor the user set there and with the compositor's
    // own output scale. Checked against Qt 6.4 (Debian 12); it goes, with Qt6::GuiPrivate, once the
    // screens lay out their frames from the window's size instead of the profile's fixed points.
    if (!qFuzzyCompare(choice.scale, 1.0))
        QHighDpiScaling::setGlobalFactor(QHighDpiScaling::factor(static_cast<QScreen *>(nullptr)) * choice.scale);
}

bool ScreenFit::fillsScreen()
{
    return s_fillsScreen;
}

bool ScreenFit::runsInPhoneShell()
{
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP").toLower();
    return desktop.split(':').contains("phosh") || qgetenv("PLASMA_PLATFORM").startsWith("phone")
        || qEnvironmentVariableIsSet("SXMO_WM");
}
