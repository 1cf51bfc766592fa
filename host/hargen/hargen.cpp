/*
 * Keeps one process-wide table of 256 option values, 16 bytes each, with a flag beside each value
 * that says whether it is set. Getting, setting and clearing first check the option number, then
 * take the table's one lock, so a reader sees a whole value and not half of one.
 */
#include "hargen.h"

#include <cstring>
#include <mutex>

namespace {

constexpr int kOptionCount = 256;

struct OptionStore {
    std::mutex lock;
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

int32_t UTGetGlobalOption(int32_t option, void* value16, uint32_t* size) {
    if (!Known(option) || value16 == nullptr) return -1;
    OptionStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    if (!store.set[option]) return -1;
    // A null size counts as room for all 16 bytes. A size of 4 gets the first 4 bytes, and one of
    // 40 comes back as 16.
    const uint32_t room = size != nullptr && *size < 16 ? *size : 16;
    std::memcpy(value16, store.value[option], room);
    if (size != nullptr) *size = room;
    return 0;
}

void UTSetGlobalOption(int32_t option, const void* value, uint32_t size) {
    if (!Known(option)) return;
    OptionStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    // Zeroing first keeps the tail of a longer earlier value from showing behind a shorter new
    // one.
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
    std::lock_guard<std::mutex> guard(store.lock);
    store.set[option] = false;
}

}  // extern "C"
