// A function that writes a chosen number of bytes into a 16-byte buffer on
// its own stack.  It is built with the compiler's stack protector, so a count
// above the buffer's size overwrites the guard word and the check before the
// return calls the filter's __stack_chk_fail.
#pragma once

namespace sdb::testing {

inline constexpr int kStackBufferSize = 16;

// Writes `count` copies of `fill` from the start of the buffer and returns the
// first byte read back.
int FillStackBuffer(int count, char fill);

}  // namespace sdb::testing
