// Putting a built file on disk, and cutting one short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace sdb::writer {

// Writes the bytes to a temporary file beside `path`, then renames it over
// `path`, so that `path` is either left as it was or holds all the bytes. On
// failure the temporary file is removed and std::system_error is thrown.
// (Durability across a power loss is not promised: there is no flush to disk.)
void WriteFileAtomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The first n bytes, the way a test cuts a file at any byte.
// Throws std::out_of_range when n exceeds the size.
std::vector<std::uint8_t> Cut(const std::vector<std::uint8_t>& bytes, std::size_t n);

}  // namespace sdb::writer
