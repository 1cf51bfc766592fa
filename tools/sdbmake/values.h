// The cell texts of 8-byte fields: numbers, dates and times, each turned into
// the double the database stores.
#pragma once

#include <string>
#include <string_view>

namespace sdb::tools::make {

// A decimal floating point number as the C locale writes one: an optional
// sign, digits with at most one decimal point (at least one digit), and an
// optional exponent (e or E, an optional sign, digits). Nothing else: no
// spaces, no hex, no inf or nan, no value beyond the range of a double
// (including one so small it would be lost).
bool ParseNumber(std::string_view text, double* value, std::string* error);

// yyyy-mm-dd, a day of the Gregorian calendar in the years 0001 to 9999, as
// the day number counted from 1899-12-31 (day 0; 1900-01-01 is day 1).
bool ParseDate(std::string_view text, double* value, std::string* error);

// hh:mm:ss from 00:00:00 to 23:59:59, as the fraction of the day (seconds
// since midnight / 86400).
bool ParseTime(std::string_view text, double* value, std::string* error);

// The texts sdbdump writes for values that no decimal number, date or time
// shows, read back as the same double:
//
// nan, inf and -inf (as sdbdump writes a number that is not finite), for a
// number field; false for any other text.
bool ParseNonFinite(std::string_view text, double* value);

// 16 hex digits, the 8 bytes of the value in file order (as sdbdump writes a
// date or time that no calendar shows), for a date or time field; false for
// any other text.
bool ParseValueBytes(std::string_view text, double* value);

}  // namespace sdb::tools::make
