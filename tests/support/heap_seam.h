// The counting, failing process heap that test programs link in place of the
// real one.  It counts the blocks handed out and given back, and can make a
// chosen allocation fail.
#pragma once

#include <cstdint>

namespace sdb::testing {

struct HeapCounts {
    int64_t allocations;  // blocks handed out since the last reset
    int64_t releases;     // blocks given back since the last reset
    int64_t live;         // handed out and not yet given back
    int64_t failed;       // allocations refused on purpose
};

HeapCounts CurrentHeapCounts();

// Zeroes the counts and forgets any planned failure.
void ResetHeapCounts();

// The n-th allocation from now (1 is the next one) fails; 0 fails none.
void FailAllocation(int64_t n);

// While set, every allocation fails.
void FailEveryAllocation(bool on);

}  // namespace sdb::testing
