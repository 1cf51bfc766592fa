// One field definition as the writer puts it into the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sdb/writer/format_names.h"

namespace sdb::writer {

struct FieldDefinition {
    // Name bytes exactly as they go into the 22-byte name area, zero-padded.
    // A 22-byte name leaves no zero byte; a longer one is an error.
    std::string name;
    std::uint8_t type = kTextType;
    std::int16_t width = 0;
    std::array<std::uint8_t, 2> reserved2{};  // definition bytes 2 and 3
    std::uint8_t reserved5 = 0;               // definition byte 5
};

using FieldDefinitionBytes = std::array<std::uint8_t, kDefinitionSize>;

// The 28 bytes of a definition. Throws std::invalid_argument for a name longer
// than 22 bytes.
FieldDefinitionBytes EncodeFieldDefinition(const FieldDefinition& field);

// Throws std::invalid_argument when the field cannot be written.
void ValidateFieldDefinition(const FieldDefinition& field);

}  // namespace sdb::writer
