// A file of values that are hard to carry into SQL text, and what each
// database must hold of it once the text is loaded: quotes, backslashes,
// line ends, Ctrl-Z, characters beyond ASCII, empty and missing values, -0,
// the largest and smallest doubles, a NaN, infinities, the first and last
// days shown and days beyond them, times.  Names with quotes and backticks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdb/writer.h"

namespace sdb::testing {

// cp1252 texts; fields: a"b (text 40), it`s (long text 300), price
// (number), born (date), at (time).
writer::DatabaseBuilder HardValues();

// A value as a database gives it back: nothing for NULL; a text (UTF-8), a
// date yyyy-mm-dd or a time hh:mm:ss as text; a number as a double.
struct HeldValue {
    std::optional<std::string> text;
    std::optional<double> number;
    bool null() const { return !text && !number; }
};

enum class HeldBy { kPostgres, kMysql };

// Every record of HardValues, in order: the five values the database holds.
std::vector<std::vector<HeldValue>> HardValuesHeld(HeldBy database);

// The warnings sdbdump gives for it (the NULLs of the values the database
// does not hold), each a part of a line of stderr.
std::vector<std::string> HardValuesWarnings(HeldBy database);

// Whether two doubles are the same to the bit.
bool SameBits(double a, double b);

}  // namespace sdb::testing
