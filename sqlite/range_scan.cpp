/*
 * Hands out a file's records in order while several threads read them. Start sets up the readers
 * and, if needed, the walker, or leaves all to ahead_; Walk raises known_ as it finds where pieces
 * begin, Read fills a reader's slots piece by piece, and Next gives out the batches and joins each
 * finished piece to the scan's session. The mutex lock_ guards the counters and flags, while
 * batches and starts are written outside it and count as readable only once filled or known_
 * covers them.
 */
#include "range_scan.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace sdb::sqlite {

namespace {

bool SameStart(const SdbRecordStart& a, const SdbRecordStart& b) {
    return a.position == b.position && a.blockEnd == b.blockEnd && a.index == b.index && a.chain == b.chain;
}

// The readers SDB_SQLITE_RANGES asks for, 0 where it asks for none.
unsigned ReadersAsked() {
    const char* asked = std::getenv("SDB_SQLITE_RANGES");
    if (asked == nullptr) return 0;
    char* end = nullptr;
    const unsigned long n = std::strtoul(asked, &end, 10);
    // The whole text must be a number in range: "4" gives 4, while "4x", "0" and "9" give 0 and
    // leave the choice to ReadersFor.
    return *end == '\0' && n >= 1 && n <= RangeScan::kMostReaders ? static_cast<unsigned>(n) : 0;
}

}  // namespace

unsigned RangeScan::ReadersFor(SdbSession* session, bool valuesWanted) {
    const uint32_t records = SdbSessionAnnouncedRecords(session);
    if (records <= ScanAhead::kBatchRecords || SdbSessionDamageCount(session) > 0) return 1;
    if (const unsigned asked = ReadersAsked(); asked > 0) return asked;
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const unsigned most = valuesWanted ? kMostValueReaders : kMostReaders;
    // On 8 processors 10000 records give 10000 / 2048 = 4, so 4 readers for positions but 3 for
    // values. An unknown processor count, reported as 0, was raised to 1 above.
    return std::clamp(std::min(processors, records / kLeastReaderRecords), 1u, most);
}

void RangeScan::Walk() {
    // A piece at a time for the readers' first, so that each starts as soon
    // as it can; then a few at a time, the file asked for large pieces.
    constexpr uint32_t kPiecesAtOnce = 8;
    try {
        SdbRecordStart from = pieces_[0];
        for (size_t found = 1; found < pieces_.size();) {
            const size_t step = found < readers_.size() ? 1 : kPiecesAtOnce;
            const auto most = static_cast<uint32_t>(std::min(step, pieces_.size() - found));
            // Written without the lock: other threads look at an element of pieces_ only once
            // known_ has passed it, and the vector is not resized while they run.
            const uint32_t walked = SdbSessionWalkRecords(session_, &from, kPieceRecords, &pieces_[found], most);
            std::lock_guard<std::mutex> lock(lock_);
            found += walked;
            known_ = found;
            // Fewer starts than asked for means the walk can lead no further, so known_ stays
            // short of the number of pieces.
            if (walked < most || stop_) break;
            from = pieces_[found - 1];
            for (auto& reader : readers_) reader->wake.notify_one();
            ready_.notify_one();
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(lock_);
        if (!failure_) failure_ = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(lock_);
    // Set also when the walk ends early, or a thread waiting in PieceKnown for a later piece would
    // never wake.
    walked_ = true;
    for (auto& reader : readers_) reader->wake.notify_one();
    ready_.notify_one();
}

bool RangeScan::PieceKnown(std::unique_lock<std::mutex>& lock, size_t p, std::condition_variable& wait) {
    // The wait also ends on a stop or a failure, and the result does not tell these apart, so
    // callers check the flags themselves.
    wait.wait(lock, [&] { return stop_ || failure_ || p < known_ || walked_; });
    return p < known_;
}

void RangeScan::Start(SdbSession* session, bool valuesWanted, const UsedValues& used,
                      const std::vector<SdbRecordStart>& starts) {
    Stop();
    session_ = session;
    valuesWanted_ = valuesWanted;
    used_ = used;
    const unsigned readers = ReadersFor(session, valuesWanted);
    SdbRecordStart first{};
    if (readers > 1 && SdbSessionReadingAt(session, &first) == 1) {
        // Rounds up, so one record more than a full piece makes two pieces. The full size is set
        // before any thread starts, as they index the vector unlocked.
        pieces_.resize((SdbSessionAnnouncedRecords(session) + kPieceRecords - 1) / kPieceRecords);
        pieces_[0] = first;
        known_ = 1;
        for (size_t j = 0; j < std::min<size_t>(readers, pieces_.size()); ++j) {
            auto reader = std::make_unique<Reader>();
            reader->session = OpenSibling(session);
            // The readers opened so far carry on if there are at least two; otherwise ahead_ reads
            // the file alone.
            if (!reader->session) break;
            readers_.push_back(std::move(reader));
        }
    }
    if (readers_.size() < 2) {
        readers_.clear();
        pieces_.clear();
        known_ = 0;
        ahead_.Start(session, valuesWanted, used, valuesWanted);
        return;
    }
    onReaders_ = true;
    if (starts.size() == pieces_.size() && SameStart(starts[0], first)) {
        pieces_ = starts;
        known_ = pieces_.size();
        walked_ = true;
    } else {
        walker_ = std::thread([this] { Walk(); });
    }
    // Threads start only once readers_ is complete, because Read takes its size as the stride: of
    // 3 readers, the second reads pieces 1, 4, 7 and so on.
    for (size_t j = 0; j < readers_.size(); ++j) {
        Reader* reader = readers_[j].get();
        reader->thread = std::thread([this, reader, j] { Read(reader, j); });
    }
}

void RangeScan::Read(Reader* reader, size_t first) {
    SdbSession* session = reader->session.get();
    try {
        for (size_t p = first;; p += readers_.size()) {
            {
                std::unique_lock<std::mutex> lock(lock_);
                // The slots still hold the piece before until TakeOn sets free; filling them
                // earlier would overwrite batches the query is using.
                reader->wake.wait(lock, [&] { return stop_ || reader->free; });
                if (!PieceKnown(lock, p, reader->wake) || stop_ || failure_) return;
                reader->free = false;
                reader->piece = p;
                reader->filled = 0;
                reader->done = false;
            }
            bool goesOn = SdbSessionSeekRecord(session, &pieces_[p]) == SDB_OK;
            for (uint32_t b = 0; b < kPieceBatches && goesOn; ++b) {
                goesOn = ReadBatchInto(session, valuesWanted_, used_, ScanAhead::kBatchRecords, &reader->batches[b]);
                if (goesOn) {
                    std::lock_guard<std::mutex> lock(lock_);
                    // Raised only after the batch is complete, as Next may hand out every batch
                    // below filled while this thread reads the following one.
                    reader->filled = b + 1;
                    if (piece_ == p) ready_.notify_one();
                }
                goesOn = goesOn && SdbSessionStatus(session) == SDB_STATUS_STOPPED;
            }
            std::lock_guard<std::mutex> lock(lock_);
            reader->done = true;
            ready_.notify_one();
            if (!goesOn) return;  // nothing this session reads later is wanted
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(lock_);
        // The first failure is kept, and Next throws it again on the query's thread.
        if (!failure_) failure_ = std::current_exception();
        reader->done = true;
        ready_.notify_one();
    }
}

bool RangeScan::TakeOn(Reader& reader) {
    // The join comes before free is set, since a freed reader at once moves its session to another
    // piece. On false the reader stays unfreed until StopThreads ends it.
    if (SdbSessionJoinRange(session_, reader.session.get()) != SDB_OK) {
        // Only a piece set to where the session's reading went on was read.
        if (reader.filled == 0) return false;
        throw std::runtime_error("a range of the records read on its own could not be joined to the reading");
    }
    std::lock_guard<std::mutex> lock(lock_);
    reader.free = true;
    reader.wake.notify_one();
    return true;
}

const ScanBatch* RangeScan::Next() {
    while (onReaders_) {
        // The counterpart of the stride in Read: piece p is always with reader p modulo their
        // number.
        Reader& reader = *readers_[piece_ % readers_.size()];
        {
            std::unique_lock<std::mutex> lock(lock_);
            ready_.wait(lock, [&] {
                return failure_ || (reader.piece == piece_ && !reader.free && (batch_ < reader.filled || reader.done));
            });
            if (failure_) std::rethrow_exception(failure_);
            // The pointer stays good after the lock is released, because the reader cannot refill
            // its slots until a later call has passed the last batch and reached TakeOn.
            if (batch_ < reader.filled) return &reader.batches[batch_++];
        }
        const bool taken = TakeOn(reader);
        ++piece_;
        batch_ = 0;
        SdbRecordStart here{};
        const bool goesOn = SdbSessionReadingAt(session_, &here) == 1;
        bool known = false;
        {
            std::unique_lock<std::mutex> lock(lock_);
            // Past the last piece this waits for the walk to end and gives false, as known_ never
            // exceeds the number of pieces; pieces_[piece_] below is thus not read out of range.
            known = PieceKnown(lock, piece_, ready_);
            if (failure_) std::rethrow_exception(failure_);
        }
        if (taken && goesOn && known && SameStart(here, pieces_[piece_])) continue;
        // The session reads on by itself from where it stands, or has ended.
        astray_ = astray_ || (goesOn && piece_ < pieces_.size());
        // Clears onReaders_ as well, so the loop ends and later batches come from ahead_.
        StopThreads();
        if (!goesOn) return nullptr;
        ahead_.Start(session_, valuesWanted_, used_, valuesWanted_);
    }
    return ahead_.Next();
}

void RangeScan::Remember(std::vector<SdbRecordStart>* starts) const {
    if (astray_) {
        // An empty list cannot match the number of pieces, so the next Start walks the file anew.
        starts->clear();
    } else if (walked_ && known_ == pieces_.size() && known_ > 1) {
        *starts = pieces_;
    }
}

void RangeScan::StopThreads() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Set under the lock, so that a reader between testing its condition and going to sleep
        // cannot miss the wake-up.
        stop_ = true;
        for (auto& reader : readers_) reader->wake.notify_one();
    }
    if (walker_.joinable()) walker_.join();
    for (auto& reader : readers_) {
        if (reader->thread.joinable()) reader->thread.join();
    }
    readers_.clear();
    onReaders_ = false;
    // Lowered only after every thread is joined. The starts, known_ and walked_ are left for
    // Remember, and Stop clears them.
    stop_ = false;
}

void RangeScan::Stop() {
    StopThreads();
    ahead_.Stop();
    pieces_.clear();
    known_ = 0;
    walked_ = false;
    astray_ = false;
    piece_ = 0;
    batch_ = 0;
    failure_ = nullptr;
    session_ = nullptr;
}

}  // namespace sdb::sqlite
