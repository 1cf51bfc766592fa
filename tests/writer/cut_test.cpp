/*
 * Checks that Cut returns the first n bytes of a buffer for each n from zero to its full size, and
 * throws beyond that.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>

#include "byte_helpers.h"
#include "sdb/writer/cut.h"

namespace sdb::testing {
namespace {

using namespace sdb::writer;

TEST(Cut, KeepsTheFirstNBytes) {
    const Bytes bytes = B({1, 2, 3, 4, 5});
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        EXPECT_EQ(Cut(bytes, n), Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    EXPECT_THROW(Cut(bytes, 6), std::out_of_range);
}

}  // namespace
}  // namespace sdb::testing
