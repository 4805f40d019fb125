/*
 * Picks the main colour from the system version on each call, keeping nothing between calls.
 */
#include "support/ui/global_Functions.h"

#include "platform/core/DeviceInfo.h"

namespace global_Functions {

QColor mainUIColor()
{
    if (DeviceInfo::systemVersionNumber() >= 7.0)
        return QColor::fromRgbF(0.08f, 0.49f, 0.82f, 1.0f);
    return QColor(Qt::white);
}

} // namespace global_Functions
