/*
 * Copies a session's records batch by batch into buffers of its own and hands them to one
 * consumer, through a ring filled by a reading thread or, unthreaded, through the first buffer
 * alone. The reader gets a buffer from Free, fills it without holding the lock and publishes it
 * with Filled; Next gives back the batch handed out before and waits for the following one. Start
 * must come before Next, and Stop before the session is used elsewhere or closed.
 */
#include "scan_ahead.h"

#include <algorithm>
#include <utility>

namespace sdb::sqlite {

void ScanBatch::Place(const UsedValues& used) {
    slots_.clear();
    for (const MadeColumn& m : used.made) slots_.push_back(m.column);
    for (uint32_t c : used.copied) {
        if (std::find(slots_.begin(), slots_.end(), c) == slots_.end()) slots_.push_back(c);
    }
    // Starts from the old size, so the tables never shrink and a column that only an earlier scan
    // used is set back to -1.
    uint32_t columns = static_cast<uint32_t>(slotOf_.size());
    for (uint32_t c : slots_) columns = std::max(columns, c + 1);
    // With made column 5 and copied columns 2 and 5, slots_ is {5, 2} and columns is 6:
    // placing_[5] = 0 and placing_[2] = 1, then placing_[8] = 0 and placing_[11] = 1.
    placing_.assign(2 * static_cast<size_t>(columns), -1);  // where each lies in a row, then among the doubles
    for (size_t k = 0; k < slots_.size(); ++k) placing_[slots_[k]] = static_cast<int32_t>(k);
    for (size_t k = 0; k < used.copied.size(); ++k) placing_[columns + used.copied[k]] = static_cast<int32_t>(k);
    slotOf_.resize(columns, -1);
    copiedOf_.resize(columns, -1);
    // Written only where it changes, so that the thread that uses the
    // batches keeps its copy of it from one batch to the next.
    for (uint32_t c = 0; c < columns; ++c) {
        if (slotOf_[c] != placing_[c]) slotOf_[c] = placing_[c];
        if (copiedOf_[c] != placing_[columns + c]) copiedOf_[c] = placing_[columns + c];
    }
    width_ = static_cast<uint32_t>(slots_.size());
    copiedWidth_ = static_cast<uint32_t>(used.copied.size());
}

void ScanBatch::CopyFrom(const SdbSession* session, const UsedValues& used) {
    columns_.Make(session, used.made);
    Place(used);
    const uint32_t count = SdbSessionBatchSize(session);
    positions_.resize(count);
    SdbSessionBatchPositions(session, positions_.data(), count);
    present_.resize(static_cast<size_t>(count) * width_);
    numbers_.resize(static_cast<size_t>(count) * copiedWidth_);
    uint8_t* present = present_.data();
    double* number = numbers_.data();
    for (uint32_t i = 0; i < count; ++i) {
        const SdbRecord& r = *SdbSessionBatchRecord(session, i);
        for (uint32_t c : slots_) *present++ = c < r.valueCount && r.values[c].bytes != nullptr ? 1 : 0;
        for (uint32_t c : used.copied) {
            *number++ = c < r.valueCount && r.values[c].bytes != nullptr ? SdbValueDouble(r.values[c].bytes) : 0.0;
        }
    }
}

bool ReadBatchInto(SdbSession* session, bool valuesWanted, const UsedValues& used, uint32_t most, ScanBatch* batch) {
    uint32_t read = 0;
    if (valuesWanted) {
        read = SdbSessionReadBatch(session, most);
    } else {
        SdbSessionReadColumns(session, most, nullptr, 0, &read);
    }
    if (read == 0) return false;
    batch->CopyFrom(session, used);
    return true;
}

void ScanAhead::Start(SdbSession* session, bool valuesWanted, UsedValues used, bool threaded) {
    Stop();
    session_ = session;
    valuesWanted_ = valuesWanted;
    used_ = std::move(used);
    ended_ = false;
    if (!threaded) return;  // read on the caller's thread
    thread_ = std::thread([this] {
        std::exception_ptr failure;
        try {
            while (ScanBatch* free = Free()) {
                if (!ReadBatchInto(session_, valuesWanted_, used_, kBatchRecords, free)) break;
                Filled();
            }
        } catch (...) {
            // An exception that left the thread's function would end the process, so it is kept
            // for Next to rethrow.
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(lock_);
        ended_ = true;
        failure_ = std::move(failure);
        changed_.notify_all();
    });
}

ScanBatch* ScanAhead::Free() {
    std::unique_lock<std::mutex> lock(lock_);
    // The batch the consumer holds still counts, as taken_ rises only when it is given back. With
    // taken_ 4 and filled_ 7 the reader waits, because slot 7 % 3 = 1 still holds batch 4.
    changed_.wait(lock, [&] { return stop_ || filled_ - taken_ < kBatchesAhead; });
    return stop_ ? nullptr : &batches_[filled_ % kBatchesAhead];
}

void ScanAhead::Filled() {
    std::lock_guard<std::mutex> lock(lock_);
    ++filled_;
    changed_.notify_all();
}

const ScanBatch* ScanAhead::Next() {
    if (!thread_.joinable()) {
        if (ended_) return nullptr;
        ended_ = !ReadBatchInto(session_, valuesWanted_, used_, kBatchRecords, &batches_[0]);
        return ended_ ? nullptr : &batches_[0];
    }
    std::unique_lock<std::mutex> lock(lock_);
    if (holding_) {
        holding_ = false;
        ++taken_;
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return ended_ || taken_ < filled_; });
    // Equal counts after the wait mean that reading has ended, so batches filled before a failure
    // are handed out first.
    if (taken_ == filled_) {
        if (failure_) std::rethrow_exception(failure_);
        return nullptr;
    }
    holding_ = true;
    return &batches_[taken_ % kBatchesAhead];
}

void ScanAhead::Stop() {
    if (thread_.joinable()) {
        {
            // Set under the lock, so that a reader about to wait in Free cannot miss it. A read
            // under way is finished before the join returns.
            std::lock_guard<std::mutex> lock(lock_);
            stop_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }
    filled_ = 0;
    taken_ = 0;
    holding_ = false;
    stop_ = false;
    failure_ = nullptr;
    ended_ = true;  // nothing more to read until Start
    session_ = nullptr;
}

}  // namespace sdb::sqlite
