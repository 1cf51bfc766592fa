#include "sdb/calendar.h"

#include <cmath>

namespace sdb::calendar {

bool CalendarDay(double days, int32_t julianBase, int64_t* julian) {
    if (!std::isfinite(days)) return false;
    const double whole = std::floor(days);
    if (whole < -1e10 || whole > 1e10) return false;
    const int64_t day = static_cast<int64_t>(julianBase) + static_cast<int64_t>(whole);
    if (day < kFirstShownJulianDay || day > kLastShownJulianDay) return false;
    *julian = day;
    return true;
}

bool SecondOfDay(double fraction, int32_t* second) {
    if (!std::isfinite(fraction)) return false;
    const double inDay = fraction - std::floor(fraction);
    long long seconds = std::llround(inDay * kSecondsPerDay);
    if (seconds >= kSecondsPerDay) seconds -= kSecondsPerDay;
    if (seconds < 0) seconds = 0;
    *second = static_cast<int32_t>(seconds);
    return true;
}

}  // namespace sdb::calendar
