// The life of one document's instance: the FilterProc, its stream, its user
// words and its reading position.

#include <cstring>

#include "entry/host_options.h"
#include "platform/process_heap.h"
#include "reader/output_routines.h"
#include "reader/reader.h"

using namespace sdb;

extern "C" FilterProc* VwAllocProc(void) {
    auto* proc = static_cast<FilterProc*>(ProcessHeapAlloc(sizeof(FilterProc), true));
    if (proc == nullptr) return nullptr;
    // VwFreeProc releases the block through this field, not through the pointer it is given.
    proc->allocBase = proc;
    return proc;
}

// Frees only the instance block and reads proc first, so proc must not be null; VwStreamClose,
// which releases the field table, has to come before.
extern "C" void VwFreeProc(FilterProc* proc) {
    if (proc->allocBase != nullptr) ProcessHeapFree(proc->allocBase);
}

extern "C" void VwLocalUp(HostIo* io, InputStream** streamOut, FilterProc* proc) {
    *streamOut = CreateInputStream(io, InputBufferSize());
    // The routines are reset here, so the host offers its own through VwSetSoRtn only after this
    // call.
    ResetRoutines(proc);
}

extern "C" void VwLocalDown(InputStream* stream, HostIo** ioOut) {
    *ioOut = DestroyInputStream(stream);
}

extern "C" void VwSetUser(uint64_t user1, uint64_t user2, FilterProc* proc) {
    proc->user1 = user1;
    proc->user2 = user2;
}

// Copies the reading position out as plain bytes, which VwSetData puts back unchecked; memcpy lets
// the host's buffer have any alignment.
extern "C" void VwGetData(void* buffer20, FilterProc* proc) {
    std::memcpy(buffer20, &proc->readPosition, SDB_READ_POSITION_SIZE);
}

extern "C" void VwSetData(const void* buffer20, FilterProc* proc) {
    std::memcpy(&proc->readPosition, buffer20, SDB_READ_POSITION_SIZE);
}

extern "C" void VwDoSpecial(void) {}
extern "C" void VwGetSectionData(void) {}
extern "C" void VwSetSectionData(void) {}
