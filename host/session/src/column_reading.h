// Reading straight into a caller's columns (SdbSessionReadColumns): while it
// runs, the field value routine hands each value to the session's
// ColumnSink, which puts it into its target at the record's row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "distinct_texts.h"
#include "sdb/host/session.h"

struct SdbSession;

namespace sdb::host {

class ColumnSink {
  public:
    // Takes the targets for a read of at most capacity records; false, with
    // nothing taken, for a target the session cannot fill.
    bool Begin(const SdbSession& s, SdbColumnTarget* targets, uint32_t count, uint32_t capacity);

    // The next value the filter gives of the record being read (NULL: it has
    // none), untraced: its length, the damage watch's account of it, its
    // U+FFFD and its column's value, as the field value routine would make
    // them.
    void Value(SdbSession& s, const void* value);

    // The next value of the record being read (bytes NULL: it has none), in
    // record order.
    void Take(const uint8_t* bytes, size_t length) {
        const uint32_t index = valuesInRecord_++;
        if (index < byValue_.size() && byValue_[index] >= 0 && row_ < capacity_) {
            Put(columns_[static_cast<size_t>(byValue_[index])], bytes, length);
        }
    }
    uint32_t valuesInRecord() const { return valuesInRecord_; }
    // Whether a target takes the record's next value.
    bool TakesNext() const { return valuesInRecord_ < byValue_.size() && byValue_[valuesInRecord_] >= 0; }

    // At a record break: the values the record did not give are missing (never
    // from a sound filter), and the next value starts the next row.
    void EndRecord();

    // Tells each target what the read set (its missing values, its texts).
    void Finish();

  private:
    struct Column {
        SdbColumnTarget* target;
        bool date;             // SDB_COLUMN_NANOSECONDS: a date, else a time
        DistinctTexts* texts;  // SDB_COLUMN_TEXTS
        // The target's, which stay as they are while the read runs.
        int32_t kind;
        void* values;
        uint8_t* missingFlags;
        uint32_t missing = 0;
        uint32_t outOfRange = 0;
    };
    // What Value needs of each value index, once per read: its column, and
    // the packed bytes the damage watch counts for it (PackedValueBytes):
    // missingBytes when it is missing, else presentBytes and, where
    // addsLength, a text's length.
    struct ValueOf {
        int32_t column;  // in columns_, -1 for none
        bool text;
        bool addsLength;
        uint32_t missingBytes;
        uint32_t presentBytes;
    };
    void Put(Column& c, const uint8_t* bytes, size_t length);
    // Put's body, which Value takes in line (a call for each value costs
    // about as much as what it does).
    // Defined (and used) in column_reading.cpp only.
    [[gnu::always_inline]] inline void PutInLine(Column& c, const uint8_t* bytes, size_t length);

    const SdbSession* session_ = nullptr;
    std::vector<int32_t> byValue_;  // the column of each value index, -1 for none
    std::vector<ValueOf> values_;   // each value index's
    std::vector<Column> columns_;
    std::vector<DistinctTexts> texts_;  // kept from read to read, for their memory
    bool countsReplacements_ = false;   // the session's decoder can make a U+FFFD
    uint32_t capacity_ = 0;
    uint32_t row_ = 0;
    uint32_t valuesInRecord_ = 0;
};

}  // namespace sdb::host
