// A host IO object over bytes in memory that logs every call the stream makes
// of it, and can be told to fail, to read short or to stand elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdb/host_abi.h"

namespace sdb::testing {

struct HostIoCall {
    enum class Op { Read, Seek, Tell, GetInfo, Seek64, Tell64 };
    Op op;
    int64_t position;              // the object's position when called
    int64_t argument;              // read: bytes asked; seek: offset; getInfo: request
    int64_t result;                // read: bytes delivered; others: status
    std::string ToString() const;  // "read@4096(2048)=2048", "seek(10)=0", "tell@5"
};

class MemoryHostIo {
  public:
    explicit MemoryHostIo(std::vector<uint8_t> data = {});
    MemoryHostIo(const MemoryHostIo&) = delete;
    MemoryHostIo& operator=(const MemoryHostIo&) = delete;

    HostIo* io() { return &thunk_.io; }
    static MemoryHostIo* From(HostIo* io);

    std::vector<uint8_t> data;
    int64_t position = 0;

    // Behaviour.
    int32_t getInfoAnswer = 1;  // nonzero: the stream realigns with tell/seek
    bool failReads = false;     // read reports a failure and delivers nothing
    bool failSeeks = false;     // seek and seek64 report a failure and do not move
    uint32_t chunk = 0;         // when nonzero, a read delivers at most this many bytes

    std::vector<HostIoCall> calls;
    int CountOf(HostIoCall::Op op) const;
    std::string Log() const;  // every call, one per line
    void ClearLog() { calls.clear(); }

  private:
    struct Thunk {
        HostIo io;
        MemoryHostIo* owner;
    } thunk_;

    static int32_t Read(HostIo* self, void* buf, uint32_t size, uint32_t* count);
    static int32_t Seek(HostIo* self, int16_t origin, uint32_t offset);
    static int32_t Tell(HostIo* self, uint32_t* pos);
    static int32_t GetInfo(HostIo* self, int32_t request, void* info);
    static int32_t Seek64(HostIo* self, int16_t origin, int64_t offset);
    static int32_t Tell64(HostIo* self, int64_t* pos);
};

}  // namespace sdb::testing
