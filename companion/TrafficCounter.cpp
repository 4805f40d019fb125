#include "companion/TrafficCounter.h"

#include <limits>

namespace {

// The companion reports signed counts; a negative one would wrap the unsigned counters.
quint64 countOf(qint64 octs)
{
    return octs < 0 ? 0 : quint64(octs);
}

} // namespace

quint64 TrafficCounter::saturatingAdd(quint64 a, quint64 b)
{
    // Comparing b with the room left above a avoids the overflow itself: with a 10 below the
    // maximum, b = 11 gives the maximum.
    return b > std::numeric_limits<quint64>::max() - a ? std::numeric_limits<quint64>::max() : a + b;
}

void TrafficCounter::startConnection()
{
    m_linkTimes = 0;
    m_upOcts = 0;
    m_downOcts = 0;
}

void TrafficCounter::addAnswer(qint64 upOcts, qint64 downOcts)
{
    const quint64 up = countOf(upOcts);
    const quint64 down = countOf(downOcts);
    countSecond();
    m_upOcts = saturatingAdd(m_upOcts, up);
    m_downOcts = saturatingAdd(m_downOcts, down);
    m_totalOcts = saturatingAdd(saturatingAdd(m_totalOcts, up), down);
    m_unsavedOcts = saturatingAdd(saturatingAdd(m_unsavedOcts, up), down);
}

void TrafficCounter::addMissedPoll()
{
    countSecond();
}

void TrafficCounter::countSecond()
{
    if (m_linkTimes < std::numeric_limits<qint32>::max())
        ++m_linkTimes;
}

void TrafficCounter::setStoredTotal(quint64 stored)
{
    // Replaces the total, so repeated reads don't add up: 1000 stored with 200 unsaved gives 1200
    // each time.
    m_totalOcts = saturatingAdd(stored, m_unsavedOcts);
}

void TrafficCounter::markStored(quint64 total)
{
    m_totalOcts = total;
    m_unsavedOcts = 0;
}

QString TrafficCounter::FormatTimeStr(qint32 seconds)
{
    // Hours are not wrapped into days: 3725 gives 01:02:05, 360000 gives 100:00:00.
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

QString TrafficCounter::FormatOctsStr(quint64 v)
{
    // Units are chosen before rounding, so 1048575 prints as 1024.00 KB.
    if (v >= (quint64(1) << 30))
        return QString::asprintf("%.2f GB", double(v) / double(quint64(1) << 30));
    if (v >= (quint64(1) << 20))
        return QString::asprintf("%.2f MB", double(v) / double(quint64(1) << 20));
    if (v >= 1024)
        return QString::asprintf("%0.2f KB", double(v) / 1024.0);
    return QString::asprintf("%llu B", static_cast<unsigned long long>(v));
}
