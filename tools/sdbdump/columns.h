// The columns of sdbdump's record formats, and how their cells become text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdb/host/session.h"

namespace sdbdump {

// One column per field that has values, in field order, named by the host
// library's one naming rule (SdbSessionColumnName).
struct Column {
    const SdbField* field;
    std::string name;  // UTF-8
    // The name as the text formats write it, in the encoding their texts
    // are in: UTF-8, or for the raw encoding one byte per character (the
    // inverse of the naming rule's reading of raw bytes).
    std::string text;
};
std::vector<Column> ValueColumns(const SdbSession* session);

// A value as text (SdbSessionFormatValue); nothing for a missing one.
// raw: 8-byte values as their 8 bytes in hex.
std::optional<std::string> CellText(const SdbSession* session, const SdbField& field, const SdbValue& value, bool raw);

bool IsNumberField(const SdbField& field);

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

}  // namespace sdbdump
