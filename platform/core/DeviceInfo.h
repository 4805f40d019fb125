#pragma once

#include <QSize>
#include <QString>

#include "platform/core/AppConfig.h"

// Facts about the device the app runs on. They come from the device profile setting (short phone,
// 4-inch phone or tablet) so every phone and tablet layout can be shown and tested; the "auto"
// profile takes the one the window layer chose from the screen (the 4-inch phone until then).
namespace DeviceInfo {

// The profile in use: the configured one, or for "auto" the one chosen from the screen.
AppConfig::DeviceProfile profile();
void setAutoProfile(AppConfig::DeviceProfile chosen);
// A profile's screen in points.
QSize boundsOf(AppConfig::DeviceProfile profile);

enum class Idiom { Unspecified = -1, Phone = 0, Pad = 1 };

Idiom userInterfaceIdiom();
bool isTablet(); // the tablet idiom
QSize mainScreenBounds(); // points: 320x480, 320x568 or 768x1024
QSize currentScreenMode(); // pixels: 640x960, 640x1136 or 1536x2048
bool isFourInchPhone(); // a phone whose screen mode is exactly 640x1136
QString systemVersion(); // "7.0" unless the setting says otherwise
double systemVersionNumber(); // the version text read as a number
QString deviceName(); // the user-visible device name
QString bundleVersion(); // the application's version text
QString bundleIdentifier();

} // namespace DeviceInfo
