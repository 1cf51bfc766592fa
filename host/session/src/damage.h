// The damage a sequential read finds as it goes (session.h, "Damage").
//
// The filter follows the block chain and the header's record count and tests
// nothing; the session knows more.  At the open it looks at the definitions;
// at every record break of a sequential read it follows the block chain
// itself from the block headers (in the bytes the filter's last read
// received, so no call of the file as a rule) and compares the record's block
// with the bytes its flag bytes and values took, as the values the filter
// reported say; when reading ends it compares the records read with the
// header's count and looks past the last record's block for another record
// block.  No byte is read twice for it, bar a few header bytes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sdb/field_types.h"
#include "sdb/host/session.h"

namespace sdb::host {

struct DamageEntry {
    int64_t offset;
    SdbDamageKind kind;
    uint32_t record;  // from 1, 0 for none
    int32_t field;    // index, -1 for none
    std::string message;
};

// session.h: SdbDamageKindName.
const char* DamageKindName(int32_t kind);

class DamageWatch {
  public:
    // At the open, once the field descriptions are in and the columns named.
    void Begin(SdbSession& s, int64_t firstBlock);
    // Whether the definitions hold nothing that Begin tells (which it tells
    // with the column names).
    static bool DefinitionsSound(const SdbSession& s);
    // A value of the record being read sequentially, in record order: whether
    // it is there, and a text's length before its zero byte (else 0).
    void Value(const SdbField& field, bool present, size_t textLength) {
        if (fixedLayout_) return;  // the fields' widths, whatever the values
        Took(sdb::format::PackedValueBytes(field.type, field.width, present, static_cast<uint32_t>(textLength)));
    }
    // The same, for a caller that has worked out the packed bytes the value
    // takes (sdb::format::PackedValueBytes).
    void Took(uint32_t packedBytes) {
        if (fixedLayout_) return;
        valueBytes_.push_back(packedBytes);
        recordValueBytes_ += packedBytes;
    }
    // The break of record `number` (from 1) of a sequential read.
    void Record(SdbSession& s, uint32_t position, uint32_t number);
    // Sequential reading ended as a readable file's reading ends.
    void End(SdbSession& s);

    const std::vector<DamageEntry>& entries() const { return entries_; }
    uint32_t KindCount(int32_t kind) const;
    bool incomplete() const { return incomplete_; }
    uint32_t passedOver() const { return passedOver_; }
    // session.h: SdbSessionDamageSummary.
    std::string Summary(const SdbSession& s, int32_t kind, uint32_t mostPlaces) const;

    // An entry found by another part of the session (a salvage scan).
    void Add(int64_t offset, SdbDamageKind kind, uint32_t record, int32_t field, std::string message);

    // Where the block chain leads next: after the last record's block.
    int64_t chain() const { return at_; }
    // Sequential reading goes on at a record of the middle: the chain is
    // followed from `chain` on.
    void FollowFrom(int64_t chain) { at_ = chain; }
    // What a reading of the records after this one's found since it had
    // `entries` entries and `passedOver` passed-over blocks: its later
    // entries after these, its later passed-over blocks added, and where it
    // left the chain.
    void Join(const DamageWatch& later, size_t entries, uint32_t passedOver);

  private:
    bool BlockHeader(SdbSession& s, int64_t at, uint8_t* kind, uint32_t* length);
    bool PassOver(SdbSession& s, int64_t until);
    int64_t RecordBytes(const SdbSession& s) const;
    int32_t FieldWhereDataEnds(const SdbSession& s, uint32_t position) const;

    std::vector<DamageEntry> entries_;
    std::array<uint32_t, SDB_DAMAGE_KINDS> kindCounts_{};
    bool fixedLayout_ = false;
    int64_t fixedRecordBytes_ = 0;  // fixed: the flag bytes and every field's width
    int64_t at_ = 0;                // where the block chain leads next
    uint32_t passedOver_ = 0;
    bool incomplete_ = false;
    std::vector<uint32_t> valueBytes_;  // packed: what each value of the record being read takes
    int64_t recordValueBytes_ = 0;      // their sum
};

}  // namespace sdb::host
