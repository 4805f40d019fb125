#include "portal/OvUtile.h"

#include <cmath>
#include <limits>

QString OvUtile::getShowTime(double seconds)
{
    // Converting NaN or an out-of-range double to an integer is undefined, so clamp first.
    qint64 s = 0;
    if (std::isfinite(seconds) && seconds > 0) {
        constexpr double kMax = 9.0e18; // below INT64_MAX, still far beyond any real session
        s = static_cast<qint64>(std::trunc(std::min(seconds, kMax)));
    }
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
        static_cast<long long>((s % 3600) / 60), static_cast<long long>(s % 60));
}
