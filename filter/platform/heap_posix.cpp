#include <cstdlib>

#include "platform/process_heap.h"

namespace sdb {

void* ProcessHeapAlloc(std::size_t size, bool zeroFill) {
    // The process heap gives a block for a size of 0 too.
    const std::size_t bytes = size == 0 ? 1 : size;
    return zeroFill ? std::calloc(1, bytes) : std::malloc(bytes);
}

void ProcessHeapFree(void* block) {
    std::free(block);
}

}  // namespace sdb
