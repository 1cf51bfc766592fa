/*
 * Fills the routine table with one marker function and checks the mapping from id to slot at build
 * time. ResetRoutines has to run before a call helper looks at the table, since an unfilled slot
 * is recognised by the marker's address.
 */
#include "reader/output_routines.h"

namespace sdb {

extern "C" void DefaultRoutine(void) {}

// Slots do not follow id order: 30 has slot 29, 113 has 30 and 109 has 31.
static_assert(RoutineSlot(1) == 0 && RoutineSlot(30) == 29 && RoutineSlot(113) == 30);
static_assert(RoutineSlot(109) == 31 && RoutineSlot(112) == 34 && RoutineSlot(31) == 35);
static_assert(RoutineSlot(104) == 40 && RoutineSlot(36) == 41 && RoutineSlot(69) == 74);
static_assert(RoutineSlot(122) == 75 && RoutineSlot(70) == 76 && RoutineSlot(114) == 82);
static_assert(RoutineSlot(76) == 83 && RoutineSlot(103) == 110 && RoutineSlot(105) == 111);
static_assert(RoutineSlot(118) == 118 && RoutineSlot(121) == 119 && RoutineSlot(123) == 120);
static_assert(RoutineSlot(0) == -1 && RoutineSlot(119) == -1 && RoutineSlot(120) == -1 && RoutineSlot(124) == -1);

void ResetRoutines(FilterProc* proc) {
    for (RoutinePtr& slot : proc->routines) slot = &DefaultRoutine;
}

}  // namespace sdb
