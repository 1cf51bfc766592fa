// VwSetSoRtn: the host offers an output routine under its id.

#include "reader/output_routines.h"

extern "C" void VwSetSoRtn(int16_t id, void* routine, FilterProc* proc) {
    using namespace sdb;
    const RoutinePtr entry = routine == nullptr ? &DefaultRoutine : reinterpret_cast<RoutinePtr>(routine);
    const int slot = RoutineSlot(id);
    if (slot < 0) return;
    proc->routines[slot] = entry;
}
