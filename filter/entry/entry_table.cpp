// VwGetRtns: the host's table of entry points, filled as far as its level says.

#include "sdb/host_abi.h"

namespace {

// The cast drops each function's signature, so a caller must cast the slot back to the exact type
// before calling it.
void* Entry(auto function) {
    return reinterpret_cast<void*>(function);
}

}  // namespace

// The first 18 assignments ignore level, so even a host that passes 0 must supply those slots.
extern "C" void VwGetRtns(void** entryTable, uint16_t level) {
    void** t = entryTable;
    t[SDB_ENTRY_STREAM_OPEN] = Entry(&VwStreamOpen);
    t[SDB_ENTRY_STREAM_SECTION] = Entry(&VwStreamSection);
    t[SDB_ENTRY_STREAM_READ] = Entry(&VwStreamRead);
    t[SDB_ENTRY_STREAM_TELL] = Entry(&VwStreamTell);
    t[SDB_ENTRY_STREAM_SEEK] = Entry(&VwStreamSeek);
    t[SDB_ENTRY_GET_INFO] = Entry(&VwGetInfo);
    t[SDB_ENTRY_GET_DATA] = Entry(&VwGetData);
    t[SDB_ENTRY_SET_DATA] = Entry(&VwSetData);
    t[SDB_ENTRY_LOCAL_UP] = Entry(&VwLocalUp);
    t[SDB_ENTRY_LOCAL_DOWN] = Entry(&VwLocalDown);
    t[SDB_ENTRY_ALLOC_PROC] = Entry(&VwAllocProc);
    t[SDB_ENTRY_FREE_PROC] = Entry(&VwFreeProc);
    t[SDB_ENTRY_SET_USER] = Entry(&VwSetUser);
    t[SDB_ENTRY_SET_SO_RTN] = Entry(&VwSetSoRtn);
    t[SDB_ENTRY_STREAM_CLOSE] = Entry(&VwStreamClose);
    t[15] = nullptr;
    t[16] = nullptr;
    t[SDB_ENTRY_STREAM_READ_RECORD] = Entry(&VwStreamReadRecord);
    if (level >= 19) t[SDB_ENTRY_DO_SPECIAL] = Entry(&VwDoSpecial);
    // Slots are cleared in whole groups: level 25 nulls 19 to 22 and leaves 23 and up as the host
    // had them.
    if (level >= 23) {
        for (int slot = 19; slot <= 22; ++slot) t[slot] = nullptr;
    }
    // From level 30 on the clearing runs through slot 33, so the table needs room for 34 pointers.
    if (level >= 30) {
        for (int slot = 23; slot <= 33; ++slot) t[slot] = nullptr;
    }
}
