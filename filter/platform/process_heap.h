// The process heap: every block the filter allocates comes from here and goes
// back here.  On Windows this is the process heap of KERNEL32; elsewhere the C
// library's heap stands in for it.  Tests link a counting, failing stand-in
// instead of the real one (testing/), never the shipped library.
#pragma once

#include <cstddef>

namespace sdb {

// A block of `size` bytes, zero-filled when `zeroFill`, or null.  A size of 0
// gives a valid block all the same.
void* ProcessHeapAlloc(std::size_t size, bool zeroFill);

// Releases a block that ProcessHeapAlloc gave; null releases nothing.
void ProcessHeapFree(void* block);

}  // namespace sdb
