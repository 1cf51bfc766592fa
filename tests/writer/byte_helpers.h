// Small helpers for writing expected bytes in the writer's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace sdb::testing {

using Bytes = std::vector<std::uint8_t>;

// Taking int values lets a list mix character literals with hex numbers without narrowing errors;
// the cast keeps only the low eight bits of each.
inline Bytes B(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes Chars(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The range from offset to offset + size must lie inside bytes, since iterator arithmetic does no
// bounds check.
inline Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t size) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// Low byte first: {0x34, 0x12} reads as 0x1234.
inline unsigned Word(const Bytes& bytes, std::size_t offset) {
    return bytes[offset] | (bytes[offset + 1] << 8);
}

}  // namespace sdb::testing
