// A scan of a file's records in ranges read on several threads at once, the
// batches handed over in file order.
//
// The records are cut into pieces of kPieceRecords (one reader's slots
// hold a piece); their starts are found by a walk of the block chain in the
// file's own bytes (SdbSessionWalkRecords) on a thread of its own, each
// piece's told as soon as it is found, or taken from the last scan of the
// file (a table's).  Each of the readers, a thread
// with a session of its own over the same open file, reads every
// readers-th piece: it sets its session to the piece's first record
// (SdbSessionSeekRecord), reads the piece into its slots, and waits until
// the query has taken the piece.  Then the scan's own session takes on the
// piece's reading (SdbSessionJoinRange), which it allows only where the
// piece began exactly where that session's reading went on, as one
// sequential read would have gone on: where it did not, or no later start
// could be found surely, the readers are let go and the scan's session reads
// on from there itself.  So a scan gives every record, and ends with the
// status and damage, of one sequential read.  No thread calls SQLite.
//
// The readers: up to kMostReaders for a scan of positions alone (count(*)),
// which reading alone holds up; up to kMostValueReaders for one of values,
// which SQLite's use of them holds up, and where more readers, a piece
// further ahead each, only crowd the query's thread out of the caches;
// fewer on a machine of fewer processors and for a file of fewer records
// (kLeastReaderRecords each); none, the session read on one thread as
// ScanAhead reads it, for a file of one batch and one whose definitions the
// open found damaged.  The
// environment variable SDB_SQLITE_RANGES, set to a number from 1 to
// kMostReaders, gives how many readers read a file of more than one batch
// (1: none); the tests set it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "opened_file.h"
#include "scan_ahead.h"
#include "sdb/host/session.h"

namespace sdb::sqlite {

class RangeScan {
  public:
    static constexpr unsigned kMostReaders = 8;
    static constexpr unsigned kMostValueReaders = 3;
    static constexpr uint32_t kLeastReaderRecords = 2048;
    static constexpr uint32_t kPieceBatches = ScanAhead::kBatchesAhead;
    static constexpr uint32_t kPieceRecords = kPieceBatches * ScanAhead::kBatchRecords;

    RangeScan() = default;
    ~RangeScan() { Stop(); }
    RangeScan(const RangeScan&) = delete;
    RangeScan& operator=(const RangeScan&) = delete;

    // Starts a scan of every record of the session, which has read none:
    // with the values used, or (valuesWanted false) their positions alone.
    // The session is the scan's until Stop.  `starts`: the pieces' starts an
    // earlier scan of the file found (Remember), taken in place of a walk
    // where the first is where the session's first record begins: as every
    // piece is taken on only where it begins exactly where the reading goes
    // on, a start that no longer holds (the file changed) costs time only.
    void Start(SdbSession* session, bool valuesWanted, const UsedValues& used,
               const std::vector<SdbRecordStart>& starts);
    // The next batch, the one before given back; nullptr once every record
    // is read.  What a reader threw comes out of here.
    const ScanBatch* Next();
    // After the last batch: the pieces' starts for the next scan of the
    // file into *starts, where every one was found; none where one was not
    // where the reading went on; else *starts as it was.
    void Remember(std::vector<SdbRecordStart>* starts) const;
    // Ends the reading and waits for its threads; the session is the
    // caller's again, read as far as the scan went.
    void Stop();

  private:
    struct Reader {
        SessionHandle session;
        std::vector<ScanBatch> batches = std::vector<ScanBatch>(kPieceBatches);
        size_t piece = SIZE_MAX;  // the one it reads or holds
        uint32_t filled = 0;      // of its batches, for that piece
        bool done = false;        // the piece is read
        bool free = true;         // the query is done with the piece before: the reader may read the next
        std::condition_variable wake;
        std::thread thread;
    };
    static unsigned ReadersFor(SdbSession* session, bool valuesWanted);
    // The pieces' starts after the first, as far as the chain leads surely,
    // found on the walking thread and each told as soon as it is known.
    void Walk();
    // Whether piece p's start is known (false once the walk has ended
    // before it); waits until that is told.  lock_ is held.
    bool PieceKnown(std::unique_lock<std::mutex>& lock, size_t p, std::condition_variable& wait);
    void Read(Reader* reader, size_t first);
    // After the last batch of the piece: the scan's session takes on its
    // reading; false where it could not.
    bool TakeOn(Reader& reader);
    void StopThreads();

    SdbSession* session_ = nullptr;
    bool valuesWanted_ = false;
    UsedValues used_;
    std::vector<SdbRecordStart> pieces_;  // sized for every piece at the start; known_ of them found
    std::vector<std::unique_ptr<Reader>> readers_;
    size_t piece_ = 0;    // the one the query is at
    uint32_t batch_ = 0;  // the next of its batches
    bool onReaders_ = false;
    ScanAhead ahead_;  // the scan's session read on by itself

    std::mutex lock_;
    std::condition_variable ready_;  // the query's: a batch filled, a piece read or found, a failure
    size_t known_ = 0;
    bool walked_ = false;
    bool astray_ = false;  // a piece did not begin where the reading went on
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread walker_;
};

}  // namespace sdb::sqlite
