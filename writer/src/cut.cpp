/*
 * Copies a prefix into a new vector and leaves the input alone; n equal to the size copies
 * everything, 0 gives an empty vector.
 */
#include "sdb/writer/cut.h"

#include <stdexcept>
#include <string>

namespace sdb::writer {

std::vector<std::uint8_t> Cut(const std::vector<std::uint8_t>& bytes, std::size_t n) {
    if (n > bytes.size()) {
        throw std::out_of_range("cannot cut " + std::to_string(bytes.size()) + " bytes at " + std::to_string(n));
    }
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace sdb::writer
