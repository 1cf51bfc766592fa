/*
 * Keeps one process-wide table of 256 option slots, 16 bytes each, behind plain C functions for
 * setting, reading and forgetting a value. An option number is checked before the table is
 * touched, and the lock is then held until the function returns, so a reader cannot see a
 * half-written value. A value counts only while its set flag is true.
 */
#include "hargen.h"

#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

constexpr int kOptionCount = 256;

// The system's own lock, which needs no C++ runtime library: a program that
// loads this library pays for no libstdc++ through it.
class SystemLock {
  public:
#ifdef _WIN32
    void lock() {
        AcquireSRWLockExclusive(&lock_);
    }
    void unlock() {
        ReleaseSRWLockExclusive(&lock_);
    }

  private:
    SRWLOCK lock_ = SRWLOCK_INIT;
#else
    void lock() {
        pthread_mutex_lock(&lock_);
    }
    void unlock() {
        pthread_mutex_unlock(&lock_);
    }

  private:
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
#endif
};

struct OptionStore {
    SystemLock lock;
    bool set[kOptionCount] = {};
    unsigned char value[kOptionCount][16] = {};
};

OptionStore& Store() {
    static OptionStore store;
    return store;
}

bool Known(int32_t option) {
    return option >= 0 && option < kOptionCount;
}

}  // namespace

extern "C" {

// On -1 both value16 and *size stay untouched. Otherwise *size is room on entry and bytes copied
// on return: 4 gives 4 bytes, 64 gives 16. With a null size, value16 must have room for all 16.
int32_t UTGetGlobalOption(int32_t option, void* value16, uint32_t* size) {
    if (!Known(option) || value16 == nullptr) return -1;
    OptionStore& store = Store();
    std::lock_guard<SystemLock> guard(store.lock);
    if (!store.set[option]) return -1;
    const uint32_t room = size != nullptr && *size < 16 ? *size : 16;
    std::memcpy(value16, store.value[option], room);
    if (size != nullptr) *size = room;
    return 0;
}

void UTSetGlobalOption(int32_t option, const void* value, uint32_t size) {
    if (!Known(option)) return;
    OptionStore& store = Store();
    std::lock_guard<SystemLock> guard(store.lock);
    // Clearing first keeps the tail of a longer earlier value from surviving behind a shorter one.
    // A null value thus stores 16 zero bytes and still counts as set.
    std::memset(store.value[option], 0, 16);
    if (value != nullptr) std::memcpy(store.value[option], value, size < 16 ? size : 16);
    store.set[option] = true;
}

void UTSetBufferSizeKb(uint32_t kilobytes) {
    UTSetGlobalOption(SDB_OPTION_BUFFER_KB, &kilobytes, sizeof kilobytes);
}

void UTClearGlobalOption(int32_t option) {
    if (!Known(option)) return;
    OptionStore& store = Store();
    std::lock_guard<SystemLock> guard(store.lock);
    // The old bytes stay, but reads stop at the flag and the next set zeroes them.
    store.set[option] = false;
}

}  // extern "C"
