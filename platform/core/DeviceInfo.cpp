/*
 * Answers questions about the device from a single profile: the configured one, or the
 * automatically chosen one when the setting is Auto. Idiom, screen size and the tablet and 4-inch
 * tests are worked out from it on each call, so a change of profile shows at once.
 */
#include "platform/core/DeviceInfo.h"

#include <QSysInfo>

#include "platform/core/AppConfig.h"

namespace {
// Never holds Auto: setAutoProfile swaps that for Phone4Inch, so profile() always answers a
// concrete device.
AppConfig::DeviceProfile s_autoProfile = AppConfig::DeviceProfile::Phone4Inch;
}

namespace DeviceInfo {

AppConfig::DeviceProfile profile()
{
    const AppConfig::DeviceProfile configured = AppConfig::instance().deviceProfile();
    return configured == AppConfig::DeviceProfile::Auto ? s_autoProfile : configured;
}

void setAutoProfile(AppConfig::DeviceProfile chosen)
{
    s_autoProfile = chosen == AppConfig::DeviceProfile::Auto ? AppConfig::DeviceProfile::Phone4Inch : chosen;
}

QSize boundsOf(AppConfig::DeviceProfile profile)
{
    switch (profile) {
    case AppConfig::DeviceProfile::Tablet:
        return { 768, 1024 };
    case AppConfig::DeviceProfile::ShortPhone:
        return { 320, 480 };
    case AppConfig::DeviceProfile::Auto:
    case AppConfig::DeviceProfile::Phone4Inch:
        break;
    }
    return { 320, 568 };
}

Idiom userInterfaceIdiom()
{
    return profile() == AppConfig::DeviceProfile::Tablet ? Idiom::Pad : Idiom::Phone;
}

bool isTablet()
{
    return userInterfaceIdiom() == Idiom::Pad;
}

QSize mainScreenBounds()
{
    return boundsOf(profile());
}

QSize currentScreenMode()
{
    return mainScreenBounds() * 2;
}

bool isFourInchPhone()
{
    // Only the 320x568 profile doubles to 640x1136.
    return !isTablet() && currentScreenMode() == QSize(640, 1136);
}

QString systemVersion()
{
    return AppConfig::instance().systemVersion();
}

double systemVersionNumber()
{
    // Text that is not one plain number, such as "7.1.2", gives 0.
    return systemVersion().toDouble();
}

QString deviceName()
{
    const QString configured = AppConfig::instance().deviceName();
    return configured.isEmpty() ? QSysInfo::machineHostName() : configured;
}

QString bundleVersion()
{
    return AppConfig::instance().bundleVersion();
}

QString bundleIdentifier()
{
    return AppConfig::instance().bundleIdentifier();
}

} // namespace DeviceInfo
