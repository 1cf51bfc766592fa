/*
 * Turns CSV rows into a database in one pass: the first row becomes the field definitions, and
 * each later row is checked, converted and appended before the next is read. The header goes out
 * first without a record count and is handed over again at the end with it. Cell-level helpers
 * return false with a bare message, and their callers, which know the cell, add its line and
 * column to make a Refusal. Names and texts are measured after encoding, in code page bytes. A
 * refusal may come after records have gone out, so the caller has to discard the output then.
 */
#include "make_database.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "csv_reader.h"
#include "sdb/host/session.h"  // SDB_POSITION_COLUMN
#include "sdb/host/text.h"
#include "sdb/writer/cell.h"
#include "sdb/writer/format_names.h"
#include "sdb/writer/record_body.h"
#include "values.h"

namespace sdb::tools::make {

namespace wr = sdb::writer;

// Eleven bytes: the literal's closing zero is not part of the view. The program's help quotes
// these words, so both must change together.
const std::string_view kSkipBlockBody = "passed over";

// `n` counts the passed-over blocks from 0: 0 gives the first kind, 1 the second, 2 the first
// again.
uint8_t SkipBlockKind(size_t n) {
    return n % 2 == 0 ? wr::kPassedOverBlockKind : wr::kSecondPassedOverBlockKind;
}

namespace {

// Left in place, these bytes would become the start of the first field's name.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The row of the type a header cell names by its code or its word, in any
// case; nullptr for none.
const wr::FieldType* ParseType(std::string_view text) {
    // The cell is lower-cased but the table is not, so the table's words must be in lower case to
    // be found. A code is compared as text: "1" matches, while "01" or " 1" does not.
    const std::string word = sdb::host::AsciiLower(text);
    for (const wr::FieldType& t : wr::kFieldTypes) {
        if (word == t.word || word == std::to_string(t.code)) return &t;
    }
    return nullptr;
}

// What a header cell may name as its type: "a code 1 to 6 or text, longtext, ...".
std::string TypeChoices() {
    std::string choices = "a code " + TypeCodeRange() + " or ";
    for (const wr::FieldType& t : wr::kFieldTypes) {
        // Leaves out the comma before the first word, which relies on the table beginning with the
        // type of the first code.
        if (t.code != wr::kFirstTypeCode) choices += ", ";
        choices += t.word;
    }
    return choices;
}

// A header cell's name: what stands before its first colon.
std::string NameText(std::string_view cell) {
    // Without a colon, find gives npos and the whole cell is taken; header cells that were
    // accepted do have one.
    return std::string(cell.substr(0, cell.find(':')));
}

// Whether a text value holds the byte the reader turns into a space.
bool HoldsTilde(const wr::Cell& value) {
    // Numbers, dates and times are left out: a 0x7E among their bytes is no character. In a
    // double-byte page the encoder refuses a pair ending in 0x7E, so a byte found here is a '~' of
    // its own, unless the encoding is raw.
    if (value.kind() != wr::Cell::Kind::kText) return false;
    const std::vector<uint8_t>& bytes = value.bytes();
    return std::find(bytes.begin(), bytes.end(), static_cast<uint8_t>('~')) != bytes.end();
}

// The value of a text field's cell.
bool MakeTextValue(const CsvCell& cell, const wr::FieldDefinition& field, CodePageEncoder& encoder, wr::Cell* out,
                   std::string* error) {
    // The quotes decide: a,,b has no value in the middle, while a,"",b goes on and becomes a text
    // of no bytes.
    if (cell.text.empty() && !cell.quoted) {
        *out = wr::Cell::Missing();
        return true;
    }
    std::string bytes;
    if (!encoder.Encode(cell.text, &bytes, error)) return false;
    // Looked for after encoding, so that it also covers raw bytes, which Encode passes through.
    if (bytes.find('\0') != std::string::npos) {
        *error = "the text " + sdb::host::Quoted(cell.text) + " holds a zero byte: the reader ends the text there";
        return false;
    }
    // Compared with the encoded length: "éé" is four bytes in UTF-8 but two in code page 437, so
    // it fits a width of 2. ParseWidth has kept the width positive, so the cast is exact.
    const size_t width = static_cast<size_t>(field.width);
    if (bytes.size() > width) {
        *error = "the text is " + sdb::host::Counted(bytes.size(), "character", "characters") + " in " +
                 sdb::host::EncodingTitle(encoder.encoding()) + ", longer than the field's width " +
                 std::to_string(width);
        return false;
    }
    // Reached only in a field wider than kTextLimit, since a longer text in a narrower field has
    // been refused above.
    if (bytes.size() > wr::kTextLimit) {
        *error = "the text is " + sdb::host::Counted(bytes.size(), "character", "characters") +
                 "; the reader keeps at most " + std::to_string(wr::kTextLimit) + " of a text";
        return false;
    }
    *out = wr::Cell::Text(bytes);
    return true;
}

// The value of an eight-byte field's cell: a number, a date or a time.
bool MakeEightByteValue(const CsvCell& cell, const wr::FieldDefinition& field, wr::Cell* out, std::string* error) {
    // `quoted` is not looked at here: no number, date or time is written as nothing, so "" is no
    // value too.
    if (cell.text.empty()) {
        *out = wr::Cell::Missing();
        return true;
    }
    double value = 0;
    bool parsed = false;
    // Before the parsers, the texts sdbdump writes for values they cannot
    // show, so that what it writes comes back.
    switch (wr::ValueMeaningOf(field.type)) {
        case wr::ValueMeaning::kDate:
            // The first parser takes no error, so when both fail the message is the date parser's,
            // which is the one a user can act on. The other cases work the same way.
            parsed = ParseValueBytes(cell.text, &value) || ParseDate(cell.text, &value, error);
            break;
        case wr::ValueMeaning::kTime:
            parsed = ParseValueBytes(cell.text, &value) || ParseTime(cell.text, &value, error);
            break;
        default:
            parsed = ParseNonFinite(cell.text, &value) || ParseNumber(cell.text, &value, error);
            break;
    }
    // The parser that ran last has set *error.
    if (!parsed) return false;
    *out = wr::Cell::Number(value);
    return true;
}

// The value of one record's cell for `field`, and the bytes it takes in a
// record of the packed layout.
bool MakeCell(const CsvCell& cell, const wr::FieldDefinition& field, CodePageEncoder& encoder, wr::Cell* out,
              size_t* packedBytes, std::string* error) {
    const bool made = wr::IsTextType(field.type) ? MakeTextValue(cell, field, encoder, out, error)
                                                 : MakeEightByteValue(cell, field, out, error);
    if (!made) return false;
    // An empty text has size 0 and yet is present, so the size alone could not tell it from a
    // missing value.
    const bool present = out->kind() != wr::Cell::Kind::kMissing;
    *packedBytes = wr::PackedValueBytes(field.type, field.width, present, static_cast<uint32_t>(out->bytes().size()));
    return true;
}

// The width a header cell names, or the type's default when it names none.
bool ParseWidth(const std::vector<std::string_view>& parts, const wr::FieldType& type, int* width, std::string* error) {
    *width = DefaultWidth(type.code);
    // Starts as the default, so that the range message at the end can name the width whichever way
    // it was come by.
    std::string widthText = std::to_string(*width);
    // ParseHeaderCell lets through two or three parts. With two, a default of 0 means that the
    // type has none and the width must be written.
    if (parts.size() == 3) {
        widthText = std::string(parts[2]);
        // The test for an empty text is needed because all_of holds for one. So "price:number:" is
        // refused and does not fall back to the default.
        const bool digits = !widthText.empty() && std::all_of(widthText.begin(), widthText.end(),
                                                              [](char c) { return c >= '0' && c <= '9'; });
        if (!digits) {
            *error = "the width " + sdb::host::Quoted(widthText) + " is not a number";
            return false;
        }
        *width = 0;
        // Once past the limit the value sticks at kMaxWidth + 1, so a long run of digits cannot
        // overflow and still fails the range check. Leading zeros do no harm: "008" is 8.
        for (char c : widthText) *width = std::min(*width * 10 + (c - '0'), kMaxWidth + 1);  // kept in range
    } else if (type.defaultWidth == 0) {
        *error = "a " + std::string(type.word) + " field needs a width: write " + std::string(parts[0]) + ":" +
                 std::string(parts[1]) + ":WIDTH";
        return false;
    }
    // The upper bound also guards the narrowing to int16_t in ParseHeaderCell, so kMaxWidth must
    // fit in that type.
    if (*width < type.smallestWidth || *width > kMaxWidth) {
        std::string why;
        if (wr::IsEightByteType(type.code)) {
            why = " (its value takes " + std::to_string(wr::kEightByteValueSize) + " bytes)";
        }
        *error = "the width of a " + std::string(type.word) + " field must be " + std::to_string(type.smallestWidth) +
                 " to " + std::to_string(kMaxWidth) + why + ", not " + widthText;
        return false;
    }
    return true;
}

// A header cell's name in the code page.
bool ParseName(const std::vector<std::string_view>& parts, CodePageEncoder& encoder, std::string* name,
               std::string* error) {
    if (parts[0].empty()) {
        // Builds the advice from the cell itself: ":number:8" is answered with "name:number:8".
        std::string written = "name:" + std::string(parts[1]);
        if (parts.size() == 3) {
            written += ':';
            written += parts[2];
        }
        *error = "the field has no name: write " + written;
        return false;
    }
    // Kept apart from *error so that the message can say it is about the name.
    std::string nameError;
    if (!encoder.Encode(parts[0], name, &nameError)) {
        *error = "the field name: " + nameError;
        return false;
    }
    if (name->find('\0') != std::string::npos) {
        *error = "the field name " + sdb::host::Quoted(parts[0]) + " holds a zero byte, which ends a name";
        return false;
    }
    // Counted after encoding, as the width of a text is, so a name with accents may be longer in
    // the CSV than the limit suggests.
    if (name->size() > wr::kDefinitionNameSize) {
        *error = "the field name " + sdb::host::Quoted(parts[0]) + " is " +
                 sdb::host::Counted(name->size(), "byte", "bytes") + " in " +
                 sdb::host::EncodingTitle(encoder.encoding()) + "; at most " + std::to_string(wr::kDefinitionNameSize) +
                 " fit";
        return false;
    }
    return true;
}

// The fields the header row names, and each name as the CSV writes it, for
// messages.
struct HeaderFields {
    // Runs in step with `names`: the same index is the same column. The names in here are code
    // page bytes.
    std::vector<wr::FieldDefinition> fields;
    // As the CSV has them, since code page bytes would not read properly in a message.
    std::vector<std::string> names;
};

bool ReadHeaderRow(const CsvRow& row, CodePageEncoder& encoder, HeaderFields* header, Refusal* refusal) {
    std::vector<wr::FieldDefinition>& fields = header->fields;
    std::map<std::string, size_t> byName;  // each name lower-cased, and its field
    for (const CsvCell& cell : row.cells) {
        // Tested before the cell is parsed, so the refusal points at the first cell too many,
        // whatever it holds.
        if (fields.size() == wr::kMostFields) {
            *refusal = {cell.line, cell.column,
                        "too many fields: a database holds at most " + std::to_string(wr::kMostFields)};
            return false;
        }
        wr::FieldDefinition field;
        std::string error;
        if (!ParseHeaderCell(cell.text, encoder, &field, &error)) {
            *refusal = {cell.line, cell.column, error};
            return false;
        }
        const std::string name = NameText(cell.text);
        // Compared in lower case, so the constant must be lower case as well.
        if (sdb::host::AsciiLower(field.name) == SDB_POSITION_COLUMN) {
            *refusal = {cell.line, cell.column,
                        "the field name " + sdb::host::Quoted(name) + " is the name of the positions column, " +
                            SDB_POSITION_COLUMN + ", in every output: choose another"};
            return false;
        }
        // The index stored is the one the field gets from the push_back below. emplace leaves an
        // existing entry alone, so `taken` leads to the earlier field when the name is not new.
        const auto [taken, added] = byName.emplace(sdb::host::AsciiLower(field.name), fields.size());
        if (!added) {
            const size_t earlier = taken->second;
            // Tells an exact repeat from one that differs in case: "city" twice is taken
            // "already", while "city" after "City" is taken as "City", and the message shows that
            // spelling.
            const bool same = fields[earlier].name == field.name;
            *refusal = {cell.line, cell.column,
                        "the field name " + sdb::host::Quoted(name) + " is taken " +
                            (same ? std::string("already") : "as " + sdb::host::Quoted(header->names[earlier])) +
                            " by field " + std::to_string(earlier + 1) +
                            ": names must differ, also in case (every output names its columns by them)"};
            return false;
        }
        fields.push_back(std::move(field));
        header->names.push_back(name);
    }
    return true;
}

// A fixed record is its flag bytes and the widths of all fields: it must fit
// in a block.
bool CheckFixedRecordSize(const std::vector<wr::FieldDefinition>& fields, const CsvRow& header, Refusal* refusal) {
    // Starts with one flag byte per field. The sum does not depend on values, so one check of the
    // header covers all records of a fixed file.
    size_t bytes = fields.size();
    for (size_t i = 0; i < fields.size(); ++i) {
        bytes += wr::AreaBytes(fields[i].width);
        // Checked after each field, so the refusal names the one that tips the sum over; cells[i]
        // is its header cell, as the header row gives one field per cell.
        if (bytes > wr::kMaxBlockBodySize) {
            *refusal = {header.cells[i].line, header.cells[i].column,
                        "a record of the fixed layout would be " + std::to_string(bytes) +
                            " bytes with the fields up to this one; a block holds at most " +
                            std::to_string(wr::kMaxBlockBodySize)};
            return false;
        }
    }
    return true;
}

bool CheckCellCount(const CsvRow& row, size_t fieldCount, Refusal* refusal) {
    // With three fields, a row of five cells is refused at cell 4, the first one extra, and a row
    // of two at column 3, the first one missing. A missing cell has no line of its own, so the
    // line of the row's last cell is used.
    if (row.cells.size() == fieldCount) return true;
    const std::string message = "the row has " + sdb::host::Counted(row.cells.size(), "cell", "cells") +
                                "; the header names " + sdb::host::Counted(fieldCount, "field", "fields");
    if (row.cells.size() > fieldCount) {
        const CsvCell& extra = row.cells[fieldCount];
        *refusal = {extra.line, extra.column, message};
    } else {
        *refusal = {row.endLine, row.cells.size() + 1, message};
    }
    return false;
}

// The cells of one record row; a warning in `made` for the first text of a
// field that holds a '~' (tildeTold: the fields told of so far).
bool MakeRecordCells(const CsvRow& row, const HeaderFields& header, const MakeOptions& options,
                     CodePageEncoder& encoder, std::vector<bool>& tildeTold, MadeDatabase* made,
                     std::vector<wr::Cell>* cells, Refusal* refusal) {
    const std::vector<wr::FieldDefinition>& fields = header.fields;
    cells->reserve(fields.size());
    size_t packedBytes = fields.size();  // the flag bytes
    for (size_t i = 0; i < fields.size(); ++i) {
        // In range because CheckCellCount has passed the row.
        const CsvCell& cell = row.cells[i];
        wr::Cell value = wr::Cell::Missing();
        size_t bytes = 0;
        std::string error;
        if (!MakeCell(cell, fields[i], encoder, &value, &bytes, &error)) {
            *refusal = {cell.line, cell.column, error};
            return false;
        }
        // The flag is tested first, so a field already told of is not searched again.
        if (!tildeTold[i] && HoldsTilde(value)) {
            tildeTold[i] = true;
            made->warnings.push_back({cell.line, cell.column,
                                      "a text of field " + sdb::host::Quoted(header.names[i]) +
                                          " holds '~', which the reader gives back as a space (told for the "
                                          "field's first such text only)"});
        }
        packedBytes += bytes;
        // The running sum points the refusal at the value that makes the record too long. For the
        // fixed layout the size was settled from the header, and this sum plays no part.
        if (options.layout == Layout::kPacked && packedBytes > wr::kMaxBlockBodySize) {
            *refusal = {cell.line, cell.column,
                        "the record would be " + std::to_string(packedBytes) +
                            " bytes with the values up to this one; a block holds at most " +
                            std::to_string(wr::kMaxBlockBodySize)};
            return false;
        }
        cells->push_back(std::move(value));
    }
    return true;
}

}  // namespace

// Gives 0 both for an unknown code and for a type without a default.
int DefaultWidth(uint8_t type) {
    const wr::FieldType* row = wr::FindFieldType(type);
    return row != nullptr ? row->defaultWidth : 0;
}

std::string TypeCodeRange() {
    // Reads as a plain range, so it relies on the codes having no gaps.
    return std::to_string(wr::kFirstTypeCode) + " to " + std::to_string(wr::kLastTypeCode);
}

bool ParseHeaderCell(std::string_view cell, CodePageEncoder& encoder, wr::FieldDefinition* field, std::string* error) {
    const std::vector<std::string_view> parts = sdb::host::SplitAt(cell, ':');
    // A colon cannot be escaped: "a:b:number:8" falls into four parts and is refused.
    if (parts.size() < 2 || parts.size() > 3) {
        *error = "the header cell " + sdb::host::Quoted(cell) +
                 " does not name a field: write name:type:width, like price:number:8 or city:text:20 (a name "
                 "cannot hold a colon)";
        return false;
    }
    const wr::FieldType* type = ParseType(parts[1]);
    if (type == nullptr) {
        *error = "unknown field type " + sdb::host::Quoted(parts[1]) + ": write " + TypeChoices();
        return false;
    }
    int width = 0;
    // The width is judged before the name, so a cell wrong in both is told about its width.
    if (!ParseWidth(parts, *type, &width, error)) return false;
    std::string name;
    if (!ParseName(parts, encoder, &name, error)) return false;
    // *field is written once all parts have passed, so a refused cell leaves it untouched.
    field->name = std::move(name);
    field->type = type->code;
    field->width = static_cast<int16_t>(width);
    return true;
}

bool MakeDatabase(CsvReader& reader, const MakeOptions& options, CodePageEncoder& encoder, DatabaseOutput& output,
                  MadeDatabase* made, Refusal* refusal) {
    // Has to come before the first Next. In raw the mark is kept, since the CSV's bytes are to be
    // written as they are.
    if (encoder.encoding() != SDB_ENCODING_RAW) reader.DropPrefix(kUtf8ByteOrderMark);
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
    HeaderFields header;
    if (!ReadHeaderRow(row, encoder, &header, refusal)) return false;
    // Comes before the first Append, so a layout that cannot fit is refused with nothing put out.
    if (options.layout == Layout::kFixed && !CheckFixedRecordSize(header.fields, row, refusal)) return false;

    // The header and definitions come from the builder, which is given no
    // record: the records go out one block at a time.
    wr::DatabaseBuilder builder;
    for (const wr::FieldDefinition& field : header.fields) builder.AddField(field);
    const uint8_t layoutByte = options.layout == Layout::kFixed ? wr::kFixedLayout : wr::kPackedLayout;
    builder.SetLayoutByte(layoutByte);
    // The record count is not known yet. This takes up the header's place in the output, so that
    // the blocks can follow at once.
    output.Append(builder.Build());
    made->records = 0;
    std::vector<bool> tildeTold(header.fields.size(), false);
    std::vector<uint8_t> blocks;
    while (true) {
        const CsvReader::Result r = reader.Next(&row, refusal);
        if (r == CsvReader::Result::kRefused) return false;
        if (r == CsvReader::Result::kEnd) break;
        // Reached with a further row in hand, so exactly kMostRecords records are accepted and the
        // next one is refused.
        if (made->records == wr::kMostRecords) {
            *refusal = {row.line, 1,
                        "more than " + std::to_string(wr::kMostRecords) + " records: a database holds at most " +
                            std::to_string(wr::kMostRecords)};
            return false;
        }
        if (!CheckCellCount(row, header.fields.size(), refusal)) return false;
        std::vector<wr::Cell> cells;
        if (!MakeRecordCells(row, header, options, encoder, tildeTold, made, &cells, refusal)) return false;
        // The buffer is used again for each record, so memory does not grow with their number.
        blocks.clear();
        // Placed before each record but the first, so none follows the last. Three records get two
        // blocks: SkipBlockKind(0) before the second and SkipBlockKind(1) before the third.
        if (options.skipBlocks && made->records > 0) {
            wr::AppendBlock(blocks, 0, SkipBlockKind(made->records - 1),
                            std::vector<uint8_t>(kSkipBlockBody.begin(), kSkipBlockBody.end()));
        }
        wr::AppendBlock(blocks, 0, wr::kRecordBlockKind, wr::EncodeRecordBody(header.fields, layoutByte, cells));
        output.Append(blocks);
        ++made->records;
    }
    // The cast is exact as long as kMostRecords fits in 16 bits, since the loop stops there.
    builder.SetRecordCount(static_cast<uint16_t>(made->records));
    // The builder was given no records, so this is the header and definitions once more, now with
    // the count, to replace what the first Append wrote.
    output.Finish(builder.Build());
    return true;
}

}  // namespace sdb::tools::make
