/*
 * Follows the file's chain of blocks while records are read and keeps a list of the places where
 * it does not hold together. Begin checks the field definitions and sets at_, the offset where the
 * next block is expected. Record then runs once for each record in file order: it walks over the
 * blocks in between, compares the record's block with the bytes its values took and moves at_
 * behind it. End looks at what is left after the last record. Summary turns the collected entries
 * into report lines.
 */
#include "damage.h"

#include <algorithm>

#include "sdb/file_format.h"
#include "sdb/host/text.h"
#include "session_impl.h"

namespace sdb::host {

namespace {

namespace f = sdb::format;

struct KindText {
    const char* name;  // the report's word
    const char* one;   // what one entry is, and several
    const char* many;
};

// Indexed by the damage kind, so the rows must stand in the order of the enumeration's values. A
// new kind without a row would still compile and leave null pointers here.
const KindText kKindTexts[SDB_DAMAGE_KINDS] = {
    {"type_code", "field whose type code is none of the field types",
     "fields whose type code is none of the field types"},
    {"width", "field whose width cannot hold its values", "fields whose width cannot hold their values"},
    {"block_past_end", "block that runs past the end of the file", "blocks that run past the end of the file"},
    {"off_chain", "record block that is not where the block chain leads",
     "record blocks that are not where the block chain leads"},
    {"block_length", "record block whose length differs from what its record takes",
     "record blocks whose length differs from what their record takes"},
    {"record_past_end", "record that runs past the end of the file", "records that run past the end of the file"},
    {"fewer_records", "early end of the data", "early ends of the data"},
    {"after_count", "record block after the records the header announces",
     "record blocks after the records the header announces"},
    {"lost_range", "range of bytes from which no record came back", "ranges of bytes from which no record came back"},
};

// Fields are counted from 1 in reports. The column names must have been made before Begin runs, as
// it labels damaged definitions through this.
std::string FieldLabel(const SdbSession& s, uint32_t i) {
    return "field " + std::to_string(i + 1) + " " + Quoted(s.columnNames[i]);
}

std::string Bytes(int64_t n) {
    return Counted(static_cast<uint64_t>(n), "byte", "bytes");
}

std::string Records(uint32_t n) {
    return Counted(n, "record", "records");
}

}  // namespace

const char* DamageKindName(int32_t kind) {
    return kind >= 0 && kind < SDB_DAMAGE_KINDS ? kKindTexts[kind].name : nullptr;
}

// Keeps kindCounts_ in step with entries_, on which Summary's count of places left out depends.
// Summary reads a record of 0 and a field of -1 as none.
void DamageWatch::Add(int64_t offset, SdbDamageKind kind, uint32_t record, int32_t field, std::string message) {
    entries_.push_back({offset, kind, record, field, std::move(message)});
    ++kindCounts_[kind];
}

// Takes over what the later watch added after a known point, given as its entry and passed-over
// counts at that point. With 5 entries and entries = 3, the last two are copied; with 7 blocks
// passed over and passedOver = 4, three are added. The chain then goes on from the later watch's
// position.
void DamageWatch::Join(const DamageWatch& later, size_t entries, uint32_t passedOver) {
    for (size_t i = entries; i < later.entries_.size(); ++i) {
        const DamageEntry& e = later.entries_[i];
        Add(e.offset, e.kind, e.record, e.field, e.message);
    }
    passedOver_ += later.passedOver_ - passedOver;
    incomplete_ = later.incomplete_;
    at_ = later.at_;
}

uint32_t DamageWatch::KindCount(int32_t kind) const {
    return kind >= 0 && kind < SDB_DAMAGE_KINDS ? kindCounts_[kind] : 0;
}

namespace {

// What a definition says that no record can hold: the damage's kind, where
// it lies in the definition and what it is (after the field's label), or
// false for nothing.
bool DefinitionDamage(const SdbField& field, SdbDamageKind* kind, uint32_t* offset, std::string* what) {
    // The type comes first, because the width tests apply to known types. One definition yields at
    // most one damage, and the outputs are set only when there is one.
    if (!f::HasValues(field.type)) {
        *kind = SDB_DAMAGE_TYPE_CODE;
        *offset = f::kDefinitionTypeOffset;
        *what = ": the type code " + std::to_string(field.type) + " is not one of " +
                std::to_string(f::kFirstTypeCode) + " to " + std::to_string(f::kLastTypeCode) +
                ", so the field never has a value";
    } else if (f::IsTextType(field.type) && field.width < 1) {
        *kind = SDB_DAMAGE_WIDTH;
        *offset = f::kDefinitionWidthOffset;
        *what = ": a text of width " + std::to_string(field.width) + " holds no character";
    } else if (f::IsEightByteType(field.type) && field.width < static_cast<int>(f::kEightByteValueSize)) {
        *kind = SDB_DAMAGE_WIDTH;
        *offset = f::kDefinitionWidthOffset;
        *what = ": the width " + std::to_string(field.width) + " is narrower than the field's 8-byte value";
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Applies the same test as Begin but stops at the first damage and records nothing.
bool DamageWatch::DefinitionsSound(const SdbSession& s) {
    SdbDamageKind kind = SDB_DAMAGE_TYPE_CODE;
    uint32_t offset = 0;
    std::string what;
    for (const SdbField& field : s.fields) {
        if (DefinitionDamage(field, &kind, &offset, &what)) return false;
    }
    return true;
}

// What the definitions say that no record can hold.
void DamageWatch::Begin(SdbSession& s, int64_t firstBlock) {
    fixedLayout_ = s.fixedLayout;
    at_ = firstBlock;
    valueBytes_.reserve(s.valueFields.size());
    // One flag byte for each field, then the widths: three fields of widths 8, 8 and 20 take 3 +
    // 36 = 39 bytes.
    fixedRecordBytes_ = static_cast<int64_t>(s.fields.size());
    for (const SdbField& field : s.fields) fixedRecordBytes_ += field.width;
    for (uint32_t i = 0; i < s.fields.size(); ++i) {
        SdbDamageKind kind = SDB_DAMAGE_TYPE_CODE;
        uint32_t offset = 0;
        std::string what;
        if (DefinitionDamage(s.fields[i], &kind, &offset, &what)) {
            // The file offset of this field's definition; adding the offset within it makes the
            // entry point at the type or width itself.
            const int64_t at = f::kDefinitionsOffset + int64_t{f::kDefinitionSize} * i;
            Add(at + offset, kind, 0, static_cast<int32_t>(i), FieldLabel(s, i) + what);
        }
    }
}

// The length is stored low byte first: the bytes 0x34 0x12 give 0x1234, that is 4660. When fewer
// bytes than a header remain, it returns false and leaves both outputs as they were.
bool DamageWatch::BlockHeader(SdbSession& s, int64_t at, uint8_t* kind, uint32_t* length) {
    uint8_t h[f::kBlockHeaderSize];
    if (s.file.PeekBytes(at, h, sizeof h) != static_cast<int64_t>(sizeof h)) return false;
    *kind = h[f::kBlockKindOffset];
    *length = static_cast<uint32_t>(h[f::kBlockLengthOffset] | h[f::kBlockLengthOffset + 1] << 8);
    return true;
}

// The passed-over blocks from at_ up to `until` (the next record's block, or
// the end of the file); false when a block that is not passed over stands in
// the way (at_ then names it).
bool DamageWatch::PassOver(SdbSession& s, int64_t until) {
    const int64_t size = s.file.size();
    // Each step moves on by at least a header, so a length of 0 cannot stall the walk. A block may
    // carry at_ beyond until, which Record then notices as a break in the chain.
    while (at_ < until) {
        uint8_t kind = 0;
        uint32_t length = 0;
        if (!BlockHeader(s, at_, &kind, &length)) {
            Add(at_, SDB_DAMAGE_BLOCK_PAST_END, 0, -1,
                "the file ends after " + Bytes(size - at_) + " of a block header (a header is 4 bytes)");
            // Nothing can follow a cut-off header, so the walk is ended at the end of the file.
            at_ = size;
            return true;
        }
        if (!f::IsPassedOverBlockKind(kind)) return false;
        // A block at 100 with length 20 ends at 124, as the length does not include the 4 header
        // bytes.
        const int64_t end = at_ + f::kBlockHeaderSize + length;
        if (end > size) {
            Add(at_, SDB_DAMAGE_BLOCK_PAST_END, 0, -1,
                "the passed-over block runs past the end of the file: its " + Bytes(length) + " end at " +
                    std::to_string(end) + ", the file at " + std::to_string(size));
        }
        ++passedOver_;
        at_ = end;
    }
    return true;
}

// The bytes the record's flag bytes and values took: in the fixed layout the
// fields' widths as the filter adds them up, in the packed one what each
// value took.
int64_t DamageWatch::RecordBytes(const SdbSession& s) const {
    // Both layouts count the flag bytes: fixedRecordBytes_ has them from Begin, the packed sum
    // gets them below.
    if (fixedLayout_) return fixedRecordBytes_;
    return static_cast<int64_t>(s.fields.size()) + recordValueBytes_;  // the flag bytes and the values
}

// The field in which the file ends, for a record at `position` that runs past
// it; -1 when it ends in the flag bytes.
int32_t DamageWatch::FieldWhereDataEnds(const SdbSession& s, uint32_t position) const {
    // Adds up the record field by field until the sum passes the end of the file. In the fixed
    // layout, three 8-byte fields at position 100 end at 111, 119 and 127 after 3 flag bytes; a
    // file of 115 bytes ends in the second, index 1.
    const int64_t size = s.file.size();
    int64_t end = int64_t{position} + static_cast<int64_t>(s.fields.size());
    if (end > size) return -1;
    for (uint32_t i = 0; i < s.fields.size(); ++i) {
        const SdbField& field = s.fields[i];
        if (fixedLayout_) {
            // The full width counts here whether or not the field has a value, whereas the packed
            // layout adds the bytes noted for this record's value.
            end += field.width;
        } else if (field.valueIndex >= 0 && static_cast<size_t>(field.valueIndex) < valueBytes_.size()) {
            end += valueBytes_[field.valueIndex];
        }
        if (end > size) return static_cast<int32_t>(i);
    }
    // When none of the sums passes the end, the last field is named.
    return static_cast<int32_t>(s.fields.size()) - 1;
}

// The position is that of the flag bytes, just behind the block header: position 1004 means a
// block at 1000, and with a length of 120 the block ends at 1124.
void DamageWatch::Record(SdbSession& s, uint32_t position, uint32_t number) {
    const int64_t size = s.file.size();
    const int64_t block = int64_t{position} - f::kBlockHeaderSize;
    // The result can be ignored, since comparing at_ with the block shows both a foreign block in
    // the way and a step too far.
    PassOver(s, block);
    if (at_ != block) {
        Add(block, SDB_DAMAGE_OFF_CHAIN, number, -1,
            "the record block is not where the block chain leads (" + std::to_string(at_) + ")");
    }
    uint8_t kind = 0;
    uint32_t length = 0;
    BlockHeader(s, block, &kind, &length);
    const int64_t blockEnd = int64_t{position} + length;
    const int64_t recordEnd = int64_t{position} + RecordBytes(s);
    // The three length checks exclude one another, so a record gets at most one such entry:
    // running past the end of the file goes before a mere difference in length.
    if (recordEnd > size) {
        incomplete_ = true;
        Add(position, SDB_DAMAGE_RECORD_PAST_END, number, FieldWhereDataEnds(s, position),
            "the record runs past the end of the file: its flag bytes and values end at " + std::to_string(recordEnd) +
                ", the file at " + std::to_string(size));
    } else if (blockEnd > size) {
        Add(block, SDB_DAMAGE_BLOCK_PAST_END, number, -1,
            "the record block runs past the end of the file: its " + Bytes(length) + " end at " +
                std::to_string(blockEnd) + ", the file at " + std::to_string(size));
    } else if (recordEnd != blockEnd) {
        Add(block, SDB_DAMAGE_BLOCK_LENGTH, number, -1,
            "the record block holds " + Bytes(length) + ", its flag bytes and values take " +
                Bytes(recordEnd - position));
    }
    // The chain goes on from this record's own block even when it was off the chain, so one
    // displaced block does not make each later one look displaced.
    at_ = blockEnd;
    // Cleared after the checks, which still need this record's value sizes, and before the next
    // record's values come in.
    valueBytes_.clear();
    recordValueBytes_ = 0;
}

void DamageWatch::End(SdbSession& s) {
    const uint32_t announced = s.announcedRecords;
    if (s.recordsRead < announced) {
        // A damaged block can leave at_ beyond the file, so the reported offset is held to the
        // file's size.
        Add(std::min(at_, s.file.size()), SDB_DAMAGE_FEWER_RECORDS, 0, -1,
            "the data ends after " + std::to_string(s.recordsRead) + " of the " + Records(announced) +
                " the header announces");
    } else if (!PassOver(s, s.file.size())) {
        // The walk stops at the first block that is not passed over, so one entry stands for
        // whatever follows it.
        Add(at_, SDB_DAMAGE_AFTER_COUNT, 0, -1,
            "a record block after the " + Records(announced) + " the header announces");
    }
}

std::string DamageWatch::Summary(const SdbSession& s, int32_t kind, uint32_t mostPlaces) const {
    const uint32_t count = KindCount(kind);
    // Also returns here for a kind out of range, for which KindCount gives 0, before the kind is
    // used as an index.
    if (count == 0) return std::string();
    std::string line = Counted(count, kKindTexts[kind].one, kKindTexts[kind].many);
    uint32_t shown = 0;
    for (const DamageEntry& e : entries_) {
        if (e.kind != kind) continue;
        // With mostPlaces at 0 the line gives the count alone.
        if (shown == mostPlaces) break;
        line += shown > 0 ? "; " : ": ";
        line += "offset " + std::to_string(e.offset);
        if (e.record > 0) {
            line += " (record " + std::to_string(e.record);
            if (e.field >= 0 && static_cast<size_t>(e.field) < s.columnNames.size()) {
                line += ", " + FieldLabel(s, static_cast<uint32_t>(e.field));
            }
            line += ")";
        }
        line += ": " + e.message;
        ++shown;
    }
    // Five entries with two shown end in "; and 3 more".
    if (shown > 0 && count > shown) line += "; and " + std::to_string(count - shown) + " more";
    return line;
}

}  // namespace sdb::host
