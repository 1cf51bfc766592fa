#include "output.h"
#include "sdb/file_format.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace sdbdump {

namespace {

constexpr size_t kMaxColumnWidth = 40;              // a table column never grows wider from its display width
constexpr size_t kValueBufferSize = 4 * 1024 + 64;  // 1024 characters of at most 4 UTF-8 bytes each

bool IsNumber(const SdbField& f) {
    return f.type == sdb::format::kNumberType || f.type == sdb::format::kNumber4Type;
}
bool IsText(const SdbField& f) {
    return f.type == sdb::format::kTextType || f.type == sdb::format::kLongTextType;
}

std::string Decode(const SdbSession* session, const uint8_t* bytes, size_t length) {
    std::string out(kValueBufferSize, '\0');
    size_t n = SdbSessionDecodeText(session, bytes, length, out.data(), out.size());
    if (n >= out.size()) {
        out.assign(n + 1, '\0');
        n = SdbSessionDecodeText(session, bytes, length, out.data(), out.size());
    }
    out.resize(n);
    return out;
}

std::string FieldName(const SdbSession* session, const SdbField& f) {
    return Decode(session, reinterpret_cast<const uint8_t*>(f.name), f.nameLength);
}

// The first `count` characters of UTF-8 text (bytes when raw).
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

// Control characters would break the table's lines.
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

std::string Suffixed(const std::string& key, int n) {
    std::string out = key;
    out += '_';
    out += std::to_string(n);
    return out;
}

void TrimRight(std::string* line) {
    while (!line->empty() && line->back() == ' ') line->pop_back();
}

}  // namespace

void Output::Write(const std::string& text) {
    if (failed_ || text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
}

bool Output::Finish() {
    if (std::fflush(file_) != 0) failed_ = true;
    return !failed();
}

size_t DisplayLength(const std::string& text, bool raw) {
    if (raw) return text.size();
    size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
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

std::string JsonString(const std::string& utf8, bool bytesAsCodePoints) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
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
                if (c < 0x20 || c == 0x7F || (bytesAsCodePoints && c >= 0x80)) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

RecordPrinter::RecordPrinter(const SdbSession* session, const FormatOptions& options, Output* out)
    : session_(session), options_(options), out_(out) {
    const bool rawText = SdbSessionEncoding(session) == SDB_ENCODING_RAW;
    for (uint32_t i = 0; i < SdbSessionFieldCount(session); ++i) {
        const SdbField* f = SdbSessionField(session, i);
        if (f->valueIndex < 0) continue;  // a field of this code never has a value
        columns_.push_back({f, FieldName(session, *f)});
    }
    for (const Column& c : columns_) {
        // The display width, bounded; never narrower than the name or than a
        // whole date, time or hex value.
        const int32_t display = c.field->displayWidth;
        size_t width = display < 1 ? 1 : std::min<size_t>(static_cast<size_t>(display), kMaxColumnWidth);
        width = std::max(width, std::min(DisplayLength(c.name, rawText), kMaxColumnWidth));
        if (c.field->type == sdb::format::kDateType) width = std::max<size_t>(width, 10);
        if (c.field->type == sdb::format::kTimeType) width = std::max<size_t>(width, 8);
        if (options_.raw && !IsText(*c.field)) width = std::max<size_t>(width, 16);
        widths_.push_back(width);
    }
    // JSON keys are unique: a name seen before gets _2, _3 ..., an empty one
    // field_N (N counting fields from 1).
    std::set<std::string> used;
    if (options_.positions) used.insert("_position");
    for (const Column& c : columns_) {
        std::string key = c.name;
        if (key.empty()) key.append("field_").append(std::to_string(c.field->valueIndex + 1));
        if (used.count(key) != 0) {
            int n = 2;
            while (used.count(Suffixed(key, n)) != 0) ++n;
            key = Suffixed(key, n);
        }
        used.insert(key);
        jsonKeys_.push_back(JsonString(key, rawText));
    }
}

std::string RecordPrinter::Cell(const Column& column, const SdbValue& value, bool* missing) const {
    std::string out(kValueBufferSize, '\0');
    const int64_t n = SdbSessionFormatValue(session_, column.field, &value, options_.raw ? SDB_FORMAT_RAW : 0,
                                            out.data(), out.size());
    *missing = n < 0;
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) >= out.size()) {
        out.assign(static_cast<size_t>(n) + 1, '\0');
        SdbSessionFormatValue(session_, column.field, &value, options_.raw ? SDB_FORMAT_RAW : 0, out.data(),
                              out.size());
    }
    out.resize(static_cast<size_t>(n));
    return out;
}

void RecordPrinter::Header() {
    if (!options_.header || options_.format == Format::kJsonl) return;
    if (columns_.empty() && !options_.positions) return;  // no column to name
    const bool rawText = SdbSessionEncoding(session_) == SDB_ENCODING_RAW;
    std::string line;
    if (options_.format == Format::kCsv) {
        std::vector<std::string> cells;
        if (options_.positions) cells.push_back("position");
        for (const Column& c : columns_) cells.push_back(CsvQuoted(c.name, options_.delimiter, false));
        for (size_t i = 0; i < cells.size(); ++i) line += (i ? std::string(1, options_.delimiter) : "") + cells[i];
        out_->Line(line);
        return;
    }
    std::string rule;
    if (options_.positions) {
        line += Padded("position", positionWidth_, true, false) + "  ";
        rule += std::string(positionWidth_, '-') + "  ";
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
        const bool right = IsNumber(*columns_[i].field) && !options_.raw;
        std::string name = Visible(columns_[i].name);
        if (DisplayLength(name, rawText) > widths_[i]) name = Prefix(name, widths_[i] - 1, rawText) + "~";
        line += Padded(name, widths_[i], right, rawText) + "  ";
        rule += std::string(widths_[i], '-') + "  ";
    }
    TrimRight(&line);
    TrimRight(&rule);
    out_->Line(line);
    out_->Line(rule);
}

void RecordPrinter::Record(const SdbRecord& record) {
    switch (options_.format) {
        case Format::kTable:
            TableRecord(record);
            break;
        case Format::kCsv:
            CsvRecord(record);
            break;
        case Format::kJsonl:
            JsonRecord(record);
            break;
    }
}

void RecordPrinter::TableRecord(const SdbRecord& record) {
    const bool rawText = SdbSessionEncoding(session_) == SDB_ENCODING_RAW;
    std::string line;
    if (options_.positions) line += Padded(std::to_string(record.position), positionWidth_, true, false) + "  ";
    for (size_t i = 0; i < columns_.size(); ++i) {
        const SdbField& f = *columns_[i].field;
        bool missing = false;
        std::string cell = Cell(columns_[i], record.values[f.valueIndex], &missing);
        if (missing) cell = options_.nullText;
        const bool text = IsText(f);
        if (text) {
            // A long text is cut, the cut marked with '~': the filter shows
            // every tilde of a text as a space, so no text ends in one.
            cell = Visible(cell);
            if (DisplayLength(cell, rawText) > widths_[i]) cell = Prefix(cell, widths_[i] - 1, rawText) + "~";
        }
        const bool right = IsNumber(f) && !options_.raw && !missing;
        line += Padded(cell, widths_[i], right, text && rawText) + "  ";
    }
    TrimRight(&line);
    out_->Line(line);
}

void RecordPrinter::CsvRecord(const SdbRecord& record) {
    std::string line;
    bool first = true;
    auto add = [&](const std::string& cell) {
        if (!first) line += options_.delimiter;
        line += cell;
        first = false;
    };
    if (options_.positions) add(std::to_string(record.position));
    for (const Column& c : columns_) {
        bool missing = false;
        const std::string cell = Cell(c, record.values[c.field->valueIndex], &missing);
        if (missing) {
            add(CsvQuoted(options_.nullText, options_.delimiter, false));
        } else {
            // An empty text is quoted when missing values are empty, so the two differ.
            add(CsvQuoted(cell, options_.delimiter, cell.empty() && options_.nullText.empty()));
        }
    }
    out_->Line(line);
}

void RecordPrinter::JsonRecord(const SdbRecord& record) {
    const bool rawText = SdbSessionEncoding(session_) == SDB_ENCODING_RAW;
    std::string line = "{";
    bool first = true;
    if (options_.positions) {
        line += "\"_position\":" + std::to_string(record.position);
        first = false;
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
        const SdbField& f = *columns_[i].field;
        bool missing = false;
        const std::string cell = Cell(columns_[i], record.values[f.valueIndex], &missing);
        line += (first ? "" : ",") + jsonKeys_[i] + ":";
        first = false;
        if (missing) {
            line += "null";
        } else if (IsNumber(f) && !options_.raw && cell != "nan" && cell != "inf" && cell != "-inf") {
            line += cell;
        } else {
            line += JsonString(cell, rawText && IsText(f));
        }
    }
    out_->Line(line + "}");
}

void PrintSchema(const SdbSession* session, const std::string& fileName, Output* out) {
    const SdbEncoding encoding = SdbSessionEncoding(session);
    const bool rawText = encoding == SDB_ENCODING_RAW;
    out->Line("file: " + fileName);
    out->Line(std::string("encoding: ") + SdbEncodingName(encoding));
    out->Line(std::string("layout: ") + (SdbSessionFixedLayout(session) ? "fixed" : "packed"));
    out->Line("records announced: " + std::to_string(SdbSessionAnnouncedRecords(session)) +
              (SdbSessionHeaderComplete(session) ? "" : " (the file ends inside the header)"));
    out->Line("fields: " + std::to_string(SdbSessionFieldCount(session)));
    if (SdbSessionFieldCount(session) == 0) return;
    out->Line("");
    std::vector<std::vector<std::string>> rows;
    rows.push_back(
        {"#", "name", "type", "meaning", "width", "display", "size", "kind", "subkind", "flags", "parameter", "class"});
    for (uint32_t i = 0; i < SdbSessionFieldCount(session); ++i) {
        const SdbField& f = *SdbSessionField(session, i);
        char flags[16];
        std::snprintf(flags, sizeof flags, "0x%x", f.info.valueFlags);
        rows.push_back({std::to_string(i), Visible(FieldName(session, f)), std::to_string(f.type),
                        SdbTypeMeaning(f.type), std::to_string(f.width), std::to_string(f.displayWidth),
                        std::to_string(f.info.size), std::to_string(f.info.valueKind),
                        std::to_string(f.info.valueSubKind), flags, std::to_string(f.info.valueParameter),
                        std::to_string(f.info.valueClass)});
    }
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayLength(row[c], rawText));
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) line += Padded(row[c], widths[c], false, rawText) + "  ";
        TrimRight(&line);
        out->Line(line);
    }
}

}  // namespace sdbdump
