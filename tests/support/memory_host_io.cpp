/*
 * Serves reads, seeks and position queries from a byte vector through a table of C-style
 * callbacks. Each callback gets only the HostIo pointer, finds the owning object from it, and then
 * works on that object's shared position and settings. Each also appends an entry to the call log,
 * which tests count or print as text.
 */
#include "support/memory_host_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sdb::testing {

std::string HostIoCall::ToString() const {
    char line[96];
    const long long pos = position, arg = argument, res = result;
    switch (op) {
        case Op::Read:
            std::snprintf(line, sizeof line, "read@%lld(%lld)=%lld", pos, arg, res);
            break;
        case Op::Seek:
            std::snprintf(line, sizeof line, "seek(%lld)=%lld", arg, res);
            break;
        case Op::Seek64:
            std::snprintf(line, sizeof line, "seek64(%lld)=%lld", arg, res);
            break;
        case Op::Tell:
            std::snprintf(line, sizeof line, "tell@%lld", pos);
            break;
        case Op::Tell64:
            std::snprintf(line, sizeof line, "tell64@%lld", pos);
            break;
        case Op::GetInfo:
            std::snprintf(line, sizeof line, "getInfo(%lld)=%lld", arg, res);
            break;
    }
    return line;
}

MemoryHostIo::MemoryHostIo(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
    // The initialisers are positional, so their order has to match the fields of HostIo. Three
    // slots stay null.
    thunk_.io = HostIo{nullptr, &Read, nullptr, &Seek, &Tell, &GetInfo, nullptr, &Seek64, &Tell64};
    thunk_.owner = this;
}

MemoryHostIo* MemoryHostIo::From(HostIo* io) {
    // The cast holds only while io is the first member of Thunk, because then both share one
    // address.
    return reinterpret_cast<Thunk*>(io)->owner;
}

int MemoryHostIo::CountOf(HostIoCall::Op op) const {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [op](const HostIoCall& c) { return c.op == op; }));
}

std::string MemoryHostIo::Log() const {
    std::string out;
    for (const HostIoCall& call : calls) out += call.ToString() + "\n";
    return out;
}

int32_t MemoryHostIo::Read(HostIo* self, void* buf, uint32_t size, uint32_t* count) {
    MemoryHostIo* m = From(self);
    const int64_t at = m->position;
    // A refused read leaves the position and *count as they were, and is logged with result -1.
    if (m->failReads) {
        m->calls.push_back({HostIoCall::Op::Read, at, size, -1});
        return -1;
    }
    // With 10 bytes and position 8, a request for 4 delivers 2 and moves to 10. The next read
    // delivers 0 and still returns 0, so the end of the data shows only in *count. A position
    // outside the data also delivers nothing.
    int64_t available = static_cast<int64_t>(m->data.size()) - at;
    if (available < 0 || at < 0) available = 0;
    int64_t n = std::min<int64_t>(available, size);
    if (m->chunk != 0) n = std::min<int64_t>(n, m->chunk);
    if (n > 0) std::memcpy(buf, m->data.data() + at, static_cast<size_t>(n));
    m->position += n;
    *count = static_cast<uint32_t>(n);
    m->calls.push_back({HostIoCall::Op::Read, at, size, n});
    return 0;
}

int32_t MemoryHostIo::Seek(HostIo* self, int16_t origin, uint32_t offset) {
    MemoryHostIo* m = From(self);
    const int32_t status = (m->failSeeks || origin != 0) ? -1 : 0;
    // Logged before the move, so the entry holds the position the seek started from. Refused seeks
    // are logged as well.
    m->calls.push_back({HostIoCall::Op::Seek, m->position, offset, status});
    if (status == 0) m->position = offset;
    return status;
}

int32_t MemoryHostIo::Tell(HostIo* self, uint32_t* pos) {
    MemoryHostIo* m = From(self);
    m->calls.push_back({HostIoCall::Op::Tell, m->position, 0, 0});
    *pos = static_cast<uint32_t>(m->position);
    return 0;
}

int32_t MemoryHostIo::GetInfo(HostIo* self, int32_t request, void* /*info*/) {
    MemoryHostIo* m = From(self);
    // Requests other than the realign one get -1, whatever getInfoAnswer holds.
    const int32_t answer = request == SDB_HOSTIO_INFO_REALIGN ? m->getInfoAnswer : -1;
    m->calls.push_back({HostIoCall::Op::GetInfo, m->position, request, answer});
    return answer;
}

int32_t MemoryHostIo::Seek64(HostIo* self, int16_t origin, int64_t offset) {
    MemoryHostIo* m = From(self);
    const int32_t status = (m->failSeeks || origin != 0 || offset < 0) ? -1 : 0;
    m->calls.push_back({HostIoCall::Op::Seek64, m->position, offset, status});
    if (status == 0) m->position = offset;
    return status;
}

int32_t MemoryHostIo::Tell64(HostIo* self, int64_t* pos) {
    MemoryHostIo* m = From(self);
    m->calls.push_back({HostIoCall::Op::Tell64, m->position, 0, 0});
    *pos = m->position;
    return 0;
}

}  // namespace sdb::testing
