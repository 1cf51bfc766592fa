// The columns of sdbdump's record formats, and how their cells become text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdb/host/session.h"

namespace sdb::tools::dump {

// A column of the output: a field that has values, or the positions column
// (no field; its cells are the records' positions).  Named by the host
// library's one naming rule (SdbSessionColumnName, SDB_POSITION_COLUMN).
struct Column {
    const SdbField* field;  // null: the positions column
    std::string name;       // UTF-8
    // The name as the text formats write it, in the encoding their texts
    // are in: UTF-8, or for the raw encoding one byte per character (the
    // inverse of the naming rule's reading of raw bytes).
    std::string text;
};

// Every field that has values, in field order.
std::vector<Column> ValueColumns(const SdbSession* session);

// The columns a run shows.  Without a choice: the positions column first
// when positions is set, then every field that has values.  With one
// (--columns): the columns named there, in that order, each name matched
// without regard to ASCII case (the names are unique that way);
// SDB_POSITION_COLUMN names the positions column, which positions puts first
// unless the choice places it.  False with the reason when a name is
// unknown or given twice.
bool ChooseColumns(const SdbSession* session, bool positions, const std::vector<std::string>& chosen,
                   std::vector<Column>* columns, std::string* why);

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

// A column right-aligned in a table and a number in JSON: a number field or
// the positions column.
bool IsNumberColumn(const Column& column);

// How many characters the UTF-8 text shows (bytes when raw).
size_t DisplayLength(const std::string& text, bool raw);
// The first `count` characters of UTF-8 text (bytes when raw).
std::string Prefix(const std::string& text, size_t count, bool raw);
// Control characters as '?': they would break a table's lines.
std::string Visible(std::string text);
// The text padded with spaces to `width` characters, on the left when right.
std::string Padded(const std::string& text, size_t width, bool right, bool raw);
void TrimRight(std::string* line);

// A CSV cell: quoted when it holds a quote, a line end or the delimiter, or
// when forceQuotes.
std::string CsvQuoted(const std::string& text, char delimiter, bool forceQuotes);
// A JSON string of UTF-8 text.
std::string JsonString(const std::string& utf8);
// A JSON string of the raw encoding's bytes: each byte from 0x80 up stands
// for the code point of its value and is written as \u00XX.
std::string JsonStringOfBytes(const std::string& bytes);
// A JSON string of UTF-8 text in ASCII: every character from U+0080 up as
// \uXXXX (a pair of them beyond U+FFFF).
std::string JsonStringInAscii(const std::string& utf8);

}  // namespace sdb::tools::dump
