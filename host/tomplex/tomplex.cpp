/*
 * Keeps one process-wide answer in an atomic, so threads can set and read it without a lock.
 */
#include "tomplex.h"

#include <atomic>

namespace {
std::atomic<int32_t> useNewHandler{0};
}

extern "C" {

int32_t Win32VGetUseNewSBOHandler(void) {
    return useNewHandler.load();
}

void Win32VSetUseNewSBOHandler(int32_t answer) {
    useNewHandler.store(answer);
}

}  // extern "C"
