/*
 * Collects fields, data items and header overrides, then turns them into the bytes of a database
 * file. The Add calls queue items in the order they will have in the file, and the Set calls store
 * values that replace computed ones. Nothing is encoded until Assemble, which writes header and
 * definitions, has EncodeDataArea lay out the items, and applies the single-byte pokes last.
 * Records are therefore encoded against the fields, layout byte and default block header in force
 * at that moment, and a cell that does not fit its field throws there, not in AddRecord.
 */
#include "sdb/writer/database_builder.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "byte_order.h"
#include "sdb/writer/record_body.h"

namespace sdb::writer {
namespace {

// The reader reads nothing before this offset, so a data area that ends by
// here can share the file with the header.
constexpr std::size_t kUnreadLeadSize = kRecordCountOffset;

void CheckRecordKind(std::uint8_t kind) {
    if (IsPassedOverBlockKind(kind)) {
        throw std::invalid_argument("a record block of kind 0x80 or 0x40 would be passed over; use AddRawBlock");
    }
}

void CheckBodySize(std::size_t size) {
    if (size > kMaxBlockBodySize) {
        throw std::invalid_argument("a block body of " + std::to_string(size) + " bytes is longer than 65535");
    }
}

// Guards values computed from the builder's contents; explicitly set ones do not come through
// here. 65535 still passes, 65536 throws.
std::uint16_t CheckedU16(std::size_t value, const char* what) {
    if (value > 0xFFFF) {
        throw std::invalid_argument(std::string(what) + " " + std::to_string(value) +
                                    " does not fit the 16-bit header word; set it explicitly");
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

void AppendBlock(std::vector<std::uint8_t>& out, std::uint8_t byte0, std::uint8_t kind,
                 const std::vector<std::uint8_t>& body) {
    // Checked before the first push, so an oversized body leaves the output untouched and the
    // length cast below cannot lose bits.
    CheckBodySize(body.size());
    out.push_back(byte0);
    out.push_back(kind);
    AppendU16(out, static_cast<std::uint16_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

DatabaseBuilder& DatabaseBuilder::AddField(FieldDefinition field) {
    // Validation comes before the push, so a rejected field leaves the list as it was. The order
    // of fields here is also the order in which a record's cells are matched to them.
    ValidateFieldDefinition(field);
    fields_.push_back(std::move(field));
    return *this;
}

DatabaseBuilder& DatabaseBuilder::AddField(std::string name, std::uint8_t type, std::int16_t width) {
    FieldDefinition field;
    field.name = std::move(name);
    field.type = type;
    field.width = width;
    return AddField(std::move(field));
}

DatabaseBuilder& DatabaseBuilder::SetLayoutByte(std::uint8_t layoutByte) {
    layoutByte_ = layoutByte;
    return *this;
}

DatabaseBuilder& DatabaseBuilder::AddRecord(std::vector<Cell> cells) {
    // Without a header of its own the record takes the default when the file is assembled, so a
    // later SetRecordBlockHeader still affects it.
    items_.push_back({DataItem::What::kRecord, std::nullopt, std::move(cells), {}});
    ++recordsAdded_;
    return *this;
}

DatabaseBuilder& DatabaseBuilder::AddRecord(std::vector<Cell> cells, std::uint8_t byte0, std::uint8_t kind) {
    CheckRecordKind(kind);
    items_.push_back({DataItem::What::kRecord, BlockHeader{byte0, kind}, std::move(cells), {}});
    ++recordsAdded_;
    return *this;
}

DatabaseBuilder& DatabaseBuilder::AddRawRecord(std::vector<std::uint8_t> body) {
    CheckBodySize(body.size());
    items_.push_back({DataItem::What::kRawRecord, std::nullopt, {}, std::move(body)});
    ++recordsAdded_;
    return *this;
}

DatabaseBuilder& DatabaseBuilder::SetRecordBlockHeader(std::uint8_t byte0, std::uint8_t kind) {
    CheckRecordKind(kind);
    recordHeader_ = {byte0, kind};
    return *this;
}

DatabaseBuilder& DatabaseBuilder::AddSkipBlock(std::uint8_t kind, std::size_t bodyLength, std::uint8_t fill,
                                               std::uint8_t byte0) {
    // Tested here as well as in AddRawBlock, so that an excessive length is refused before a
    // vector of that size is allocated.
    CheckBodySize(bodyLength);
    return AddRawBlock(byte0, kind, std::vector<std::uint8_t>(bodyLength, fill));
}

DatabaseBuilder& DatabaseBuilder::AddRawBlock(std::uint8_t byte0, std::uint8_t kind, std::vector<std::uint8_t> body) {
    CheckBodySize(body.size());
    // Any kind is accepted, and the block does not raise the default record count even if its kind
    // is one that holds a record.
    items_.push_back({DataItem::What::kBlock, BlockHeader{byte0, kind}, {}, std::move(body)});
    return *this;
}

DatabaseBuilder& DatabaseBuilder::AddBytes(std::vector<std::uint8_t> bytes) {
    // These bytes go into the data area with no block header around them, so the block size limit
    // does not apply.
    items_.push_back({DataItem::What::kBytes, std::nullopt, {}, std::move(bytes)});
    return *this;
}

DatabaseBuilder& DatabaseBuilder::SetRecordCount(std::uint16_t count) {
    recordCount_ = count;
    return *this;
}

DatabaseBuilder& DatabaseBuilder::SetFieldCount(std::uint16_t count) {
    fieldCount_ = count;
    return *this;
}

DatabaseBuilder& DatabaseBuilder::SetFirstBlockOffset(std::uint16_t offset) {
    firstBlockOffset_ = offset;
    return *this;
}

DatabaseBuilder& DatabaseBuilder::SetHeaderByte(std::size_t offset, std::uint8_t value) {
    pokes_.push_back({offset, value});
    return *this;
}

DatabaseBuilder& DatabaseBuilder::SetHeaderWord(std::size_t offset, std::uint16_t value) {
    // Low byte first: 0x1234 at 0x814 puts 34 at 0x814 and 12 at 0x815. Being pokes, the two bytes
    // override whatever Assemble stored there without moving any data.
    SetHeaderByte(offset, static_cast<std::uint8_t>(value & 0xFF));
    return SetHeaderByte(offset + 1, static_cast<std::uint8_t>(value >> 8));
}

std::uint16_t DatabaseBuilder::RecordCountOrDefault() const {
    return recordCount_ ? *recordCount_ : CheckedU16(recordsAdded_, "record count");
}

std::uint16_t DatabaseBuilder::FirstBlockOffsetOrDefault() const {
    // With 3 fields the default is 2104 + 28 * 3 = 2188. It fits the header word up to 2265 fields
    // (65524); one more gives 65552 and throws unless an offset was set.
    return firstBlockOffset_ ? *firstBlockOffset_ : CheckedU16(DefinitionsEnd(fields_.size()), "first block offset");
}

std::vector<std::uint8_t> DatabaseBuilder::EncodeDataArea(BuiltFile& file, std::size_t dataStart) const {
    std::vector<std::uint8_t> data;
    for (const DataItem& item : items_) {
        // An offset from the start of the file, not of the data area, hence the added dataStart.
        const auto offset = static_cast<std::uint32_t>(dataStart + data.size());
        file.itemOffsets.push_back(offset);
        switch (item.what) {
            case DataItem::What::kRecord:
            case DataItem::What::kRawRecord: {
                const BlockHeader header = item.header.value_or(recordHeader_);
                AppendBlock(data, header.byte0, header.kind,
                            item.what == DataItem::What::kRecord ? EncodeRecordBody(fields_, layoutByte_, item.cells)
                                                                 : item.bytes);
                // Points past the block header at the first byte of the body. Only records get an
                // entry here, while itemOffsets has one per item, so the two lists do not share
                // indexes.
                file.recordPositions.push_back(offset + static_cast<std::uint32_t>(kBlockHeaderSize));
                break;
            }
            case DataItem::What::kBlock:
                AppendBlock(data, item.header->byte0, item.header->kind, item.bytes);
                break;
            case DataItem::What::kBytes:
                data.insert(data.end(), item.bytes.begin(), item.bytes.end());
                break;
        }
    }
    return data;
}

BuiltFile DatabaseBuilder::Assemble() const {
    BuiltFile file;
    const std::size_t definitionsEnd = DefinitionsEnd(fields_.size());
    const std::uint16_t firstBlock = FirstBlockOffsetOrDefault();
    const std::uint16_t fieldCount = fieldCount_ ? *fieldCount_ : CheckedU16(fields_.size(), "field count");

    std::vector<std::uint8_t>& bytes = file.bytes;
    // The buffer spans the whole header even with no fields, which keeps the stores below in
    // range; header bytes not stored stay zero.
    bytes.assign(definitionsEnd, 0);
    StoreU16(bytes.data() + kRecordCountOffset, RecordCountOrDefault());
    StoreU16(bytes.data() + kFirstBlockOffsetOffset, firstBlock);
    StoreU16(bytes.data() + kFieldCountOffset, fieldCount);
    bytes[kLayoutByteOffset] = layoutByte_;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const FieldDefinitionBytes definition = EncodeFieldDefinition(fields_[i]);
        // The end of the first i definitions is where definition i starts.
        std::copy(definition.begin(), definition.end(), bytes.begin() + static_cast<std::ptrdiff_t>(DefinitionsEnd(i)));
    }

    const std::vector<std::uint8_t> data = EncodeDataArea(file, firstBlock);
    // An offset past the definitions leaves a gap of zeros: one field ends at 2132, so an offset
    // of 2200 gives 68 of them.
    if (firstBlock >= definitionsEnd) {
        bytes.resize(firstBlock, 0);
        bytes.insert(bytes.end(), data.begin(), data.end());
    } else if (!data.empty()) {
        // Data this early shares the space before the record count at 0x810 (2064). At offset
        // 2000, 64 bytes just fit and a 65th would overwrite the count. An empty data area skips
        // this test, so it may name any offset.
        if (firstBlock + data.size() > kUnreadLeadSize) {
            throw std::invalid_argument(
                "a data area at a first block offset inside the header must end by 0x810; "
                "use SetHeaderWord(0x814, offset) to name the offset without moving the data");
        }
        std::copy(data.begin(), data.end(), bytes.begin() + firstBlock);
    }

    // Pokes run last and in call order, so they win over everything above, and the later of two at
    // one offset wins. One beyond the end lengthens the file with zeros up to it.
    for (const Poke& poke : pokes_) {
        if (poke.offset >= bytes.size()) bytes.resize(poke.offset + 1, 0);
        bytes[poke.offset] = poke.value;
    }
    return file;
}

}  // namespace sdb::writer
