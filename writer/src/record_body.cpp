#include "sdb/writer/record_body.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace sdb::writer {
namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(std::size_t field, const std::string& what) {
    throw std::invalid_argument("field " + std::to_string(field) + ": " + what);
}

// The type codes of one value class, as messages name them: "type 1 or 2",
// "type 3 to 6".
std::string CodesOf(ValueClass valueClass) {
    std::vector<int> codes;
    for (const FieldType& t : kFieldTypes) {
        if (t.valueClass == valueClass) codes.push_back(t.code);
    }
    // The codes of a class form one run (sdb/field_types.h).
    if (codes.size() == 1) return "type " + std::to_string(codes.front());
    return "type " + std::to_string(codes.front()) + (codes.size() == 2 ? " or " : " to ") +
           std::to_string(codes.back());
}

void CheckKind(std::size_t index, const FieldDefinition& field, const Cell& cell) {
    switch (cell.kind()) {
        case Cell::Kind::kMissing:
        case Cell::Kind::kRaw:
            return;
        case Cell::Kind::kText:
            if (!IsTextType(field.type)) Fail(index, "a text value needs a field of " + CodesOf(ValueClass::kText));
            if (cell.bytes().size() > TextCharacterLimit(field.width)) {
                Fail(index, "text of " + std::to_string(cell.bytes().size()) +
                                " bytes is longer than the reader keeps; use Cell::Raw");
            }
            return;
        case Cell::Kind::kEight:
            if (!IsEightByteType(field.type))
                Fail(index, "an 8-byte value needs a field of " + CodesOf(ValueClass::kEightByte));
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
        case Cell::Kind::kText:
            // The text and the byte after it: its zero byte, or the byte
            // dropped after a text that fills its limit; nothing for a width
            // of 0 or less.
            if (PackedValueBytes(field.type, field.width, true, static_cast<std::uint32_t>(value.size())) == 0) return;
            out.insert(out.end(), value.begin(), value.end());
            out.push_back(value.size() < TextCharacterLimit(field.width) ? std::uint8_t{0} : cell.fill());
            return;
        case Cell::Kind::kMissing:
            out.insert(out.end(), PackedValueBytes(field.type, field.width, false, 0), cell.fill());
            return;
    }
}

// The bytes of one fixed-layout area: the value, then fill to the end of the
// area; longer than the area when the value runs past it.
Bytes FixedArea(const FieldDefinition& field, const Cell& cell) {
    const std::size_t size = AreaBytes(field.width);
    Bytes value = cell.bytes();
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
