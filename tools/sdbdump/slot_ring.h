// The batches read ahead on a thread of their own (read_ahead.h,
// format_ahead.h): a ring of slots, each of up to a few batches, that the
// reading thread fills in turn while other threads use the slots before.
// Slot n (from 0) is the nth the reading thread fills; the caller's thread
// takes the slots in that order, each once it is filled or, in a ring
// with a stage between, once that stage has done with it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "read_ahead.h"
#include "sdb/host/session.h"

namespace sdb::tools::dump {

// A few batches on their way.
struct Slot {
    std::vector<RecordBatch> batches;  // the first batchCount are filled
    std::vector<uint32_t> reads;       // of each: the records read with it
    uint32_t batchCount = 0;
    bool staged = false;  // the stage between has done with it
    uint32_t index = 0;   // which of the ring's slots it is, from 0
};

class SlotRing {
  public:
    // At most `slots` slots read and not yet taken once the users keep up;
    // at first up to `slotsAtFirst` (where more), one fewer for each slot
    // taken, so that a reading that its users wait for at the start goes
    // on meanwhile.  The slot freed last is filled next: as few slots as
    // the users need are in use.  With a stage, the caller takes a slot only
    // once Staged(n) is called.
    SlotRing(uint32_t slots, uint32_t batchesPerSlot, bool withStage, uint32_t slotsAtFirst = 0);
    SlotRing(const SlotRing&) = delete;
    SlotRing& operator=(const SlotRing&) = delete;

    // The slots there are (Slot::index is below it).
    uint32_t slots() const { return static_cast<uint32_t>(slots_.size()); }

    // The reading thread's loop: the session's batches copied into the
    // slots in turn (their pointers left for the user to move when
    // movePointersLater), until the reading ends, `limit` records are read
    // or everything stops.
    void Read(SdbSession* session, std::optional<uint32_t> limit, bool movePointersLater);

    // A thread of the stage: slot n once it is filled, or nullptr when there
    // is none (the reading ended before it) or everything stops.
    Slot* ToStage(uint64_t n);
    void Staged(uint64_t n);

    // The caller's thread: the next slot once it is ready, or nullptr once
    // every slot filled is taken or everything stops; then Taken.
    Slot* Next();
    void Taken();

    // Any thread: everything stops, with what a thread threw (the first one kept).
    void Stop(std::exception_ptr failure = nullptr);
    std::exception_ptr failure();

  private:
    Slot* Free();
    void Filled();
    void ReadEnded(std::exception_ptr failure);
    // Where slot n stands: the slot filled as the nth, and what its waiter
    // waits on (it filled, or its stage done), so that no other thread wakes.
    struct Place {
        Slot* slot = nullptr;
        std::condition_variable changed;
    };
    Place& PlaceOf(uint64_t n) { return places_[n % places_.size()]; }

    std::mutex lock_;
    std::condition_variable freed_;  // a slot taken, which the reading thread may wait for
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<Place> places_;  // one for each slot read and not yet taken
    std::vector<Slot*> free_;    // the slot freed last at the back
    const bool withStage_;
    const uint32_t lead_;  // the most slots read and not yet taken once the users keep up
    uint32_t mostAhead_;   // now
    uint64_t filled_ = 0;
    uint64_t taken_ = 0;
    bool readEnded_ = false;
    bool stop_ = false;
    std::exception_ptr failure_;
};

// The threads of a ring, stopped and waited for however the caller's loop ends.
class RingThreads {
  public:
    explicit RingThreads(SlotRing* ring) : ring_(ring) {}
    ~RingThreads() {
        ring_->Stop();
        for (std::thread& t : threads_) t.join();
    }
    RingThreads(const RingThreads&) = delete;
    RingThreads& operator=(const RingThreads&) = delete;
    void Add(std::thread thread) { threads_.push_back(std::move(thread)); }

  private:
    SlotRing* ring_;
    std::vector<std::thread> threads_;
};

}  // namespace sdb::tools::dump
