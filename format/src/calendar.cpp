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
    if (!(fraction >= 0.0 && fraction < 1.0)) return false;  // a NaN fails too
    // The largest second s whose fraction s / 86400, as a writer stores it,
    // does not pass the value: the second the time lies in, never the next.
    constexpr double kPerDay = kSecondsPerDay;
    auto s = static_cast<int32_t>(fraction * kPerDay);  // truncated: the value is not negative
    if (s >= kSecondsPerDay) s = kSecondsPerDay - 1;
    if (s > 0 && s / kPerDay > fraction) --s;
    if (s + 1 < kSecondsPerDay && (s + 1) / kPerDay <= fraction) ++s;
    *second = s;
    return true;
}

}  // namespace sdb::calendar
