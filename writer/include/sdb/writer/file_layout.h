// Offsets and sizes of a Smart DataBase file, as the writer lays them out.
//
// All integers are little-endian. Bytes the reader never looks at are written
// as zeros unless a caller pokes them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sdb::writer {

// Header.
inline constexpr std::size_t kRecordCountOffset = 0x810;      // u16
inline constexpr std::size_t kUnusedWord812Offset = 0x812;    // u16, read and ignored
inline constexpr std::size_t kFirstBlockOffsetOffset = 0x814; // u16
inline constexpr std::size_t kUnusedWord816Offset = 0x816;    // u16, read and ignored
inline constexpr std::size_t kFieldCountOffset = 0x820;       // u16
inline constexpr std::size_t kLayoutByteOffset = 0x822;       // u8: 0 packed, else fixed

// Field definitions: definition i is at kFieldDefinitionsOffset + 28 * i.
inline constexpr std::size_t kFieldDefinitionsOffset = 0x838;
inline constexpr std::size_t kFieldDefinitionSize = 28;
inline constexpr std::size_t kDefinitionWidthOffset = 0;      // i16
inline constexpr std::size_t kDefinitionReserved2Offset = 2;  // 2 bytes
inline constexpr std::size_t kDefinitionTypeOffset = 4;       // u8
inline constexpr std::size_t kDefinitionReserved5Offset = 5;  // 1 byte
inline constexpr std::size_t kDefinitionNameOffset = 6;
inline constexpr std::size_t kFieldNameSize = 22;

// Blocks: byte 0 (not interpreted), kind, body length u16, body.
inline constexpr std::size_t kBlockHeaderSize = 4;
inline constexpr std::size_t kMaxBlockBodySize = 0xFFFF;
inline constexpr std::uint8_t kSkipBlockKind = 0x80;     // passed over by the reader
inline constexpr std::uint8_t kAltSkipBlockKind = 0x40;  // passed over as well
inline constexpr std::uint8_t kRecordBlockKind = 0x00;   // any other kind holds a record

// Record layout bytes.
inline constexpr std::uint8_t kPackedLayout = 0x00;
inline constexpr std::uint8_t kFixedLayout = 0x01;  // any nonzero byte means fixed

// Flag bytes: 9 and 3 say the field has no value; every other byte says it has one.
inline constexpr std::uint8_t kPresentFlag = 0x00;
inline constexpr std::uint8_t kMissingFlag = 0x09;
inline constexpr std::uint8_t kAltMissingFlag = 0x03;

// The reader keeps at most this many characters of a text value.
inline constexpr std::size_t kMaxTextChars = 1024;

// Offset right after the definitions of `fieldCount` fields: where the data area
// begins unless the header says otherwise.
constexpr std::size_t DefinitionsEnd(std::size_t fieldCount) {
  return kFieldDefinitionsOffset + kFieldDefinitionSize * fieldCount;
}

}  // namespace sdb::writer
