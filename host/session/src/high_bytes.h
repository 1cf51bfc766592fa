// Where a text's bytes from 0x80 up lie: the bytes that read otherwise in
// each code page (ASCII reads alike in all of them), looked for eight at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sdb::host {

// The index of the first byte from 0x80 up at or after `from`; `length` when
// there is none.
inline size_t NextHighByte(const uint8_t* bytes, size_t length, size_t from) {
    size_t i = from;
    for (; i + 8 <= length; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, bytes + i, 8);  // little-endian: the first byte is the lowest
        const uint64_t high = eight & 0x8080808080808080ull;
        if (high != 0) return i + static_cast<size_t>(__builtin_ctzll(high)) / 8;
    }
    if (i == length) return length;
    if (length >= 8) {
        // The last eight bytes at once, less those before i: ASCII already
        // looked at, or before `from`.
        const size_t start = length - 8;
        uint64_t eight;
        std::memcpy(&eight, bytes + start, 8);
        const uint64_t high = eight & 0x8080808080808080ull & (~0ull << (8 * (i - start)));
        return high != 0 ? start + static_cast<size_t>(__builtin_ctzll(high)) / 8 : length;
    }
    while (i < length && bytes[i] < 0x80) ++i;
    return i;
}

// Whether any of the `length` bytes is from 0x80 up.
inline bool HasHighByte(const uint8_t* bytes, size_t length) {
    return NextHighByte(bytes, length, 0) != length;
}

}  // namespace sdb::host
