// Database files the sdbdump tests and the golden traces are made from, built
// with the writer at test time, and how sdbdump shows an 8-byte value in hex.
#pragma once

#include <filesystem>
#include <string>

#include "sdb/writer.h"

namespace sdb::testing {

// Packed layout; six fields: NAME (text, 12), NOTE (code 7: never a value),
// PRICE (number, 8), QTY (number, code 4), BORN (date), AT (time); three
// records with a cp437 byte 0x82, a tilde, a comma, quotes, a line break,
// missing values under both flags.
writer::DatabaseBuilder People();
// The warning every read of People() at `file` gives, and its exit status
// 5: its NOTE field's type code is none of the field types.
std::string PeopleWarning(const std::string& file);

// Fixed layout; passed-over blocks of kinds 0x80 and 0x40 before, between and
// after the records; a long text (code 2, width 80) with a latin1 byte 0xE9;
// a text that fills its whole width.
writer::DatabaseBuilder Fixed();

// Two text fields and no record: the data ends where the first block should
// begin.
writer::DatabaseBuilder Empty();

// Builds and writes; the built file comes back for its record positions.
writer::BuiltFile WriteFixture(const writer::DatabaseBuilder& builder, const std::filesystem::path& path);

// The 8 bytes of a double in file order, in lower-case hex: what sdbdump
// shows with --raw, and for a date or time no calendar shows.
std::string Hex(double value);

}  // namespace sdb::testing
