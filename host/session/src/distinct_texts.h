// The texts of a column, a repeated one kept once: a text column that
// repeats its values is handed out as codes into its texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "text_decoder.h"

namespace sdb::host {

class DistinctTexts {
  public:
    // Texts looked at a window at a time: a window of texts nearly all new
    // ends the looking for repeats, and every later text is one of its own.
    static constexpr uint32_t kWindow = 4096;
    static constexpr uint32_t kNewInAWindowThatEndsLooking = kWindow - kWindow / 16;

    // Forgets every text, keeping the memory for the next read.
    void Clear();

    // The code of the text the bytes decode to: the index of that text among
    // those kept since Clear, a new one when it is not there yet (or when
    // the looking for repeats has ended).
    uint32_t Add(const TextDecoder& decoder, const uint8_t* bytes, size_t length);

    uint32_t count() const { return static_cast<uint32_t>(starts_.size()); }
    // Every text, each followed by a zero byte, in the order of their codes.
    const char* data() const { return bytes_.get(); }
    size_t size() const { return used_; }

  private:
    struct Slot {
        uint32_t hash;
        uint32_t code;  // the code + 1 of the text hashed here, 0 for none
    };
    static uint32_t Hash(const char* text, size_t length);
    void Grow();
    void CountInWindow(bool isNew);
    uint32_t Keep(size_t textLength);

    std::unique_ptr<char[]> bytes_;  // not cleared: only what is used is ever written
    size_t capacity_ = 0;
    size_t used_ = 0;
    std::vector<size_t> starts_;  // where each text begins in bytes_
    std::vector<Slot> slots_;
    bool looking_ = true;
    uint32_t inWindow_ = 0;  // texts added in the window so far
    uint32_t newInWindow_ = 0;
};

}  // namespace sdb::host
