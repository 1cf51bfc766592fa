// Days and times of 8-byte values, shared by the text formats and the
// batches of calendar numbers.
#pragma once

#include <cstdint>

namespace sdb::host {

// Julian day number of 0001-01-01 less one: a Julian day minus this is the
// proleptic Gregorian ordinal (0001-01-01 is day 1).
constexpr int64_t kJulianDayBeforeOrdinalOne = 1721425;

// The Julian day number of the day julianBase + floor(days); false when days
// is not finite or the day lies outside the years 1 to 9999.
bool CalendarDay(double days, int32_t julianBase, int64_t* julian);

// The second of the day (0 to 86399) of the fraction of a day, the whole days
// dropped, rounded to the nearest second; a time that rounds to midnight at
// the day's end is second 0.  False when fraction is not finite.
bool SecondOfDay(double fraction, int32_t* second);

// The calendar number of the 8 bytes of a date or time (bytes NULL: a
// missing value), as SdbSessionBatchCalendar gives it: a date's ordinal, 0
// for a day CalendarDay cannot give; a time's second, -1 for none.
int32_t CalendarNumber(const uint8_t* bytes, bool date, int32_t julianBase);

}  // namespace sdb::host
