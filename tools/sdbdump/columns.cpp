#include "columns.h"

#include <cstdio>

#include "calendar_text.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"
#include "sdb/host/text.h"

namespace sdb::tools::dump {

namespace {

enum class JsonHigh {
    kAsTheyAre,   // UTF-8 bytes written as they are
    kBytes,       // each byte from 0x80 up as \u00XX
    kCodePoints,  // each UTF-8 character from U+0080 up as \uXXXX
};

// \uXXXX of a code point of the Basic Multilingual Plane.
void AppendEscape(uint32_t codePoint, std::string* out) {
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(codePoint & 0xFFFF));
    *out += escape;
}

// The UTF-8 character that begins at text[*i] (a byte that begins none
// stands for itself); *i moves past it.
uint32_t NextCodePoint(const std::string& text, size_t* i) {
    char32_t codePoint = 0;
    if (sdb::host::DecodeUtf8(text, i, &codePoint)) return codePoint;
    return static_cast<unsigned char>(text[(*i)++]);
}

std::string Json(const std::string& text, JsonHigh high) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 && high == JsonHigh::kCodePoints) {
            const uint32_t codePoint = NextCodePoint(text, &i);
            if (codePoint >= 0x10000) {
                AppendEscape(0xD800 + ((codePoint - 0x10000) >> 10), &out);
                AppendEscape(0xDC00 + ((codePoint - 0x10000) & 0x3FF), &out);
            } else {
                AppendEscape(codePoint, &out);
            }
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F || (c >= 0x80 && high == JsonHigh::kBytes)) {
                    AppendEscape(c, &out);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::vector<Column> ValueColumns(const SdbSession* session) {
    const bool raw = SdbSessionEncoding(session) == SDB_ENCODING_RAW;
    std::vector<Column> columns;
    for (uint32_t i = 0; i < SdbSessionFieldCount(session); ++i) {
        const SdbField* f = SdbSessionField(session, i);
        if (f->valueIndex < 0) continue;  // a field of this code never has a value
        const std::string name = SdbSessionColumnName(session, i);
        std::string text = name;
        if (raw) {
            text.clear();
            for (size_t at = 0; at < name.size();) text += static_cast<char>(NextCodePoint(name, &at));
        }
        columns.push_back({f, name, text});
    }
    return columns;
}

bool ChooseColumns(const SdbSession* session, bool positions, const std::vector<std::string>& chosen,
                   std::vector<Column>* columns, std::string* why) {
    const Column positionsColumn{nullptr, SDB_POSITION_COLUMN, SDB_POSITION_COLUMN};
    std::vector<Column> all = ValueColumns(session);
    columns->clear();
    if (chosen.empty()) {
        if (positions) columns->push_back(positionsColumn);
        columns->insert(columns->end(), all.begin(), all.end());
        return true;
    }
    all.insert(all.begin(), positionsColumn);
    std::vector<bool> taken(all.size(), false);
    for (const std::string& name : chosen) {
        const std::string key = sdb::host::AsciiLower(name);
        size_t found = all.size();
        for (size_t i = 0; i < all.size(); ++i) {
            if (sdb::host::AsciiLower(all[i].name) == key) found = i;
        }
        if (found == all.size()) {
            std::string names;
            for (size_t i = 1; i < all.size(); ++i) names += (i > 1 ? ", " : "") + all[i].name;
            *why = "no column is named '" + name + "'; the columns are " +
                   (names.empty() ? std::string("none but ") + SDB_POSITION_COLUMN
                                  : names + " (and " + SDB_POSITION_COLUMN + ")");
            return false;
        }
        if (taken[found]) {
            *why = "the column '" + all[found].name + "' is named twice";
            return false;
        }
        taken[found] = true;
        columns->push_back(all[found]);
    }
    if (positions && !taken[0]) columns->insert(columns->begin(), positionsColumn);
    return true;
}

std::optional<std::string> CellText(const SdbSession* session, const Column& column, const SdbRecord& record,
                                    const CellOptions& options) {
    if (column.field == nullptr) return std::to_string(record.position);
    const SdbField& field = *column.field;
    const SdbValue& value = record.values[field.valueIndex];
    const int32_t flags = options.raw ? SDB_FORMAT_RAW : 0;
    // Formatted on the stack, and only the text itself copied into the cell.
    char buffer[SDB_FORMATTED_VALUE_SIZE];
    const int64_t n = SdbSessionFormatValue(session, &field, &value, flags, buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    std::string out;
    if (static_cast<size_t>(n) < sizeof buffer) {
        out.assign(buffer, static_cast<size_t>(n));
    } else {
        out.assign(static_cast<size_t>(n) + 1, '\0');
        SdbSessionFormatValue(session, &field, &value, flags, out.data(), out.size());
        out.resize(static_cast<size_t>(n));
    }
    // A date or a time the calendar shows (hex otherwise) in the format asked for.
    if (!options.raw && out.size() != 2 * sdb::format::kEightByteValueSize) {
        if (field.type == sdb::format::kDateType && !options.dateFormat.empty()) {
            return FormatCalendar(out, options.dateFormat, CalendarKind::kDate);
        }
        if (field.type == sdb::format::kTimeType && !options.timeFormat.empty()) {
            return FormatCalendar(out, options.timeFormat, CalendarKind::kTime);
        }
    }
    return out;
}

bool IsNumberColumn(const Column& column) {
    return column.field == nullptr ||
           sdb::format::ValueMeaningOf(column.field->type) == sdb::format::ValueMeaning::kNumber;
}

size_t DisplayLength(const std::string& text, bool raw) {
    if (raw) return text.size();
    size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

std::string Prefix(const std::string& text, size_t count, bool raw) {
    if (raw) return text.substr(0, count);
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) {
            if (seen == count) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

std::string Visible(std::string text) {
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '?';
    }
    return text;
}

std::string Padded(const std::string& text, size_t width, bool right, bool raw) {
    const size_t length = DisplayLength(text, raw);
    if (length >= width) return text;
    const std::string pad(width - length, ' ');
    return right ? pad + text : text + pad;
}

void TrimRight(std::string* line) {
    while (!line->empty() && line->back() == ' ') line->pop_back();
}

std::string CsvQuoted(const std::string& text, char delimiter, bool forceQuotes) {
    const bool quote = forceQuotes || text.find_first_of(std::string("\"\r\n") + delimiter) != std::string::npos;
    if (!quote) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string JsonString(const std::string& utf8) {
    return Json(utf8, JsonHigh::kAsTheyAre);
}

std::string JsonStringOfBytes(const std::string& bytes) {
    return Json(bytes, JsonHigh::kBytes);
}

std::string JsonStringInAscii(const std::string& utf8) {
    return Json(utf8, JsonHigh::kCodePoints);
}

}  // namespace sdb::tools::dump
