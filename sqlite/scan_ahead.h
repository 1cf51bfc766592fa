// A scan of a file's records read on a thread of its own, a few batches
// ahead of SQLite's use of them: each batch's records are copied out of the
// session and the columns a query asks for made, so that the session reads
// the next batch while the cursor hands SQLite the values of this one.  The
// reading thread calls the host library alone, never SQLite.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "batch_columns.h"
#include "sdb/host/session.h"

namespace sdb::sqlite {

// The values of a batch that a query uses: the columns made of it (texts
// decoded, or as their bytes in the raw encoding; dates and times as
// calendar numbers), and those whose doubles are kept (numbers, dates and
// times, whose 8 bytes stand for a day or second no calendar shows).
struct UsedValues {
    std::vector<MadeColumn> made;
    std::vector<uint32_t> copied;  // valueIndexes
};

// A batch's records taken out of the session, with the columns made of it,
// laid out for the thread that hands them to SQLite to walk from one record
// to the next: every record's position, whether it has a value in each
// column used, and the doubles kept side by side.  Only the values the
// query uses are there; every other value is missing.
class ScanBatch {
  public:
    // The session's batch, read last (by a scan, or the record
    // SdbSessionReadAt read).
    void CopyFrom(const SdbSession* session, const UsedValues& used);
    uint32_t size() const { return static_cast<uint32_t>(positions_.size()); }
    uint32_t Position(uint32_t row) const { return positions_[row]; }
    // Whether the record at row has a value in the column (a valueIndex).
    bool Has(uint32_t column, uint32_t row) const {
        return column < slotOf_.size() && slotOf_[column] >= 0 &&
               present_[static_cast<size_t>(row) * width_ + static_cast<uint32_t>(slotOf_[column])] != 0;
    }
    // The double of a copied column's value at row, which is there.
    double Number(uint32_t column, uint32_t row) const {
        return numbers_[static_cast<size_t>(row) * copiedWidth_ + static_cast<uint32_t>(copiedOf_[column])];
    }
    const BatchColumns& columns() const { return columns_; }

  private:
    // Where each column used lies in a record's row, by valueIndex (-1: not used).
    void Place(const UsedValues& used);

    std::vector<uint32_t> slots_;  // the columns used: the made ones, then the other copied ones
    std::vector<int32_t> slotOf_;
    std::vector<int32_t> copiedOf_;
    std::vector<int32_t> placing_;  // Place's own
    uint32_t width_ = 0;
    uint32_t copiedWidth_ = 0;
    std::vector<uint32_t> positions_;
    std::vector<uint8_t> present_;  // row by row, a byte per column used
    std::vector<double> numbers_;   // row by row, a double per copied column
    BatchColumns columns_;
};

// Reads up to `most` further records of the session (at least 1): with the
// values used, or (valuesWanted false) their positions alone, into batch;
// false, and batch untouched, once reading has ended.
bool ReadBatchInto(SdbSession* session, bool valuesWanted, const UsedValues& used, uint32_t most, ScanBatch* batch);

class ScanAhead {
  public:
    static constexpr uint32_t kBatchRecords = 256;
    static constexpr uint32_t kBatchesAhead = 3;

    ScanAhead() = default;
    ~ScanAhead() { Stop(); }
    ScanAhead(const ScanAhead&) = delete;
    ScanAhead& operator=(const ScanAhead&) = delete;

    // Starts reading the session's records from where it stands to the end:
    // with the values used, or
    // (valuesWanted false) their positions alone; on the reading thread,
    // which has the session until Stop, or (threaded false) on the caller's
    // thread in Next, for a scan of positions alone, which SQLite has next
    // to nothing to do with.
    void Start(SdbSession* session, bool valuesWanted, UsedValues used, bool threaded);
    // The next batch, the one before given back; nullptr once reading has
    // ended (the session tells how).  What
    // the reading thread threw comes out of here.
    const ScanBatch* Next();
    // Ends the reading and waits for its thread; the session is the
    // caller's again.
    void Stop();

  private:
    ScanBatch* Free();
    void Filled();

    // What is read: set by Start while no reading thread runs.
    SdbSession* session_ = nullptr;
    bool valuesWanted_ = false;
    UsedValues used_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::array<ScanBatch, kBatchesAhead> batches_;
    uint64_t filled_ = 0;
    uint64_t taken_ = 0;  // batches given back
    bool holding_ = false;
    bool stop_ = false;
    bool ended_ = true;  // nothing to read before Start
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace sdb::sqlite
