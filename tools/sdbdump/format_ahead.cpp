#include "format_ahead.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "read_ahead.h"
#include "records.h"

namespace sdb::tools::dump {

namespace {

// Slots read but not yet written: one for each formatting thread and the
// one being filled.  More only spread the copies over more memory than the
// caches keep near the threads, and the reading slows (docs/bench).
constexpr uint32_t kSlots = kMostFormatThreads + 1;

// The session's batches one slot takes: a few, so that the threads hand
// each other a slot seldom (each handing wakes a thread).
constexpr uint32_t kBatchesPerSlot = 4;

// A few batches on their way: their records, then their text.
struct Slot {
    std::array<RecordBatch, kBatchesPerSlot> batches;
    uint32_t batchCount = 0;  // of batches, filled
    Output text{Output::InMemory{}};
    uint32_t read = 0;       // the records read with it
    bool formatted = false;  // its text is made
    // Its batch filled or its text made: a formatting thread or the writer
    // waits for it, so that no other thread wakes.
    std::condition_variable changed;
};

// The slots between the reading thread, the formatting threads and the
// caller's, which writes.  Batch n is in slot n % kSlots, from when the
// reading thread fills it until the caller has written its text.
class SlotRing {
  public:
    // The reading thread: the slot of the next batch, or nullptr once
    // everything is to stop.
    Slot* Free() {
        std::unique_lock<std::mutex> lock(lock_);
        freed_.wait(lock, [&] { return stop_ || filled_ - written_ < kSlots; });
        return stop_ ? nullptr : &slots_[filled_ % kSlots];
    }
    void Filled(uint32_t read) {
        std::lock_guard<std::mutex> lock(lock_);
        Slot& slot = slots_[filled_ % kSlots];
        slot.read = read;
        ++filled_;
        slot.changed.notify_all();
    }
    void ReadEnded() {
        std::lock_guard<std::mutex> lock(lock_);
        readEnded_ = true;
        for (Slot& slot : slots_) slot.changed.notify_all();
    }

    // A formatting thread: the slot of batch n once it is filled, or
    // nullptr when there is none (the reading ended before it) or
    // everything is to stop.
    Slot* ToFormat(uint64_t n) {
        std::unique_lock<std::mutex> lock(lock_);
        Slot& slot = slots_[n % kSlots];
        slot.changed.wait(lock, [&] { return stop_ || n < filled_ || readEnded_; });
        return stop_ || n >= filled_ ? nullptr : &slot;
    }
    void Formatted(uint64_t n) {
        std::lock_guard<std::mutex> lock(lock_);
        Slot& slot = slots_[n % kSlots];
        slot.formatted = true;
        slot.changed.notify_all();
    }

    // The caller's thread: the slot of the next batch once its text is
    // made, or nullptr once every batch read is written or everything is to
    // stop.
    Slot* ToWrite() {
        std::unique_lock<std::mutex> lock(lock_);
        Slot& next = slots_[written_ % kSlots];
        next.changed.wait(lock, [&] {
            return stop_ || (written_ < filled_ && next.formatted) || (readEnded_ && written_ == filled_);
        });
        return stop_ || written_ == filled_ ? nullptr : &next;
    }
    void Written() {
        std::lock_guard<std::mutex> lock(lock_);
        slots_[written_ % kSlots].formatted = false;
        slots_[written_ % kSlots].batchCount = 0;
        ++written_;
        freed_.notify_all();
    }

    // Any thread: everything stops, with what a thread threw (the first one kept).
    void Stop(std::exception_ptr failure = nullptr) {
        std::lock_guard<std::mutex> lock(lock_);
        stop_ = true;
        if (failure_ == nullptr) failure_ = std::move(failure);
        freed_.notify_all();
        for (Slot& slot : slots_) slot.changed.notify_all();
    }
    // What the reading thread threw, kept without stopping the others: the
    // batches read before it are still written.
    void ReadFailed(std::exception_ptr failure) {
        std::lock_guard<std::mutex> lock(lock_);
        if (failure_ == nullptr) failure_ = std::move(failure);
    }
    std::exception_ptr failure() {
        std::lock_guard<std::mutex> lock(lock_);
        return failure_;
    }

  private:
    std::mutex lock_;
    std::condition_variable freed_;  // a slot written, which the reading thread may wait for
    std::array<Slot, kSlots> slots_;
    uint64_t filled_ = 0;
    uint64_t written_ = 0;
    bool readEnded_ = false;
    bool stop_ = false;
    std::exception_ptr failure_;
};

void ReadInto(SlotRing* ring, SdbSession* session, std::optional<uint32_t> limit) {
    try {
        Slot* slot = nullptr;
        uint32_t slotRead = 0;
        ReadRecords(session, limit, [&](uint32_t batch, uint32_t read) {
            if (slot == nullptr) slot = ring->Free();
            if (slot == nullptr) return false;
            // The pointers are moved by the formatting thread.
            slot->batches[slot->batchCount++].CopyLeavingPointers(session, batch);
            slotRead = read;
            if (slot->batchCount == kBatchesPerSlot) {
                ring->Filled(slotRead);
                slot = nullptr;
            }
            return true;
        });
        if (slot != nullptr) ring->Filled(slotRead);
    } catch (...) {
        ring->ReadFailed(std::current_exception());
    }
    ring->ReadEnded();
}

// Batches first, first + step, first + 2 step, ... formatted by `format`.
void FormatEvery(SlotRing* ring, uint64_t first, uint64_t step, RecordFormat* format, Output* text) {
    try {
        for (uint64_t n = first;; n += step) {
            Slot* slot = ring->ToFormat(n);
            if (slot == nullptr) return;
            // The format writes to `text`, this thread's, which takes the
            // slot's buffer for the batch and hands it back with its text.
            text->Trade(&slot->text);
            text->Clear();
            for (uint32_t b = 0; b < slot->batchCount; ++b) {
                RecordBatch& batch = slot->batches[b];
                batch.MovePointers();
                for (uint32_t i = 0; i < batch.size(); ++i) format->Record(batch[i]);
            }
            text->Trade(&slot->text);
            ring->Formatted(n);
        }
    } catch (...) {
        ring->Stop(std::current_exception());
    }
}

// Stops every thread and waits for them, however the caller's loop ends.
class JoinedThreads {
  public:
    explicit JoinedThreads(SlotRing* ring) : ring_(ring) {}
    ~JoinedThreads() {
        ring_->Stop();
        for (std::thread& t : threads_) t.join();
    }
    JoinedThreads(const JoinedThreads&) = delete;
    JoinedThreads& operator=(const JoinedThreads&) = delete;
    void Add(std::thread thread) { threads_.push_back(std::move(thread)); }

  private:
    SlotRing* ring_;
    std::vector<std::thread> threads_;
};

}  // namespace

unsigned FormatThreads(uint32_t records, unsigned processors, unsigned most) {
    if (records <= kBatchRecords || processors < 4) return 0;
    return std::min({most, kMostFormatThreads, processors - 2});
}

uint64_t FormatRecordsAhead(SdbSession* session, std::optional<uint32_t> limit, unsigned threads,
                            const MakeThreadFormat& make, Output* out,
                            const std::function<bool(uint32_t read)>& onWritten) {
    SlotRing ring;
    // Made on this thread, before any thread starts: a format's maker is
    // not asked to be safe across threads.
    std::vector<std::unique_ptr<Output>> texts;
    std::vector<std::unique_ptr<RecordFormat>> formats;
    for (unsigned t = 0; t < threads; ++t) {
        texts.push_back(std::make_unique<Output>(Output::InMemory{}));
        formats.push_back(make(texts.back().get()));
    }
    uint64_t written = 0;
    {
        JoinedThreads joined(&ring);
        joined.Add(std::thread(ReadInto, &ring, session, limit));
        for (unsigned t = 0; t < threads; ++t) {
            joined.Add(std::thread(FormatEvery, &ring, t, threads, formats[t].get(), texts[t].get()));
        }
        while (Slot* slot = ring.ToWrite()) {
            out->Append(slot->text);
            for (uint32_t b = 0; b < slot->batchCount; ++b) written += slot->batches[b].size();
            const uint32_t read = slot->read;
            ring.Written();
            if (!onWritten(read)) break;
        }
    }
    if (std::exception_ptr failure = ring.failure()) std::rethrow_exception(failure);
    return written;
}

}  // namespace sdb::tools::dump
