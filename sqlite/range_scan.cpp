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
    return *end == '\0' && n >= 1 && n <= RangeScan::kMostReaders ? static_cast<unsigned>(n) : 0;
}

}  // namespace

unsigned RangeScan::ReadersFor(SdbSession* session) {
    const uint32_t records = SdbSessionAnnouncedRecords(session);
    if (records <= ScanAhead::kBatchRecords || SdbSessionDamageCount(session) > 0) return 1;
    if (const unsigned asked = ReadersAsked(); asked > 0) return asked;
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(std::min(processors, records / kLeastReaderRecords), 1u, kMostReaders);
}

void RangeScan::FindPieces() {
    SdbRecordStart at{};
    if (SdbSessionReadingAt(session_, &at) != 1) return;
    pieces_.push_back(at);
    while (SdbSessionWalkRecords(session_, &at, kPieceRecords, &at) == 1) pieces_.push_back(at);
}

void RangeScan::Start(SdbSession* session, bool valuesWanted, const UsedValues& used) {
    Stop();
    session_ = session;
    valuesWanted_ = valuesWanted;
    used_ = used;
    unsigned readers = ReadersFor(session);
    if (readers > 1) FindPieces();
    readers = static_cast<unsigned>(std::min<size_t>(readers, pieces_.size()));
    for (unsigned j = 0; j < readers && readers > 1; ++j) {
        auto reader = std::make_unique<Reader>();
        reader->session = OpenSibling(session);
        if (!reader->session) break;
        readers_.push_back(std::move(reader));
    }
    if (readers < 2 || readers_.size() < readers) {
        readers_.clear();
        ahead_.Start(session, valuesWanted, used, valuesWanted);
        return;
    }
    onReaders_ = true;
    for (size_t j = 0; j < readers_.size(); ++j) {
        Reader* reader = readers_[j].get();
        reader->thread = std::thread([this, reader, j] { Read(reader, j); });
    }
}

void RangeScan::Read(Reader* reader, size_t first) {
    SdbSession* session = reader->session.get();
    try {
        for (size_t p = first; p < pieces_.size(); p += readers_.size()) {
            {
                std::unique_lock<std::mutex> lock(lock_);
                changed_.wait(lock, [&] { return stop_ || reader->free; });
                if (stop_) return;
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
                    reader->filled = b + 1;
                    changed_.notify_all();
                }
                goesOn = goesOn && SdbSessionStatus(session) == SDB_STATUS_STOPPED;
            }
            std::lock_guard<std::mutex> lock(lock_);
            reader->done = true;
            changed_.notify_all();
            if (!goesOn) return;  // nothing this session reads later is wanted
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(lock_);
        if (!failure_) failure_ = std::current_exception();
        reader->done = true;
        changed_.notify_all();
    }
}

bool RangeScan::TakeOn(Reader& reader) {
    if (SdbSessionJoinRange(session_, reader.session.get()) != SDB_OK) {
        // Only a piece set to where the session's reading went on was read.
        if (reader.filled == 0) return false;
        throw std::runtime_error("a range of the records read on its own could not be joined to the reading");
    }
    std::lock_guard<std::mutex> lock(lock_);
    reader.free = true;
    changed_.notify_all();
    return true;
}

const ScanBatch* RangeScan::Next() {
    while (onReaders_) {
        Reader& reader = *readers_[piece_ % readers_.size()];
        {
            std::unique_lock<std::mutex> lock(lock_);
            changed_.wait(lock, [&] {
                return failure_ || (reader.piece == piece_ && !reader.free && (batch_ < reader.filled || reader.done));
            });
            if (failure_) std::rethrow_exception(failure_);
            if (batch_ < reader.filled) return &reader.batches[batch_++];
        }
        const bool taken = TakeOn(reader);
        ++piece_;
        batch_ = 0;
        SdbRecordStart here{};
        const bool goesOn = SdbSessionReadingAt(session_, &here) == 1;
        if (taken && goesOn && piece_ < pieces_.size() && SameStart(here, pieces_[piece_])) continue;
        // The session reads on by itself from where it stands, or has ended.
        StopReaders();
        if (!goesOn) return nullptr;
        ahead_.Start(session_, valuesWanted_, used_, valuesWanted_);
    }
    return ahead_.Next();
}

void RangeScan::StopReaders() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        stop_ = true;
        changed_.notify_all();
    }
    for (auto& reader : readers_) {
        if (reader->thread.joinable()) reader->thread.join();
    }
    readers_.clear();
    onReaders_ = false;
    stop_ = false;
}

void RangeScan::Stop() {
    StopReaders();
    ahead_.Stop();
    pieces_.clear();
    piece_ = 0;
    batch_ = 0;
    failure_ = nullptr;
    session_ = nullptr;
}

}  // namespace sdb::sqlite
