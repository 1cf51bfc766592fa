#include "distinct_texts.h"

#include <algorithm>
#include <cstring>

namespace sdb::host {

namespace {

constexpr size_t kFirstSlots = 1024;
constexpr size_t kFirstBytes = 64 * 1024;

}  // namespace

void DistinctTexts::Clear() {
    used_ = 0;
    starts_.clear();
    std::fill(slots_.begin(), slots_.end(), Slot{0, 0});
    looking_ = true;
    inWindow_ = 0;
    newInWindow_ = 0;
}

// Eight bytes at a time, mixed by multiplication; only this process compares
// the results.  The bytes after the last whole eight are taken with loads of
// a fixed size that may overlap the bytes before (the length is mixed in
// first), not with a copy of their own length.
uint32_t DistinctTexts::Hash(const char* text, size_t length) {
    uint64_t h = 0x9E3779B97F4A7C15ull * (length + 1);
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    uint64_t tail = 0;
    if (length >= 8) {
        if (i < length) std::memcpy(&tail, text + length - 8, 8);
    } else if (length >= 4) {
        uint32_t first = 0;
        uint32_t last = 0;
        std::memcpy(&first, text, 4);
        std::memcpy(&last, text + length - 4, 4);
        tail = first | uint64_t{last} << 32;
    } else if (length > 0) {
        tail = static_cast<uint8_t>(text[0]) | uint64_t{static_cast<uint8_t>(text[length / 2])} << 8 |
               uint64_t{static_cast<uint8_t>(text[length - 1])} << 16;
    }
    h = (h ^ tail) * 0x94D049BB133111EBull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// Twice the slots (a table at most half full), every text placed anew.
void DistinctTexts::Grow() {
    std::vector<Slot> old(std::max(kFirstSlots, 2 * slots_.size()), Slot{0, 0});
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.code == 0) continue;
        size_t i = slot.hash & mask;
        while (slots_[i].code != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

void DistinctTexts::CountInWindow(bool isNew) {
    newInWindow_ += isNew ? 1 : 0;
    if (++inWindow_ < kWindow) return;
    if (newInWindow_ >= kNewInAWindowThatEndsLooking) looking_ = false;
    inWindow_ = 0;
    newInWindow_ = 0;
}

// The text just decoded at the end of bytes_ becomes the next code.
uint32_t DistinctTexts::Keep(size_t textLength) {
    bytes_[used_ + textLength] = '\0';
    starts_.push_back(used_);
    used_ += textLength + 1;
    return count() - 1;
}

uint32_t DistinctTexts::Add(const TextDecoder& decoder, const uint8_t* bytes, size_t length) {
    // The text is decoded where a new one would go; one already there takes
    // the room back, and a zero byte follows it.
    const size_t room = TextDecoder::kMostBytesPerByte * length + 1;
    if (capacity_ - used_ < room) {
        const size_t capacity = std::max({used_ + room, 2 * capacity_, kFirstBytes});
        std::unique_ptr<char[]> bytes(new char[capacity]);
        if (used_ > 0) std::memcpy(bytes.get(), bytes_.get(), used_);
        bytes_ = std::move(bytes);
        capacity_ = capacity;
    }
    char* text = bytes_.get() + used_;
    const size_t textLength = static_cast<size_t>(decoder.Write(bytes, length, text) - text);
    if (!looking_) return Keep(textLength);

    const uint32_t hash = Hash(text, textLength);
    if (2 * (starts_.size() + 1) > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    for (; slots_[i].code != 0; i = (i + 1) & mask) {
        if (slots_[i].hash != hash) continue;
        const uint32_t code = slots_[i].code - 1;
        const size_t start = starts_[code];
        const size_t end = code + 1 < starts_.size() ? starts_[code + 1] - 1 : used_ - 1;
        if (end - start == textLength && std::memcmp(bytes_.get() + start, text, textLength) == 0) {
            CountInWindow(false);
            return code;
        }
    }
    slots_[i] = Slot{hash, count() + 1};
    CountInWindow(true);
    return Keep(textLength);
}

}  // namespace sdb::host
