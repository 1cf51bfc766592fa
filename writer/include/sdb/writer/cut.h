// A file cut short, the way a test cuts a database at any byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sdb::writer {

// The first n bytes.  Throws std::out_of_range when n exceeds the size.
std::vector<std::uint8_t> Cut(const std::vector<std::uint8_t>& bytes, std::size_t n);

}  // namespace sdb::writer
