// The calendar of dates and times: proleptic Gregorian days as Julian day
// numbers, the unit of the layout's date base (sdb::format::kDateBase), and
// the second of a day.  A date value is a count of days since that base, a
// time value the fraction of a day.
#pragma once

#include <cstdint>

#include "sdb/file_format.h"

namespace sdb::calendar {

struct CivilDate {
    int32_t year;
    int32_t month;  // 1 to 12
    int32_t day;    // 1 to 31
};

constexpr bool IsLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int32_t DaysInMonth(int64_t year, int32_t month) {
    constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Julian day number 2440588 is 1970-01-01.
inline constexpr int64_t kJulianDayOf1970 = 2440588;

// The Julian day number of a Gregorian date (month 1 to 12, day 1 to 31).
constexpr int64_t JulianDayOf(int64_t year, int32_t month, int32_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468 + kJulianDayOf1970;
}

// The Gregorian date of a Julian day number.
constexpr CivilDate CivilDateOf(int64_t julianDay) {
    const int64_t z = julianDay - kJulianDayOf1970 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int32_t day = static_cast<int32_t>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int32_t month = static_cast<int32_t>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int32_t>(year), month, day};
}

// 1 for 1 January.
constexpr int32_t DayOfYear(const CivilDate& date) {
    return static_cast<int32_t>(JulianDayOf(date.year, date.month, date.day) - JulianDayOf(date.year, 1, 1) + 1);
}

// 0 for Sunday to 6 for Saturday.
constexpr int32_t Weekday(int64_t julianDay) {
    const int64_t w = (julianDay + 1) % 7;
    return static_cast<int32_t>(w < 0 ? w + 7 : w);
}

// A Julian day minus this is the proleptic Gregorian ordinal, 0001-01-01 being
// day 1 (as Python's date.toordinal counts).
inline constexpr int64_t kJulianDayBeforeOrdinalOne = JulianDayOf(1, 1, 1) - 1;

constexpr int64_t OrdinalOf(int64_t julianDay) {
    return julianDay - kJulianDayBeforeOrdinalOne;
}

// The days that are shown as dates: the years 1 to 9999.
inline constexpr int64_t kFirstShownJulianDay = JulianDayOf(1, 1, 1);
inline constexpr int64_t kLastShownJulianDay = JulianDayOf(9999, 12, 31);

inline constexpr int32_t kSecondsPerDay = 86400;

static_assert(JulianDayOf(1899, 12, 31) == format::kDateBase, "the date base is 1899-12-31");
static_assert(CivilDateOf(format::kDateBase).year == 1899 && CivilDateOf(format::kDateBase).day == 31);
static_assert(Weekday(kJulianDayOf1970) == 4, "1970-01-01 was a Thursday");

// The Julian day number of the day julianBase + floor(days); false when days
// is not finite or the day lies outside the years 1 to 9999.
bool CalendarDay(double days, int32_t julianBase, int64_t* julian);

// The second of the day (0 to 86399) of the fraction of a day, rounded down
// to its second: 23:59:59.5 is 23:59:59, never midnight of the next day.
// False for a value outside a day, [0, 1), and one that is not finite: no
// clock shows them.
bool SecondOfDay(double fraction, int32_t* second);

}  // namespace sdb::calendar
