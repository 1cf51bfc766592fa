/*
 * Encodes one record as a flag byte per cell followed by the cell values, in one of two layouts.
 * The packed layout appends the values one after another, while the fixed layout places each at an
 * offset summed from the field widths. EncodeRecordBody runs CheckKind over all cells first, and
 * the append functions rely on that.
 */
#include "sdb/writer/record_body.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace sdb::writer {
namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(std::size_t field, const std::string& what) {
    throw std::invalid_argument("field " + std::to_string(field) + ": " + what);
}

// A width of zero or less takes no room; casting a negative one directly would give a huge size.
std::size_t AreaSize(std::int16_t width) {
    return width > 0 ? static_cast<std::size_t>(width) : 0;
}

// Number of characters the reader keeps for a text field of this width.
std::size_t TextLimit(std::int16_t width) {
    return std::min<std::size_t>(AreaSize(width), kTextLimit);
}

// Missing and raw cells are accepted for any field type, and the length of a raw value is not
// checked. With a text limit of 0 only an empty text passes.
void CheckKind(std::size_t index, const FieldDefinition& field, const Cell& cell) {
    switch (cell.kind()) {
        case Cell::Kind::kMissing:
        case Cell::Kind::kRaw:
            return;
        case Cell::Kind::kText:
            if (!IsTextType(field.type)) Fail(index, "a text value needs a field of type 1 or 2");
            if (cell.bytes().size() > TextLimit(field.width)) {
                Fail(index, "text of " + std::to_string(cell.bytes().size()) +
                                " bytes is longer than the reader keeps; use Cell::Raw");
            }
            return;
        case Cell::Kind::kEight:
            if (!IsEightByteType(field.type)) Fail(index, "an 8-byte value needs a field of type 3 to 6");
            return;
    }
}

void AppendPackedValue(Bytes& out, const FieldDefinition& field, const Cell& cell) {
    const Bytes& value = cell.bytes();
    switch (cell.kind()) {
        case Cell::Kind::kRaw:
        case Cell::Kind::kEight:
            out.insert(out.end(), value.begin(), value.end());
            return;
        case Cell::Kind::kText: {
            const std::size_t limit = TextLimit(field.width);
            if (limit == 0) return;  // the reader reads nothing for a width of 0 or less
            out.insert(out.end(), value.begin(), value.end());
            // One byte follows the text in either case. With a limit of 5, "abc" is followed by a
            // zero, while "abcde" is followed by the fill byte.
            out.push_back(value.size() < limit ? std::uint8_t{0} : cell.fill());
            return;
        }
        case Cell::Kind::kMissing:
            if (IsTextType(field.type)) {
                out.push_back(cell.fill());
            } else if (IsEightByteType(field.type)) {
                out.insert(out.end(), AreaSize(field.width), cell.fill());
            }
            return;
    }
}

// The bytes of one fixed-layout area: the value, then fill to the end of the
// area; longer than the area when the value runs past it.
Bytes FixedArea(const FieldDefinition& field, const Cell& cell) {
    const std::size_t size = AreaSize(field.width);
    Bytes value = cell.bytes();
    // With width 6 and fill 0x20, the text "abc" becomes a, b, c, 0, 0x20, 0x20. A text that fills
    // the area gets no zero.
    if (cell.kind() == Cell::Kind::kText && value.size() < size) value.push_back(0);
    if (value.size() < size) value.resize(size, cell.fill());
    return value;
}

// Areas are written in field order, so where they overlap the later field wins. With two fields of
// width 4, a raw value of 6 bytes in the first loses its last two to the second.
void AppendFixedValues(Bytes& out, const std::vector<FieldDefinition>& fields, const std::vector<Cell>& cells) {
    Bytes values;
    std::int64_t start = 0;  // wide enough that no sum of 16-bit widths overflows
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const Bytes area = FixedArea(fields[k], cells[k]);
        for (std::size_t i = 0; i < area.size(); ++i) {
            const std::int64_t at = start + static_cast<std::int64_t>(i);
            // Negative widths can move start below zero. After a width of -3, an area of 4 bytes
            // has just its last byte written, at position 0.
            if (at < 0) continue;  // before the first value byte: not ours to write
            const auto pos = static_cast<std::size_t>(at);
            if (pos >= values.size()) values.resize(pos + 1, 0);
            values[pos] = area[i];
        }
        // Advances by the width, not by the bytes written, so an overlong value does not shift the
        // fields after it.
        start += fields[k].width;
    }
    if (start > 0 && values.size() < static_cast<std::size_t>(start)) {
        values.resize(static_cast<std::size_t>(start), 0);
    }
    out.insert(out.end(), values.begin(), values.end());
}

}  // namespace

Bytes EncodeRecordBody(const std::vector<FieldDefinition>& fields, std::uint8_t layoutByte,
                       const std::vector<Cell>& cells) {
    if (cells.size() != fields.size()) {
        throw std::invalid_argument("a record needs one cell per field: " + std::to_string(fields.size()) +
                                    " fields, " + std::to_string(cells.size()) + " cells");
    }
    for (std::size_t k = 0; k < fields.size(); ++k) CheckKind(k, fields[k], cells[k]);

    Bytes body;
    for (const Cell& cell : cells) body.push_back(cell.flag());
    // Any other layout byte selects the fixed layout.
    if (layoutByte == kPackedLayout) {
        for (std::size_t k = 0; k < fields.size(); ++k) AppendPackedValue(body, fields[k], cells[k]);
    } else {
        AppendFixedValues(body, fields, cells);
    }
    return body;
}

}  // namespace sdb::writer
