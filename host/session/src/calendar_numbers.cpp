/*
 * Turns a value's eight bytes into a day's ordinal or a second of the day, with 0 or -1 where
 * there is none.
 */
#include "calendar_numbers.h"

#include "sdb/calendar.h"
#include "sdb/host/session.h"

namespace sdb::host {

int32_t CalendarNumber(const uint8_t* bytes, bool date, int32_t julianBase) {
    if (date) {
        int64_t julian = 0;
        const bool shown = bytes != nullptr && sdb::calendar::CalendarDay(SdbValueDouble(bytes), julianBase, &julian);
        return shown ? static_cast<int32_t>(sdb::calendar::OrdinalOf(julian)) : 0;
    }
    int32_t second = -1;
    // Set again on failure, so nothing SecondOfDay may have stored gets out.
    if (bytes == nullptr || !sdb::calendar::SecondOfDay(SdbValueDouble(bytes), &second)) second = -1;
    return second;
}

}  // namespace sdb::host
