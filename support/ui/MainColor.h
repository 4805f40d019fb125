#pragma once

#include <QColor>

namespace global_Functions {

// The application's main colour: blue on system 7.0 and later, white before.
QColor mainUIColor();

} // namespace global_Functions
