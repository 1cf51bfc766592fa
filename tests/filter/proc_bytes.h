// Helpers for checking which bytes of a FilterProc an entry point wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "reader/reader.h"

namespace sdb::testing {

inline std::vector<uint8_t> BytesOf(const FilterProc& proc) {
    std::vector<uint8_t> bytes(sizeof proc);
    std::memcpy(bytes.data(), &proc, sizeof proc);
    return bytes;
}

// Fills the whole record with bytes that differ from one offset to the next.
inline void FillWithPattern(FilterProc* proc, uint8_t seed) {
    auto* bytes = reinterpret_cast<uint8_t*>(proc);
    for (size_t i = 0; i < sizeof *proc; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
}

// A byte range [offset, offset + size) of the record.
using Range = std::pair<size_t, size_t>;

// The offsets outside `allowed` at which the two images differ, as text
// ("" when there are none).
inline std::string ChangedOutside(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                                  std::vector<Range> allowed = {}) {
    std::string changed;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
        bool inside = false;
        for (const Range& r : allowed) inside = inside || (i >= r.first && i < r.first + r.second);
        if (!inside && before[i] != after[i]) changed += std::to_string(i) + " ";
    }
    return changed;
}

inline constexpr Range kRoutines{offsetof(FilterProc, routines), sizeof(FilterProc::routines)};

}  // namespace sdb::testing
