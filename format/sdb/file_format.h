// The layout of a Smart DataBase file: every offset, size, kind, flag and code
// that the reader, the writer and the host session agree on, named once.
//
// A file is a header, a table of 28-byte field definitions and a chain of
// blocks.  All integers are little-endian.  docs/format.md describes the whole
// layout with a worked example.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sdb::format {

// ---- Header ----------------------------------------------------------------
// Bytes 0x000 to 0x80F are not read.
inline constexpr uint32_t kRecordCountOffset = 0x810;       // u16: records the file announces
inline constexpr uint32_t kUnusedWord812Offset = 0x812;     // u16: read and not used
inline constexpr uint32_t kFirstBlockOffsetOffset = 0x814;  // u16: where the block chain begins
inline constexpr uint32_t kUnusedWord816Offset = 0x816;     // u16: read and not used
inline constexpr uint32_t kFieldCountOffset = 0x820;        // u16: number of field definitions
inline constexpr uint32_t kLayoutByteOffset = 0x822;        // u8: the record layout

// Record layout bytes: 0 is the packed layout, any other byte the fixed one.
inline constexpr uint8_t kPackedLayout = 0x00;
inline constexpr uint8_t kFixedLayout = 0x01;

// ---- Field definitions -----------------------------------------------------
// Definition i lies at kDefinitionsOffset + kDefinitionSize * i; the header
// ends where the first definition begins.
inline constexpr uint32_t kDefinitionsOffset = 0x838;
inline constexpr uint32_t kHeaderSize = kDefinitionsOffset;
inline constexpr uint32_t kDefinitionSize = 28;
inline constexpr uint32_t kDefinitionWidthOffset = 0;      // i16
inline constexpr uint32_t kDefinitionReserved2Offset = 2;  // 2 bytes, not read
inline constexpr uint32_t kDefinitionTypeOffset = 4;       // u8, a type code below
inline constexpr uint32_t kDefinitionReserved5Offset = 5;  // 1 byte, not read
inline constexpr uint32_t kDefinitionNameOffset = 6;
inline constexpr uint32_t kDefinitionNameSize = 22;  // name bytes, zero-padded

// The offset right after the definitions of `fieldCount` fields.
constexpr std::size_t DefinitionsEnd(std::size_t fieldCount) {
    return kDefinitionsOffset + std::size_t{kDefinitionSize} * fieldCount;
}

// The most records a header announces (its count is 16 bits), and the most
// fields a file holds: the block chain, which begins after the definitions,
// must begin where a 16-bit offset reaches.
inline constexpr std::size_t kMostRecords = 0xFFFF;
inline constexpr std::size_t kMostFields = (0xFFFF - kDefinitionsOffset) / kDefinitionSize;
static_assert(DefinitionsEnd(kMostFields) <= 0xFFFF && DefinitionsEnd(kMostFields + 1) > 0xFFFF);

// The field type codes, what each holds and the bytes its value takes:
// sdb/field_types.h.

// The longest text value reported, in characters without its zero byte.
inline constexpr uint32_t kTextLimit = 1024;

// The byte of a text (a tilde) that the reader reports as a space.
inline constexpr uint8_t kTextTilde = 0x7E;
inline constexpr uint8_t kTextTildeReportedAs = 0x20;

// Day 0 of a date field, as a Julian day number: 1899-12-31.
inline constexpr int32_t kDateBase = 2415020;

// ---- Blocks ----------------------------------------------------------------
// A block is byte 0 (not interpreted), its kind, its body length L (u16) and L
// body bytes; the next block follows at once.  A block of a passed-over kind
// carries nothing; a block of any other kind holds one record, whose data
// begins at the first body byte.
inline constexpr uint32_t kBlockHeaderSize = 4;
inline constexpr uint32_t kBlockKindOffset = 1;
inline constexpr uint32_t kBlockLengthOffset = 2;
inline constexpr uint32_t kMaxBlockBodySize = 0xFFFF;
inline constexpr uint8_t kPassedOverBlockKind = 0x80;
inline constexpr uint8_t kSecondPassedOverBlockKind = 0x40;
inline constexpr uint8_t kRecordBlockKind = 0x00;  // the kind the writer gives a record

constexpr bool IsPassedOverBlockKind(uint8_t kind) {
    return kind == kPassedOverBlockKind || kind == kSecondPassedOverBlockKind;
}

// ---- Records ---------------------------------------------------------------
// A record begins with one flag byte per field: 9 and 3 say the field has no
// value in this record, every other byte that it has one.
inline constexpr uint8_t kValueFlag = 0x00;  // the byte the writer gives a present value
inline constexpr uint8_t kNoValueFlag = 0x09;
inline constexpr uint8_t kSecondNoValueFlag = 0x03;

constexpr bool IsNoValueFlag(uint8_t flag) {
    return flag == kNoValueFlag || flag == kSecondNoValueFlag;
}

}  // namespace sdb::format
