/*
 * Hands batches from one reading thread to a consumer in reading order, through reused slots and,
 * with a stage, through threads that work on the slots in between. Read takes a slot from the free
 * stack, fills it without the lock and publishes it by raising filled_. Next and Taken then
 * alternate on the consumer's thread, Taken giving the slot back. The counters, places and flags
 * are guarded by lock_; a slot's batches belong to the thread that holds it at the time.
 */
#include "slot_ring.h"

#include <algorithm>

#include "records.h"

namespace sdb::tools::dump {

SlotRing::SlotRing(uint32_t slots, uint32_t batchesPerSlot, bool withStage, uint32_t slotsAtFirst)
    : places_(std::max(slots, slotsAtFirst)),
      withStage_(withStage),
      lead_(slots),
      mostAhead_(std::max(slots, slotsAtFirst)) {
    for (uint32_t i = 0; i < places_.size(); ++i) {
        auto slot = std::make_unique<Slot>();
        slot->batches.resize(batchesPerSlot);
        slot->reads.resize(batchesPerSlot);
        slot->index = i;
        slots_.push_back(std::move(slot));
    }
    // Pushed in reverse, so that slot 0 is at the back and goes out first.
    for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) free_.push_back(it->get());
}

void SlotRing::Read(SdbSession* session, std::optional<uint32_t> limit, bool movePointersLater) {
    std::exception_ptr failure;
    try {
        Slot* slot = nullptr;
        ReadRecords(session, limit, [&](uint32_t batch, uint32_t read) {
            if (slot == nullptr) slot = Free();
            if (slot == nullptr) return false;
            RecordBatch& copy = slot->batches[slot->batchCount];
            if (movePointersLater) {
                copy.CopyLeavingPointers(session, batch);
            } else {
                copy.CopyFrom(session, batch);
            }
            slot->reads[slot->batchCount++] = read;
            if (slot->batchCount == slot->batches.size()) {
                Filled();
                slot = nullptr;
            }
            return true;
        });
        // The last slot may be part full: 10 batches at 4 a slot publish 4, 4 and 2.
        if (slot != nullptr) Filled();
    } catch (...) {
        failure = std::current_exception();
    }
    ReadEnded(failure);
}

Slot* SlotRing::Free() {
    std::unique_lock<std::mutex> lock(lock_);
    // Untaken slots never outnumber the places, so slot n cannot land on the place of one still in
    // use: with 4 places, slot 4 waits until slot 0 is taken.
    freed_.wait(lock, [&] { return stop_ || filled_ - taken_ < mostAhead_; });
    if (stop_) return nullptr;
    // Fewer slots in use than there are: one is free.
    Slot* slot = free_.back();
    free_.pop_back();
    PlaceOf(filled_).slot = slot;
    return slot;
}

void SlotRing::Filled() {
    std::lock_guard<std::mutex> lock(lock_);
    Place& place = PlaceOf(filled_);
    ++filled_;
    place.changed.notify_all();
}

void SlotRing::ReadEnded(std::exception_ptr failure) {
    // What the reading thread threw stops nothing: the slots filled before it
    // are still used, and it comes out once they are.
    std::lock_guard<std::mutex> lock(lock_);
    readEnded_ = true;
    if (failure_ == nullptr) failure_ = std::move(failure);
    for (Place& place : places_) place.changed.notify_all();
}

Slot* SlotRing::ToStage(uint64_t n) {
    std::unique_lock<std::mutex> lock(lock_);
    Place& place = PlaceOf(n);
    // Before slot n is filled its place may still hold slot n - places_.size(), so the answer
    // rests on filled_, not on the pointer.
    place.changed.wait(lock, [&] { return stop_ || n < filled_ || readEnded_; });
    return stop_ || n >= filled_ ? nullptr : place.slot;
}

void SlotRing::Staged(uint64_t n) {
    std::lock_guard<std::mutex> lock(lock_);
    Place& place = PlaceOf(n);
    place.slot->staged = true;
    place.changed.notify_all();
}

Slot* SlotRing::Next() {
    std::unique_lock<std::mutex> lock(lock_);
    Place& next = PlaceOf(taken_);
    next.changed.wait(lock, [&] {
        // Slots already filled are still handed out after the reading ends; only stop_ cuts them
        // off.
        return stop_ || (taken_ < filled_ && (next.slot->staged || !withStage_)) || (readEnded_ && taken_ == filled_);
    });
    return stop_ || taken_ == filled_ ? nullptr : next.slot;
}

void SlotRing::Taken() {
    std::lock_guard<std::mutex> lock(lock_);
    Place& place = PlaceOf(taken_);
    place.slot->staged = false;
    place.slot->batchCount = 0;
    free_.push_back(place.slot);
    place.slot = nullptr;
    ++taken_;
    // With slots 2 and slotsAtFirst 4 the bound goes 4, 3, 2 and stays there.
    if (mostAhead_ > lead_) --mostAhead_;
    freed_.notify_all();
}

void SlotRing::Stop(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(lock_);
    stop_ = true;
    if (failure_ == nullptr) failure_ = std::move(failure);
    freed_.notify_all();
    for (Place& place : places_) place.changed.notify_all();
}

std::exception_ptr SlotRing::failure() {
    std::lock_guard<std::mutex> lock(lock_);
    return failure_;
}

}  // namespace sdb::tools::dump
