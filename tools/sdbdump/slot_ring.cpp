#include "slot_ring.h"

#include "records.h"

namespace sdb::tools::dump {

SlotRing::SlotRing(uint32_t slots, uint32_t batchesPerSlot, bool withStage) : withStage_(withStage) {
    for (uint32_t i = 0; i < slots; ++i) {
        auto slot = std::make_unique<Slot>();
        slot->batches.resize(batchesPerSlot);
        slot->reads.resize(batchesPerSlot);
        slots_.push_back(std::move(slot));
    }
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
        if (slot != nullptr) Filled();
    } catch (...) {
        failure = std::current_exception();
    }
    ReadEnded(failure);
}

Slot* SlotRing::Free() {
    std::unique_lock<std::mutex> lock(lock_);
    freed_.wait(lock, [&] { return stop_ || filled_ - taken_ < slots_.size(); });
    return stop_ ? nullptr : &SlotOf(filled_);
}

void SlotRing::Filled() {
    std::lock_guard<std::mutex> lock(lock_);
    Slot& slot = SlotOf(filled_);
    ++filled_;
    slot.changed.notify_all();
}

void SlotRing::ReadEnded(std::exception_ptr failure) {
    // What the reading thread threw stops nothing: the slots filled before it
    // are still used, and it comes out once they are.
    std::lock_guard<std::mutex> lock(lock_);
    readEnded_ = true;
    if (failure_ == nullptr) failure_ = std::move(failure);
    for (const std::unique_ptr<Slot>& slot : slots_) slot->changed.notify_all();
}

Slot* SlotRing::ToStage(uint64_t n) {
    std::unique_lock<std::mutex> lock(lock_);
    Slot& slot = SlotOf(n);
    slot.changed.wait(lock, [&] { return stop_ || n < filled_ || readEnded_; });
    return stop_ || n >= filled_ ? nullptr : &slot;
}

void SlotRing::Staged(uint64_t n) {
    std::lock_guard<std::mutex> lock(lock_);
    Slot& slot = SlotOf(n);
    slot.staged = true;
    slot.changed.notify_all();
}

Slot* SlotRing::Next() {
    std::unique_lock<std::mutex> lock(lock_);
    Slot& next = SlotOf(taken_);
    next.changed.wait(lock, [&] {
        return stop_ || (taken_ < filled_ && (next.staged || !withStage_)) || (readEnded_ && taken_ == filled_);
    });
    return stop_ || taken_ == filled_ ? nullptr : &next;
}

void SlotRing::Taken() {
    std::lock_guard<std::mutex> lock(lock_);
    Slot& slot = SlotOf(taken_);
    slot.staged = false;
    slot.batchCount = 0;
    ++taken_;
    freed_.notify_all();
}

void SlotRing::Stop(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(lock_);
    stop_ = true;
    if (failure_ == nullptr) failure_ = std::move(failure);
    freed_.notify_all();
    for (const std::unique_ptr<Slot>& slot : slots_) slot->changed.notify_all();
}

std::exception_ptr SlotRing::failure() {
    std::lock_guard<std::mutex> lock(lock_);
    return failure_;
}

}  // namespace sdb::tools::dump
