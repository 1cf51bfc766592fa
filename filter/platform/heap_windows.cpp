/*
 * Takes and returns blocks on the Windows process heap, which gives a valid block even for size 0.
 */
#include <windows.h>

#include "platform/process_heap.h"

namespace sdb {

void* ProcessHeapAlloc(std::size_t size, bool zeroFill) {
    return HeapAlloc(GetProcessHeap(), zeroFill ? HEAP_ZERO_MEMORY : 0, size);
}

void ProcessHeapFree(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace sdb
