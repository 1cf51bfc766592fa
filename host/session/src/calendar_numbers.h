// The calendar numbers of date and time values, as the batches
// (SdbSessionBatchCalendar) and the reads into columns give them; the days
// and seconds themselves come from the calendar (sdb/calendar.h).
#pragma once

#include <cstdint>

namespace sdb::host {

// The calendar number of the 8 bytes of a date or time (bytes NULL: a
// missing value), as SdbSessionBatchCalendar gives it: a date's proleptic
// Gregorian ordinal, 0 for a day that is not shown as a date; a time's
// second, -1 for none.
int32_t CalendarNumber(const uint8_t* bytes, bool date, int32_t julianBase);

}  // namespace sdb::host
