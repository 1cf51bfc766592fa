// One field definition as the writer puts it into the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sdb/writer/file_layout.h"

namespace sdb::writer {

// Field type codes. 1 and 2 hold text, 3 to 6 hold an 8-byte value; every
// other code holds nothing the reader reports.
inline constexpr std::uint8_t kTextType = 1;
inline constexpr std::uint8_t kCappedTextType = 2;  // text; display width capped at 73
inline constexpr std::uint8_t kNumberType = 3;
inline constexpr std::uint8_t kNumberType4 = 4;     // read like kNumberType
inline constexpr std::uint8_t kDateType = 5;
inline constexpr std::uint8_t kTimeType = 6;

constexpr bool IsTextType(std::uint8_t type) { return type == 1 || type == 2; }
constexpr bool IsEightByteType(std::uint8_t type) { return type >= 3 && type <= 6; }

struct FieldDefinition {
  // Name bytes exactly as they go into the 22-byte name area, zero-padded.
  // A 22-byte name leaves no zero byte; a longer one is an error.
  std::string name;
  std::uint8_t type = kTextType;
  std::int16_t width = 0;
  std::array<std::uint8_t, 2> reserved2{};  // definition bytes 2 and 3
  std::uint8_t reserved5 = 0;               // definition byte 5
};

using FieldDefinitionBytes = std::array<std::uint8_t, kFieldDefinitionSize>;

// The 28 bytes of a definition. Throws std::invalid_argument for a name longer
// than 22 bytes.
FieldDefinitionBytes EncodeFieldDefinition(const FieldDefinition& field);

// Throws std::invalid_argument when the field cannot be written.
void ValidateFieldDefinition(const FieldDefinition& field);

}  // namespace sdb::writer
