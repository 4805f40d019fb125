#pragma once

#include <QString>

// Formatting for the online page.
class OvUtile final
{
public:
    OvUtile() = delete;

    // Whole seconds (fraction cut off) as "H:MM:SS"; hours are neither padded nor limited.
    // A negative or non-finite span (a start time ahead of the clock) reads as 0:00:00.
    static QString getShowTime(double seconds);
};
