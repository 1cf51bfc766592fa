// sdbdump's record formats read on a thread of their own, a few batches
// ahead of the formatting: the records of each batch are copied out of the
// session, so that the session reads the next batch while the caller's thread
// formats this one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sdb/host/session.h"

namespace sdb::tools::dump {

// A batch's records, copied out of the session with their values' bytes.
class RecordBatch {
  public:
    // The session's batch of `count` records (SdbSessionBatchRecord).
    void CopyFrom(const SdbSession* session, uint32_t count) {
        CopyLeavingPointers(session, count);
        MovePointers();
    }
    // CopyFrom in two steps: the copy, whose pointers may still point into
    // the session's batch, and then, before any record is read, and on
    // the thread that reads the records if that is another, the pointers
    // moved into the copy.
    void CopyLeavingPointers(const SdbSession* session, uint32_t count);
    void MovePointers();
    uint32_t size() const { return static_cast<uint32_t>(records_.size()); }
    const SdbRecord& operator[](uint32_t i) const { return records_[i]; }

  private:
    std::vector<SdbRecord> records_;
    std::vector<SdbValue> values_;
    std::vector<uint8_t> bytes_;  // each present value's bytes and a zero byte
    // Where the values and the bytes copied whole lay in the session (as
    // numbers: the session may have moved on); 0 once the pointers are
    // moved, or where each value was copied on its own.
    uintptr_t fromValues_ = 0;
    uintptr_t fromBytes_ = 0;
};

// As ReadRecords (records.h), the batches read on a thread of their own and
// handed to onBatch on the caller's thread, in order, with the records read
// so far.  A false from onBatch ends the reading; the reading thread has by
// then read at most kBatchesAhead batches more.  What onBatch throws, and
// what the reading thread throws, comes out of the call once that thread
// has ended.  A file whose header announces no more than one batch is read
// on the caller's thread: a thread of its own would cost its run more than
// it saves.
inline constexpr uint32_t kBatchesAhead = 3;
void ReadRecordsAhead(SdbSession* session, std::optional<uint32_t> limit,
                      const std::function<bool(const RecordBatch& batch, uint32_t read)>& onBatch);

}  // namespace sdb::tools::dump
