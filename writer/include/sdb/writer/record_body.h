// The body of a record block: one flag byte per field, then the values.
#pragma once

#include <cstdint>
#include <vector>

#include "sdb/writer/cell.h"
#include "sdb/writer/field_definition.h"

namespace sdb::writer {

// Encodes one record, one cell per field, for the layout byte of the header
// (0 packed, any other value fixed). Throws std::invalid_argument when the
// cells do not match the fields (count, kind, or a text too long to read back).
//
// Which cell fits which field: a text field (IsTextType) takes Text, an 8-byte
// field (IsEightByteType) takes Eight/Number/Date/Time, a field of a code
// outside the field-type table takes no value; every field takes Missing and Raw. A Raw cell is written
// verbatim as the value area, whatever the field's type.
//
// Packed layout, after the flag bytes, field by field:
// - text of n bytes in a field of width W, with limit = TextCharacterLimit(W)
//   (W, at most the text limit): n must not exceed the limit; n < limit writes
//   the text and a zero byte; n == limit writes the text and one fill byte,
//   which the reader drops. W <= 0 writes nothing (only the empty text fits).
// - an 8-byte value writes its 8 bytes, whatever the width.
// - a missing text writes one fill byte; a missing 8-byte value writes
//   max(W, 0) fill bytes; a field of another type writes nothing.
//
// Fixed layout: the value area of field k starts at the sum of the widths of
// fields 0..k-1 (signed, 32-bit) from the first value byte and is max(W, 0)
// bytes long. Areas are written in field order, each one whole:
// - a text writes its bytes at the start of the area, then a zero byte if it is
//   shorter than the area, then fill bytes to the end of the area;
// - an 8-byte value writes its 8 bytes at the start of the area, then fill
//   bytes to the end of the area; when W < 8 its last bytes run into the next
//   areas, which are written afterwards and win;
// - a missing value, or a field of another type, fills its area;
// - a Raw cell writes its bytes at the start of the area (running on like an
//   8-byte value when longer) and fill bytes to the end of the area.
// The value part is as long as the sum of all widths, or longer when a value
// runs past the last area (its bytes are kept), and empty when the sum is not
// positive. With negative widths areas overlap (later fields win) and an area
// may begin before the first value byte: its bytes there are not written, so
// the reader finds the flag bytes (or what lies before them) in their place.
std::vector<std::uint8_t> EncodeRecordBody(const std::vector<FieldDefinition>& fields, std::uint8_t layoutByte,
                                           const std::vector<Cell>& cells);

}  // namespace sdb::writer
