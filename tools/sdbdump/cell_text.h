// How the value of a column in a record becomes the text of a cell.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "columns.h"
#include "sdb/host/session.h"

namespace sdb::tools::dump {

// How a cell's value becomes text.
struct CellOptions {
    bool raw = false;        // 8-byte values as their 8 bytes in hex
    std::string dateFormat;  // empty: ISO 8601 (calendar_text.h)
    std::string timeFormat;  // likewise
};

// The cells of records as text, one after another: each is made in a
// buffer of the writer's own, which the next one reuses, so that no cell
// costs an allocation.
class CellWriter {
  public:
    CellWriter(const SdbSession* session, const CellOptions& options) : session_(session), options_(options) {}
    CellWriter(const CellWriter&) = delete;
    CellWriter& operator=(const CellWriter&) = delete;

    // A column's value in a record as text (SdbSessionFormatValue, the
    // calendar formats, the position), valid until the next call; nothing
    // for a missing one.
    std::optional<std::string_view> Text(const Column& column, const SdbRecord& record);

    // Where a cell's text needs none of the writer's buffers (a text, or an
    // 8-byte value without a calendar format asked for): the most bytes it
    // can take with its zero byte, else 0 (a missing value, a position, a
    // date or time in a format asked for: Text makes these).
    size_t DirectRoom(const Column& column, const SdbRecord& record) const;
    // That cell's text, as Text makes it, written at room (DirectRoom bytes);
    // its length.
    size_t WriteDirect(const Column& column, const SdbRecord& record, char* room, size_t roomSize) const;

  private:
    const SdbSession* session_;
    const CellOptions& options_;
    std::array<char, SDB_FORMATTED_VALUE_SIZE> buffer_;
    std::string longer_;    // a text that buffer_ cannot hold
    std::string calendar_;  // a date or time in the format asked for
};

// Every byte the text of an 8-byte value or a position can hold, as
// SdbSessionFormatValue writes it (without --date-format and --time-format):
// digits, a sign, a point, an exponent, nan and inf, the date's and the
// time's separators, hex.
inline constexpr std::string_view kEightByteTextBytes = "0123456789abcdef+-.:in";

// Whether the cells of the column are texts of kEightByteTextBytes alone.
bool HoldsEightByteTexts(const Column& column, const CellOptions& options);

// The same for one cell, as a string of its own.
std::optional<std::string> CellText(const SdbSession* session, const Column& column, const SdbRecord& record,
                                    const CellOptions& options);

// How many characters wide a column of the table, or of a sheet, shows its
// cells: the field's display width, at most 40 characters, never narrower
// than the column's name (rawText: one byte per character) or than a whole
// date, time or hex value; a position 10.
size_t ColumnWidth(const Column& column, const CellOptions& options, bool rawText);

}  // namespace sdb::tools::dump
