/*
 * Checks one field definition and lays it out as a fixed-size byte record.
 */
#include "sdb/writer/field_definition.h"

#include <stdexcept>

#include "byte_order.h"

namespace sdb::writer {

void ValidateFieldDefinition(const FieldDefinition& field) {
    // The length counts bytes, not characters, and a name of exactly 22 bytes passes.
    if (field.name.size() > kDefinitionNameSize) {
        throw std::invalid_argument("field name longer than 22 bytes: " + field.name);
    }
}

FieldDefinitionBytes EncodeFieldDefinition(const FieldDefinition& field) {
    ValidateFieldDefinition(field);
    // Starts as all zeros, so a shorter name is followed by zero bytes.
    FieldDefinitionBytes bytes{};
    // A negative width keeps its bit pattern: -1 is stored as 0xFFFF.
    StoreU16(bytes.data() + kDefinitionWidthOffset, static_cast<std::uint16_t>(field.width));
    bytes[kDefinitionReserved2Offset] = field.reserved2[0];
    bytes[kDefinitionReserved2Offset + 1] = field.reserved2[1];
    bytes[kDefinitionTypeOffset] = field.type;
    bytes[kDefinitionReserved5Offset] = field.reserved5;
    for (std::size_t i = 0; i < field.name.size(); ++i) {
        bytes[kDefinitionNameOffset + i] = static_cast<std::uint8_t>(field.name[i]);
    }
    return bytes;
}

}  // namespace sdb::writer
