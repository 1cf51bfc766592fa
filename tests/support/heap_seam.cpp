/*
 * Stands in for the process heap with malloc, calloc and free, counting what passes through. The
 * counters and failure settings are globals that every allocation consults, so a test resets them,
 * plans a failure, runs its code and then reads the counts.
 */
#include "support/heap_seam.h"

#include <atomic>
#include <cstdlib>

#include "platform/process_heap.h"

namespace {

std::atomic<int64_t> allocations{0};
std::atomic<int64_t> releases{0};
std::atomic<int64_t> failed{0};
std::atomic<int64_t> failAt{0};  // allocation number (1-based) that fails, 0 none
std::atomic<bool> failAll{false};

}  // namespace

namespace sdb {

void* ProcessHeapAlloc(std::size_t size, bool zeroFill) {
    // Refused attempts are numbered too, so a planned failure fires once. With 3 granted and 1
    // refused, FailAllocation(2) stores 6: the next attempt is number 5 and passes, the one after
    // fails.
    const int64_t number = allocations.load() + failed.load() + 1;
    if (failAll.load() || (failAt.load() != 0 && number == failAt.load())) {
        failed.fetch_add(1);
        return nullptr;
    }
    const std::size_t bytes = size == 0 ? 1 : size;
    void* block = zeroFill ? std::calloc(1, bytes) : std::malloc(bytes);
    if (block != nullptr) allocations.fetch_add(1);
    return block;
}

void ProcessHeapFree(void* block) {
    if (block == nullptr) return;
    releases.fetch_add(1);
    std::free(block);
}

}  // namespace sdb

namespace sdb::testing {

HeapCounts CurrentHeapCounts() {
    const int64_t a = allocations.load();
    const int64_t r = releases.load();
    return HeapCounts{a, r, a - r, failed.load()};
}

void ResetHeapCounts() {
    allocations.store(0);
    releases.store(0);
    failed.store(0);
    failAt.store(0);
    failAll.store(false);
}

void FailAllocation(int64_t n) {
    failAt.store(n == 0 ? 0 : allocations.load() + failed.load() + n);
}

void FailEveryAllocation(bool on) {
    failAll.store(on);
}

}  // namespace sdb::testing
