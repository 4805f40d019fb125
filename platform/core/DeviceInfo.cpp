/*
 * Answers questions about the device from AppConfig, asking it on each call and keeping no copy
 * here. The idiom, the size in points and the size in pixels all come from one device profile, so
 * they agree with each other.
 */
#include "platform/core/DeviceInfo.h"

#include <QSysInfo>

#include "platform/core/AppConfig.h"

namespace DeviceInfo {

Idiom userInterfaceIdiom()
{
    return AppConfig::instance().deviceProfile() == AppConfig::DeviceProfile::Tablet ? Idiom::Pad : Idiom::Phone;
}

bool isTablet()
{
    return userInterfaceIdiom() == Idiom::Pad;
}

QSize mainScreenBounds()
{
    switch (AppConfig::instance().deviceProfile()) {
    case AppConfig::DeviceProfile::Tablet:
        return {768, 1024};
    case AppConfig::DeviceProfile::ShortPhone:
        return {320, 480};
    case AppConfig::DeviceProfile::Phone4Inch:
        // Shares the return after the switch, which also serves a profile value outside these
        // cases.
        break;
    }
    return {320, 568};
}

QSize currentScreenMode()
{
    return mainScreenBounds() * 2;
}

bool isFourInchPhone()
{
    return !isTablet() && currentScreenMode() == QSize(640, 1136);
}

QString systemVersion()
{
    return AppConfig::instance().systemVersion();
}

double systemVersionNumber()
{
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
