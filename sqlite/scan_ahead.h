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
#include <string>
#include <thread>
#include <vector>

#include "batch_columns.h"
#include "sdb/host/session.h"

namespace sdb::sqlite {

// The values of a batch that a query uses: the columns made of it (texts
// decoded, dates and times as calendar numbers), and those whose bytes are
// copied (numbers, texts taken as bytes, dates and times, whose 8 bytes
// stand for a day or second no calendar shows).
struct UsedValues {
    std::vector<MadeColumn> made;
    std::vector<uint32_t> copied;  // valueIndexes
};

// A batch's records copied out of the session, with the columns made of
// it.  Of their values only those the query uses are there: a copied
// column's with its bytes, a decoded text's as its UTF-8; every other value
// is missing in the copy.
class ScanBatch {
  public:
    // The session's batch, read last.
    void CopyFrom(const SdbSession* session, const UsedValues& used);
    uint32_t size() const { return static_cast<uint32_t>(records_.size()); }
    const SdbRecord& operator[](uint32_t i) const { return records_[i]; }
    const BatchColumns& columns() const { return columns_; }

  private:
    std::vector<SdbRecord> records_;
    std::vector<SdbValue> values_;
    std::vector<uint8_t> bytes_;  // the copied values' bytes
    BatchColumns columns_;
};

class ScanAhead {
  public:
    static constexpr uint32_t kBatchRecords = 256;
    static constexpr uint32_t kBatchesAhead = 3;

    ScanAhead() = default;
    ~ScanAhead() { Stop(); }
    ScanAhead(const ScanAhead&) = delete;
    ScanAhead& operator=(const ScanAhead&) = delete;

    // Starts reading the session's records from where it stands: with the
    // values used, on the reading thread, which has the session until Stop;
    // or (valuesWanted false) their positions alone, which SQLite has next
    // to nothing to do with, on the caller's thread in Next.
    void Start(SdbSession* session, const std::string& path, bool valuesWanted, UsedValues used);
    // The next batch, the one before given back; nullptr once every record
    // is read, with *ending what a scan that ends so tells (ReadingFailure:
    // empty for a file read whole and sound).  What the reading thread threw
    // comes out of here.
    const ScanBatch* Next(std::string* ending);
    // Ends the reading and waits for its thread; the session is the
    // caller's again.
    void Stop();

  private:
    // Reads the next batch into batch; false at the end, with *ending.
    bool ReadInto(ScanBatch* batch, std::string* ending) const;
    ScanBatch* Free();
    void Filled();

    // What is read: set by Start while no reading thread runs.
    SdbSession* session_ = nullptr;
    std::string path_;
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
    std::string ending_;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace sdb::sqlite
