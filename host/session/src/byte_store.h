// The bytes of a batch's values, one after another: a buffer that grows at
// its end without setting the bytes it adds (each value's copy sets them),
// and keeps its room from one batch to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace sdb::host {

class ByteStore {
  public:
    size_t size() const { return size_; }
    const uint8_t* data() const { return bytes_.get(); }
    uint8_t* data() { return bytes_.get(); }
    void clear() { size_ = 0; }

    // n more bytes at the end, for the caller to set (std::bad_alloc when
    // there is no room to be had).
    uint8_t* Append(size_t n) {
        if (capacity_ - size_ < n) Grow(n);
        uint8_t* at = bytes_.get() + size_;
        size_ += n;
        return at;
    }

  private:
    void Grow(size_t n) {
        size_t capacity = capacity_ < 4096 ? 4096 : 2 * capacity_;
        if (capacity - size_ < n) capacity = size_ + n;
        std::unique_ptr<uint8_t[]> larger(new uint8_t[capacity]);
        if (size_ > 0) std::memcpy(larger.get(), bytes_.get(), size_);
        bytes_ = std::move(larger);
        capacity_ = capacity;
    }

    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace sdb::host
