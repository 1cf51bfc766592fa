// Builds a whole database file in memory: header, field definitions, and a
// data area of blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdb/writer/cell.h"
#include "sdb/writer/field_definition.h"
#include "sdb/writer/format_names.h"

namespace sdb::writer {

struct BuiltFile {
    std::vector<std::uint8_t> bytes;
    // File offset of every item of the data area, in the order added.
    std::vector<std::uint32_t> itemOffsets;
    // For every record added with AddRecord or AddRawRecord, in order: the file
    // offset of its first flag byte (its block offset + 4), the position the
    // reader reports for it.
    std::vector<std::uint32_t> recordPositions;
};

// Appends one block as the data area holds it: byte 0, the kind, the body's
// length (16 bits) and the body.  A body above 65535 bytes throws
// std::invalid_argument.  For a writer that puts out the blocks one by one.
void AppendBlock(std::vector<std::uint8_t>& out, std::uint8_t byte0, std::uint8_t kind,
                 const std::vector<std::uint8_t>& body);

// Everything defaults to a coherent file; every header value can be
// overridden, and raw blocks and bytes let a test put exactly the bytes it is
// about into the data area. Cells are checked and records encoded by
// Assemble()/Build(), which throw std::invalid_argument for what cannot be
// written. Bytes the reader never looks at are zeros.
class DatabaseBuilder {
  public:
    // Field definitions, written at 0x838 + 28 * i in the order added. A name
    // longer than 22 bytes throws std::invalid_argument.
    DatabaseBuilder& AddField(FieldDefinition field);
    DatabaseBuilder& AddField(std::string name, std::uint8_t type, std::int16_t width);

    // Header byte 0x822: kPackedLayout (0, the default) or any other byte for the
    // fixed layout. Records are encoded for the layout in force at Build().
    DatabaseBuilder& SetLayoutByte(std::uint8_t layoutByte);

    // A record block whose body EncodeRecordBody makes from one cell per field.
    DatabaseBuilder& AddRecord(std::vector<Cell> cells);
    // The same with this record's own block byte 0 and kind.
    DatabaseBuilder& AddRecord(std::vector<Cell> cells, std::uint8_t byte0, std::uint8_t kind);
    // A record block with a body made by hand (flag bytes and values). It counts
    // as a record for the default record count and for recordPositions.
    DatabaseBuilder& AddRawRecord(std::vector<std::uint8_t> body);

    // Byte 0 and kind of the record blocks that name no header of their own
    // (default 0x00 and 0x00). The kinds 0x80 and 0x40 are passed over by the
    // reader, so they throw std::invalid_argument here; use AddRawBlock.
    DatabaseBuilder& SetRecordBlockHeader(std::uint8_t byte0, std::uint8_t kind);

    // A block of `bodyLength` fill bytes. Any kind is written as given; only
    // 0x80 and 0x40 make the reader pass it over. A length above 65535 throws.
    DatabaseBuilder& AddSkipBlock(std::uint8_t kind = kPassedOverBlockKind, std::size_t bodyLength = 0,
                                  std::uint8_t fill = 0, std::uint8_t byte0 = 0);
    // A block written exactly: byte 0, kind, the body's length, the body. It
    // does not count as a record. A body above 65535 bytes throws.
    DatabaseBuilder& AddRawBlock(std::uint8_t byte0, std::uint8_t kind, std::vector<std::uint8_t> body);
    // Bytes put into the data area as they are, with no block header (a block
    // header that lies about its length, a cut-off header, trailing bytes).
    DatabaseBuilder& AddBytes(std::vector<std::uint8_t> bytes);

    // Header word 0x810. Default: the number of records added (more than 65535
    // records then throw at Build()).
    DatabaseBuilder& SetRecordCount(std::uint16_t count);
    // Header word 0x820. Default: the number of fields added. The definitions
    // and the records are still written for the fields added, whatever the
    // header says.
    DatabaseBuilder& SetFieldCount(std::uint16_t count);
    // Header word 0x814, and where the data area is placed. Default: right after
    // the definitions, 0x838 + 28 * fields (more fields than fit in 16 bits then
    // throw at Build()). An offset at or past the end of the definitions is
    // reached by zero padding. An offset inside the header or the definitions
    // is coherent only where the reader reads nothing: the data area is written
    // there when it ends by 0x810, and Build() throws otherwise. To make the
    // header name an offset without moving the data, use SetHeaderWord(0x814, v).
    DatabaseBuilder& SetFirstBlockOffset(std::uint16_t offset);

    // Overwrites one byte (or a little-endian word) of the finished file, after
    // everything else is written; meant for the header (0x812, 0x816, the unread
    // bytes) but any offset works, and one past the end grows the file with zeros.
    DatabaseBuilder& SetHeaderByte(std::size_t offset, std::uint8_t value);
    DatabaseBuilder& SetHeaderWord(std::size_t offset, std::uint16_t value);

    BuiltFile Assemble() const;
    std::vector<std::uint8_t> Build() const { return Assemble().bytes; }
    std::vector<std::uint32_t> RecordPositions() const { return Assemble().recordPositions; }

    const std::vector<FieldDefinition>& fields() const { return fields_; }
    std::uint8_t layoutByte() const { return layoutByte_; }

  private:
    struct BlockHeader {
        std::uint8_t byte0;
        std::uint8_t kind;
    };
    struct DataItem {
        enum class What : std::uint8_t { kRecord, kRawRecord, kBlock, kBytes } what;
        std::optional<BlockHeader> header;  // records without one take the builder's
        std::vector<Cell> cells;            // kRecord
        std::vector<std::uint8_t> bytes;    // body (kRawRecord, kBlock) or the bytes (kBytes)
    };
    struct Poke {
        std::size_t offset;
        std::uint8_t value;
    };

    std::vector<std::uint8_t> EncodeDataArea(BuiltFile& file, std::size_t dataStart) const;
    std::uint16_t RecordCountOrDefault() const;
    std::uint16_t FirstBlockOffsetOrDefault() const;

    std::vector<FieldDefinition> fields_;
    std::uint8_t layoutByte_ = kPackedLayout;
    BlockHeader recordHeader_{0x00, kRecordBlockKind};
    std::vector<DataItem> items_;
    std::size_t recordsAdded_ = 0;
    std::optional<std::uint16_t> recordCount_;
    std::optional<std::uint16_t> fieldCount_;
    std::optional<std::uint16_t> firstBlockOffset_;
    std::vector<Poke> pokes_;
};

}  // namespace sdb::writer
