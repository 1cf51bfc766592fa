#include "stack_overrun.h"

namespace sdb::testing {

namespace {
// The writes go through a pointer the compiler cannot trace back to the
// buffer, so it can neither bound the loop by the buffer's size nor drop the
// stores as dead.
char* volatile writeCursor;
}  // namespace

__attribute__((noinline)) int FillStackBuffer(int count, char fill) {
    char buffer[kStackBufferSize];
    writeCursor = buffer;
    char* out = writeCursor;
    for (int i = 0; i < count; ++i) out[i] = fill;
    const int first = writeCursor[0];
    writeCursor = nullptr;
    return first;
}

}  // namespace sdb::testing
