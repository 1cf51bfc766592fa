/*
 * Turns CSV text into a filled database builder in one pass over the rows. The header row is read
 * first: its cells become field definitions, checked one by one and against each other, and go to
 * the builder once all of them hold. Each later row is then converted cell by cell, measured
 * against the record size limit, and added as one record. The same encoder converts names and
 * texts, so their lengths count in the output's code page. The first problem stops the work with
 * its line and cell number, and the builder may then be partly filled, so it is to be built only
 * after success.
 */
#include "make_database.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "csv_reader.h"
#include "sdb/host/text.h"
#include "sdb/writer/cell.h"
#include "sdb/writer/format_names.h"
#include "values.h"

namespace sdbmake {

namespace wr = sdb::writer;

// The length comes from the string view, so the block's body is these 11 bytes with no zero byte
// after them.
const std::string_view kSkipBlockBody = "passed over";

// The kind follows from n alone and nothing is remembered between calls, so the caller does the
// counting; MakeDatabase derives n from the number of records added so far.
uint8_t SkipBlockKind(size_t n) {
    return n % 2 == 0 ? wr::kPassedOverBlockKind : wr::kSecondPassedOverBlockKind;
}

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Codes and words share one table, so "3", "number" and "NUMBER" all give the same type. Nothing
// is trimmed: " text" with a space before it is unknown. *type is left alone when nothing matches.
bool ParseType(std::string_view text, uint8_t* type) {
    static const std::pair<const char*, uint8_t> kWords[] = {
        {"1", wr::kTextType},   {"text", wr::kTextType},     {"2", wr::kLongTextType}, {"longtext", wr::kLongTextType},
        {"3", wr::kNumberType}, {"number", wr::kNumberType}, {"4", wr::kNumber4Type},  {"number4", wr::kNumber4Type},
        {"5", wr::kDateType},   {"date", wr::kDateType},     {"6", wr::kTimeType},     {"time", wr::kTimeType},
    };
    const std::string word = sdb::host::AsciiLower(text);
    for (const auto& [name, code] : kWords) {
        if (word == name) {
            *type = code;
            return true;
        }
    }
    return false;
}

// The way back from code to word, for messages: a field declared with type 2 is told as longtext.
// ParseType yields none of the codes that would end at "?".
const char* TypeWord(uint8_t type) {
    switch (type) {
        case wr::kTextType:
            return "text";
        case wr::kLongTextType:
            return "longtext";
        case wr::kNumberType:
            return "number";
        case wr::kNumber4Type:
            return "number4";
        case wr::kDateType:
            return "date";
        case wr::kTimeType:
            return "time";
        default:
            return "?";
    }
}

// A header cell's name: what stands before its first colon.
std::string NameText(std::string_view cell) {
    // Without a colon find gives npos, and substr then takes the whole cell.
    return std::string(cell.substr(0, cell.find(':')));
}

// Whether a text value holds the byte the reader turns into a space.
bool HoldsTilde(const wr::Cell& value) {
    // Only a text has bytes to search, so missing values and numbers are turned away first.
    if (value.kind() != wr::Cell::Kind::kText) return false;
    const std::vector<uint8_t>& bytes = value.bytes();
    return std::find(bytes.begin(), bytes.end(), static_cast<uint8_t>('~')) != bytes.end();
}

// The value of one record's cell for `field`, and the bytes it takes in a
// record of the packed layout.
bool MakeCell(const CsvCell& cell, const wr::FieldDefinition& field, CodePageEncoder& encoder, wr::Cell* out,
              size_t* packedBytes, std::string* error) {
    const size_t width = static_cast<size_t>(field.width);
    if (wr::IsTextType(field.type)) {
        // Only the quotes tell no value from the empty text: a bare empty cell is missing, while
        // "" goes on below and becomes a text of no characters. Both take 1 byte in a packed
        // record.
        if (cell.text.empty() && !cell.quoted) {
            *out = wr::Cell::Missing();
            *packedBytes = 1;
            return true;
        }
        std::string bytes;
        // Converted before anything is measured, because the limits count bytes of the code page.
        // An "é" is two bytes in the UTF-8 input but one in code page 437, so there it fits a
        // field of width 1; with raw it stays two and does not.
        if (!encoder.Encode(cell.text, &bytes, error)) return false;
        if (bytes.find('\0') != std::string::npos) {
            *error = "the text " + sdb::host::Quoted(cell.text) + " holds a zero byte: the reader ends the text there";
            return false;
        }
        // The field's own width is tested before the general limit, so a text that breaks both is
        // told about the width. The limit below matters only for fields wider than kTextLimit.
        if (bytes.size() > width) {
            *error = "the text is " + sdb::host::Counted(bytes.size(), "character", "characters") + " in " +
                     sdb::host::EncodingTitle(encoder.encoding()) + ", longer than the field's width " +
                     std::to_string(width);
            return false;
        }
        if (bytes.size() > wr::kTextLimit) {
            *error = "the text is " + sdb::host::Counted(bytes.size(), "character", "characters") +
                     "; the reader keeps at most " + std::to_string(wr::kTextLimit) + " of a text";
            return false;
        }
        *packedBytes = bytes.size() + 1;  // a zero byte, or the byte dropped after a full text
        *out = wr::Cell::Text(bytes);
        return true;
    }
    // Here quotes make no difference. A missing value fills the field's whole width in a packed
    // record while a real one takes 8 bytes, so in a date field of width 10 an empty cell counts
    // 10 bytes and a date 8.
    if (cell.text.empty()) {
        *out = wr::Cell::Missing();
        *packedBytes = width;
        return true;
    }
    double value = 0;
    bool parsed = false;
    // Text types have returned above, so the default branch is for the two number types, which are
    // read alike.
    switch (field.type) {
        case wr::kDateType:
            parsed = ParseDate(cell.text, &value, error);
            break;
        case wr::kTimeType:
            parsed = ParseTime(cell.text, &value, error);
            break;
        default:
            parsed = ParseNumber(cell.text, &value, error);
            break;
    }
    if (!parsed) return false;
    *out = wr::Cell::Number(value);
    *packedBytes = 8;
    return true;
}

}  // namespace

// The 0 for text types is not a usable width: ParseHeaderCell refuses a text field that leaves its
// width out before the value could reach a field.
int DefaultWidth(uint8_t type) {
    switch (type) {
        case wr::kDateType:
            return 10;
        case wr::kTimeType:
            return 8;
        case wr::kNumberType:
        case wr::kNumber4Type:
            return 8;
        default:
            return 0;  // text fields have no default
    }
}

// The checks run in a fixed order: number of parts, type, width, name. A cell with several faults
// is told for the first of these, and *field is written only at the end, when all of them have
// passed.
bool ParseHeaderCell(std::string_view cell, CodePageEncoder& encoder, wr::FieldDefinition* field, std::string* error) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Splits at every colon and keeps empty parts. "a:number:" therefore has three parts, the last
    // one empty, and is refused for its width instead of getting the default.
    while (true) {
        const size_t colon = cell.find(':', start);
        parts.push_back(cell.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (parts.size() < 2 || parts.size() > 3) {
        *error = "the header cell " + sdb::host::Quoted(cell) +
                 " does not name a field: write name:type:width, like price:number:8 or city:text:20 (a name "
                 "cannot hold a colon)";
        return false;
    }
    uint8_t type = 0;
    if (!ParseType(parts[1], &type)) {
        *error = "unknown field type " + sdb::host::Quoted(parts[1]) +
                 ": write a code 1 to 6 or text, longtext, number, number4, date, time";
        return false;
    }
    int width = DefaultWidth(type);
    std::string widthText = std::to_string(width);
    if (parts.size() == 3) {
        widthText = std::string(parts[2]);
        // Digits alone are accepted, so "+8", "-8" and " 8" are refused here. Leading zeros pass:
        // "010" is 10.
        const bool digits = !widthText.empty() && std::all_of(widthText.begin(), widthText.end(),
                                                              [](char c) { return c >= '0' && c <= '9'; });
        if (!digits) {
            *error = "the width " + sdb::host::Quoted(widthText) + " is not a number";
            return false;
        }
        width = 0;
        // Capping after every digit keeps a long run of digits from overflowing int. For "99999"
        // the steps are 9, 99, 999, 9999 and then 32768, one above the maximum, where it stays
        // until the range check below refuses it. The message shows widthText, the number as it
        // was typed.
        for (char c : widthText) width = std::min(width * 10 + (c - '0'), kMaxWidth + 1);  // kept in range
    } else if (wr::IsTextType(type)) {
        *error = "a " + std::string(TypeWord(type)) + " field needs a width: write " + std::string(parts[0]) + ":" +
                 std::string(parts[1]) + ":WIDTH";
        return false;
    }
    if (wr::IsTextType(type) && (width < 1 || width > kMaxWidth)) {
        *error = "the width of a " + std::string(TypeWord(type)) + " field must be 1 to 32767, not " + widthText;
        return false;
    }
    if (wr::IsEightByteType(type) && (width < kEightByteWidthMin || width > kMaxWidth)) {
        *error = "the width of a " + std::string(TypeWord(type)) +
                 " field must be 8 to 32767 (its value takes 8 bytes), not " + widthText;
        return false;
    }
    if (parts[0].empty()) {
        *error = "the field has no name: write name:" + std::string(parts[1]) +
                 (parts.size() == 3 ? ":" + std::string(parts[2]) : std::string());
        return false;
    }
    std::string name;
    std::string nameError;
    // The name is converted into a local string first, because the zero byte and length checks
    // below apply to the converted bytes.
    if (!encoder.Encode(parts[0], &name, &nameError)) {
        *error = "the field name: " + nameError;
        return false;
    }
    if (name.find('\0') != std::string::npos) {
        *error = "the field name " + sdb::host::Quoted(parts[0]) + " holds a zero byte, which ends a name";
        return false;
    }
    // Bytes after conversion are counted: 22 letters "é" fit in code page 437, but with raw they
    // are 44 bytes and only 11 would fit.
    if (name.size() > kMaxNameBytes) {
        *error = "the field name " + sdb::host::Quoted(parts[0]) + " is " +
                 sdb::host::Counted(name.size(), "byte", "bytes") + " in " +
                 sdb::host::EncodingTitle(encoder.encoding()) + "; at most 22 fit";
        return false;
    }
    field->name = std::move(name);
    field->type = type;
    // The range checks above hold the width to at most 32767, the largest value an int16_t takes,
    // so the cast loses nothing.
    field->width = static_cast<int16_t>(width);
    return true;
}

bool MakeDatabase(std::string_view csv, const MakeOptions& options, CodePageEncoder& encoder, MadeDatabase* made,
                  Refusal* refusal) {
    // The mark has to go before the reader sees the text: it would otherwise become part of the
    // first field's name, and a quote after it would no longer stand at the start of its cell.
    // With raw it stays, and its 3 bytes count towards the name's 22.
    if (encoder.encoding() != SDB_ENCODING_RAW && csv.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
        csv.remove_prefix(kUtf8ByteOrderMark.size());
    }
    CsvReader reader(csv);
    CsvRow row;
    switch (reader.Next(&row, refusal)) {
        case CsvReader::Result::kRefused:
            return false;
        case CsvReader::Result::kEnd:
            *refusal = {1, 1, "the input is empty: its first row must name the fields"};
            return false;
        case CsvReader::Result::kRow:
            break;
    }

    // fields and names run in parallel: the same index gives a field's definition and its name as
    // the CSV spells it. byName holds that index for finding duplicates.
    std::vector<wr::FieldDefinition> fields;
    std::vector<std::string> names;        // as the CSV writes them, for messages
    std::map<std::string, size_t> byName;  // each name lower-cased, and its field
    for (const CsvCell& cell : row.cells) {
        // Tested before the cell is parsed, so the 2266th header cell is told as one too many even
        // if it is malformed as well.
        if (fields.size() == kMaxFields) {
            *refusal = {cell.line, cell.column, "too many fields: a database holds at most 2265"};
            return false;
        }
        wr::FieldDefinition field;
        std::string error;
        if (!ParseHeaderCell(cell.text, encoder, &field, &error)) {
            *refusal = {cell.line, cell.column, error};
            return false;
        }
        const std::string name = NameText(cell.text);
        // The key is the converted name in lower case. emplace leaves an existing entry alone and
        // returns it, so taken leads to the earlier field. The stored index is right because the
        // new field is pushed only after this check.
        const auto [taken, added] = byName.emplace(sdb::host::AsciiLower(field.name), fields.size());
        if (!added) {
            const size_t earlier = taken->second;
            // Tells an exact repeat from one that differs only in case. With "Price" as field 1, a
            // later "price" is told as taken as "Price" by field 1, a second "Price" as taken
            // already.
            const bool same = fields[earlier].name == field.name;
            *refusal = {cell.line, cell.column,
                        "the field name " + sdb::host::Quoted(name) + " is taken " +
                            (same ? std::string("already") : "as " + sdb::host::Quoted(names[earlier])) + " by field " +
                            std::to_string(earlier + 1) +
                            ": names must differ, also in case (every output names its columns by them)"};
            return false;
        }
        fields.push_back(std::move(field));
        names.push_back(name);
    }
    std::vector<bool> tildeTold(fields.size(), false);
    // The size of a fixed record follows from the header alone, so it is checked once, even if no
    // record comes. Two fields of width 32767 make 65534 bytes, but their 2 flag bytes bring it to
    // 65536, and the second field is refused.
    if (options.layout == Layout::kFixed) {
        // A fixed record is its flag bytes and the widths of all fields.
        size_t bytes = fields.size();
        for (size_t i = 0; i < fields.size(); ++i) {
            bytes += static_cast<size_t>(fields[i].width);
            if (bytes > kMaxRecordBody) {
                *refusal = {row.cells[i].line, row.cells[i].column,
                            "a record of the fixed layout would be " + std::to_string(bytes) +
                                " bytes with the fields up to this one; a block holds at most 65535"};
                return false;
            }
        }
    }

    wr::DatabaseBuilder& builder = made->builder;
    // The builder gets its fields only after the entire header has passed. It is added to, not
    // cleared, so made must be a fresh object for each call.
    for (const wr::FieldDefinition& field : fields) builder.AddField(field);
    builder.SetLayoutByte(options.layout == Layout::kFixed ? wr::kFixedLayout : wr::kPackedLayout);
    made->records = 0;

    while (true) {
        const CsvReader::Result r = reader.Next(&row, refusal);
        if (r == CsvReader::Result::kRefused) return false;
        if (r == CsvReader::Result::kEnd) break;
        // Tested before the row's cells are looked at, so row 65536 is refused for the count
        // whatever it holds.
        if (made->records == kMaxRecords) {
            *refusal = {row.line, 1, "more than 65535 records: a database holds at most 65535"};
            return false;
        }
        // A row that is too long is told at its first surplus cell. One that is too short has no
        // such cell, so the place is the line where the row ends and the next cell number: 2 cells
        // for 3 fields gives column 3.
        if (row.cells.size() != fields.size()) {
            const std::string message = "the row has " + sdb::host::Counted(row.cells.size(), "cell", "cells") +
                                        "; the header names " + sdb::host::Counted(fields.size(), "field", "fields");
            if (row.cells.size() > fields.size()) {
                const CsvCell& extra = row.cells[fields.size()];
                *refusal = {extra.line, extra.column, message};
            } else {
                *refusal = {row.endLine, row.cells.size() + 1, message};
            }
            return false;
        }
        std::vector<wr::Cell> cells;
        cells.reserve(fields.size());
        size_t packedBytes = fields.size();  // the flag bytes
        for (size_t i = 0; i < fields.size(); ++i) {
            const CsvCell& cell = row.cells[i];
            wr::Cell value = wr::Cell::Missing();
            size_t bytes = 0;
            std::string error;
            if (!MakeCell(cell, fields[i], encoder, &value, &bytes, &error)) {
                *refusal = {cell.line, cell.column, error};
                return false;
            }
            // tildeTold lives across all rows, so each field warns at most once, at its first such
            // cell.
            if (!tildeTold[i] && HoldsTilde(value)) {
                tildeTold[i] = true;
                made->warnings.push_back({cell.line, cell.column,
                                          "a text of field " + sdb::host::Quoted(names[i]) +
                                              " holds '~', which the reader gives back as a space (told for the "
                                              "field's first such text only)"});
            }
            packedBytes += bytes;
            // The sum is tested after every cell, so the refusal names the one that passes the
            // limit. With 70 text fields each holding 1000 characters, the 70 flag bytes and 65
            // texts of 1001 bytes make 65135; the 66th brings it to 66136 and is refused.
            if (options.layout == Layout::kPacked && packedBytes > kMaxRecordBody) {
                *refusal = {cell.line, cell.column,
                            "the record would be " + std::to_string(packedBytes) +
                                " bytes with the values up to this one; a block holds at most 65535"};
                return false;
            }
            cells.push_back(std::move(value));
        }
        // A block goes in before every record but the first, so none follows the last. Three
        // records get two blocks, numbered 0 and 1, hence the minus one.
        if (options.skipBlocks && made->records > 0) {
            builder.AddRawBlock(0, SkipBlockKind(made->records - 1),
                                std::vector<uint8_t>(kSkipBlockBody.begin(), kSkipBlockBody.end()));
        }
        builder.AddRecord(std::move(cells));
        ++made->records;
    }
    // A CSV with only a header row gets here too: it gives a database with fields and no records.
    return true;
}

}  // namespace sdbmake
