// Little-endian stores used throughout the writer.
#pragma once

#include <cstdint>
#include <vector>

namespace sdb::writer {

// The low byte goes first whatever the host's byte order, so 0x0838 is stored as 38 08. The caller
// provides two writable bytes at `at`.
inline void StoreU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace sdb::writer
