/*
 * Serves bytes from memory through a table of static callbacks, each casting its HostIo pointer
 * back to the enclosing object. Both seek widths go through Move and both tell widths through
 * TellFails, so they share counters and failure schedules. Reads advance the same position that
 * seeks set and tells report.
 */
#include "fuzz_host_io.h"

namespace sdb::fuzz {

namespace {
bool Every(uint64_t count, uint32_t period) {
    // Callers increment before asking, so period 3 fails calls 3, 6 and 9, and period 1 fails them
    // all.
    return period != 0 && count % period == 0;
}
}  // namespace

FuzzHostIo::FuzzHostIo() {
    io = HostIo{nullptr, &Read, nullptr, &Seek, &Tell, &GetInfo, nullptr, &Seek64, &Tell64};
}

int32_t FuzzHostIo::Read(HostIo* self, void* buf, uint32_t size, uint32_t* count) {
    FuzzHostIo* h = From(self);
    ++h->calls;
    ++h->reads;
    // Must run before the reset below: Harness::OnRead uses refusalsSinceRead to excuse a read at
    // an unexpected position.
    if (h->onRead != nullptr) h->onRead(h, h->onReadContext);
    h->refusalsSinceRead = 0;
    h->lastReadAt = h->position;
    h->lastReadAsked = size;
    h->lastReadGot = 0;
    h->lastReadFailed = h->failReads || Every(h->reads, h->failReadEvery);
    if (h->lastReadFailed) {
        ++h->emptyReads;
        *count = 0xDEADBEEF;  // a failing host may leave anything there
        return -1;
    }
    uint64_t available = 0;
    // A negative or past-the-end position leaves available at 0, giving a successful empty read.
    // With size 10, position 8, request 4 and chunk 1, available is 2 and n is 1.
    if (h->position >= 0 && static_cast<uint64_t>(h->position) < h->size) {
        available = h->size - static_cast<uint64_t>(h->position);
    }
    uint64_t n = available < size ? available : size;
    if (h->chunk != 0 && n > h->chunk) n = h->chunk;
    if (n > 0) std::memcpy(buf, h->data + h->position, static_cast<size_t>(n));
    h->position += static_cast<int64_t>(n);
    h->lastReadGot = static_cast<uint32_t>(n);
    if (n == 0) ++h->emptyReads;
    *count = static_cast<uint32_t>(n);
    return 0;
}

int32_t FuzzHostIo::Move(int16_t origin, int64_t offset) {
    ++calls;
    ++seeks;
    // Offsets beyond size are accepted; a refused seek leaves position unchanged.
    lastSeekFailed = failSeeks || Every(seeks, failSeekEvery) || origin != 0 || offset < 0;
    if (lastSeekFailed) {
        ++refusalsSinceRead;
        return -1;
    }
    position = offset;
    return 0;
}

int32_t FuzzHostIo::Seek(HostIo* self, int16_t origin, uint32_t offset) {
    return From(self)->Move(origin, offset);
}

int32_t FuzzHostIo::Seek64(HostIo* self, int16_t origin, int64_t offset) {
    return From(self)->Move(origin, offset);
}

bool FuzzHostIo::TellFails() {
    ++calls;
    ++tells;
    const bool fails = failTells || Every(tells, failTellEvery);
    if (fails) ++refusalsSinceRead;
    return fails;
}

int32_t FuzzHostIo::Tell(HostIo* self, uint32_t* pos) {
    FuzzHostIo* h = From(self);
    // Returns before writing, so the caller's *pos keeps its old value.
    if (h->TellFails()) return -1;
    *pos = static_cast<uint32_t>(h->position);
    return 0;
}

int32_t FuzzHostIo::Tell64(HostIo* self, int64_t* pos) {
    FuzzHostIo* h = From(self);
    if (h->TellFails()) return -1;
    *pos = h->position;
    return 0;
}

int32_t FuzzHostIo::GetInfo(HostIo* self, int32_t request, void* /*info*/) {
    FuzzHostIo* h = From(self);
    ++h->calls;
    ++h->getInfos;
    return request == SDB_HOSTIO_INFO_REALIGN ? h->getInfoAnswer : -1;
}

}  // namespace sdb::fuzz
