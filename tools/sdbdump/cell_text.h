// How the value of a column in a record becomes the text of a cell.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "columns.h"
#include "sdb/host/session.h"

namespace sdb::tools::dump {

// How a cell's value becomes text.
struct CellOptions {
    bool raw = false;        // 8-byte values as their 8 bytes in hex
    std::string dateFormat;  // empty: ISO 8601 (calendar_text.h)
    std::string timeFormat;  // likewise
};

// A column's value in a record as text (SdbSessionFormatValue, the
// calendar formats, the position); nothing for a missing one.
std::optional<std::string> CellText(const SdbSession* session, const Column& column, const SdbRecord& record,
                                    const CellOptions& options);

// How many characters wide a column of the table, or of a sheet, shows its
// cells: the field's display width, at most 40 characters, never narrower
// than the column's name (rawText: one byte per character) or than a whole
// date, time or hex value; a position 10.
size_t ColumnWidth(const Column& column, const CellOptions& options, bool rawText);

}  // namespace sdb::tools::dump
