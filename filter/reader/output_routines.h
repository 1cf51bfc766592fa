// The host's output routines: the table of 121 slots in the FilterProc, the
// slot of each routine id, and one call helper per routine the filter calls,
// each with the routine's own signature and the two user words last.
#pragma once

#include <cstdint>

#include "reader/reader.h"

namespace sdb {

// The routine in every slot the host has not filled.  It is never called: a
// call helper that finds it in the slot returns 0 at once.
extern "C" void DefaultRoutine(void);

// The slot of a routine id, or -1 for an id without a slot (below 1, above
// 123, 119 and 120).
constexpr int RoutineSlot(int id) {
    struct Range {
        int firstId, lastId, firstSlot;
    };
    constexpr Range ranges[] = {
        {1, 30, 0},      {113, 113, 30},  {109, 112, 31},  {31, 35, 35},    {104, 104, 40},
        {36, 69, 41},    {122, 122, 75},  {70, 75, 76},    {114, 114, 82},  {76, 103, 83},
        {105, 108, 111}, {115, 118, 115}, {121, 121, 119}, {123, 123, 120},
    };
    for (const Range& range : ranges) {
        if (id >= range.firstId && id <= range.lastId) return range.firstSlot + (id - range.firstId);
    }
    return -1;
}

void ResetRoutines(FilterProc* proc);

template <typename Fn, int Id>
inline Fn RegisteredRoutine(const FilterProc* proc) {
    constexpr int slot = RoutineSlot(Id);
    static_assert(slot >= 0);
    const RoutinePtr routine = proc->routines[slot];
    return routine == &DefaultRoutine ? nullptr : reinterpret_cast<Fn>(routine);
}

inline uint16_t CallOutBreak(const FilterProc* proc, uint16_t kind, uint32_t position) {
    const auto fn = RegisteredRoutine<OutBreakFn, SDB_RTN_BREAK>(proc);
    return fn == nullptr ? 0 : fn(kind, position, proc->user1, proc->user2);
}

inline void CallOutFieldValue(const FilterProc* proc, const void* value) {
    if (const auto fn = RegisteredRoutine<OutFieldValueFn, SDB_RTN_FIELD_VALUE>(proc))
        fn(value, proc->user1, proc->user2);
}

inline void CallOutFieldInfoBegin(const FilterProc* proc) {
    if (const auto fn = RegisteredRoutine<OutFieldInfoBeginFn, SDB_RTN_FIELD_INFO_BEGIN>(proc))
        fn(proc->user1, proc->user2);
}

inline void CallOutFieldInfo(const FilterProc* proc, const FieldInfoRecord* info) {
    if (const auto fn = RegisteredRoutine<OutFieldInfoFn, SDB_RTN_FIELD_INFO>(proc)) fn(info, proc->user1, proc->user2);
}

inline void CallOutFieldInfoEnd(const FilterProc* proc) {
    if (const auto fn = RegisteredRoutine<OutFieldInfoEndFn, SDB_RTN_FIELD_INFO_END>(proc))
        fn(proc->user1, proc->user2);
}

inline void CallOutSectionKind(const FilterProc* proc, int32_t a, int32_t b, int32_t c) {
    if (const auto fn = RegisteredRoutine<OutSectionKindFn, SDB_RTN_SECTION_KIND>(proc))
        fn(a, b, c, proc->user1, proc->user2);
}

inline void CallOutAbort(const FilterProc* proc, int32_t reason) {
    if (const auto fn = RegisteredRoutine<OutAbortFn, SDB_RTN_ABORT>(proc)) fn(reason, proc->user1, proc->user2);
}

inline void CallOutDateBase(const FilterProc* proc, int32_t a, int32_t b, int32_t c, int32_t d) {
    if (const auto fn = RegisteredRoutine<OutDateBaseFn, SDB_RTN_DATE_BASE>(proc))
        fn(a, b, c, d, proc->user1, proc->user2);
}

}  // namespace sdb
