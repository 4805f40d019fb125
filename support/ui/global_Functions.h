#pragma once

#include <QColor>

// The part of global_Functions that needs the UI library (support/global_Functions.h: the rest).
namespace global_Functions {

// The application's main colour: blue on system 7.0 and later, white before.
QColor mainUIColor();

} // namespace global_Functions
