// A host IO object over bytes in memory for the fuzz targets: it keeps no log
// (an input can make millions of calls), counts what it is asked, and fails,
// reads short or stands elsewhere as the fuzz input chooses.  Its code is built
// without the fuzzer's instrumentation (fuzz_host_io.cpp): the host is not
// what is being explored, and it runs on every byte read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdb/host_abi.h"

namespace sdb::fuzz {

struct FuzzHostIo {
    HostIo io;  // first: the filter's HostIo* is this object
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    int64_t position = 0;

    // Behaviour, set by the fuzz target.
    uint32_t chunk = 0;         // nonzero: a read delivers at most this many bytes
    int32_t getInfoAnswer = 1;  // 0: the stream realigns with tell64/seek64
    bool failReads = false;     // while set, every read fails
    bool failSeeks = false;     // while set, every seek and seek64 fails
    bool failTells = false;     // while set, tell and tell64 fail and write nothing
    // Every n-th call of its kind fails (0: none), on top of the flags above.
    uint32_t failReadEvery = 0;
    uint32_t failSeekEvery = 0;
    uint32_t failTellEvery = 0;

    // Counts.
    uint64_t calls = 0;
    uint64_t reads = 0;
    uint64_t emptyReads = 0;  // reads that delivered no byte or failed
    uint64_t seeks = 0;       // seek and seek64
    uint64_t tells = 0;       // tell and tell64
    uint64_t getInfos = 0;
    // Seeks or tells refused since the last read: the host may then read
    // somewhere the stream did not mean, through no fault of the stream.
    uint64_t refusalsSinceRead = 0;
    // The last read and the last seek.
    int64_t lastReadAt = 0;
    uint32_t lastReadAsked = 0;
    uint32_t lastReadGot = 0;
    bool lastReadFailed = false;
    bool lastSeekFailed = false;

    // Called at the start of every read, before any byte moves.
    void (*onRead)(FuzzHostIo* host, void* context) = nullptr;
    void* onReadContext = nullptr;

    FuzzHostIo();
    FuzzHostIo(const FuzzHostIo&) = delete;
    FuzzHostIo& operator=(const FuzzHostIo&) = delete;

    static FuzzHostIo* From(HostIo* io) { return reinterpret_cast<FuzzHostIo*>(io); }

  private:
    int32_t Move(int16_t origin, int64_t offset);
    bool TellFails();
    static int32_t Read(HostIo* self, void* buf, uint32_t size, uint32_t* count);
    static int32_t Seek(HostIo* self, int16_t origin, uint32_t offset);
    static int32_t Seek64(HostIo* self, int16_t origin, int64_t offset);
    static int32_t Tell(HostIo* self, uint32_t* pos);
    static int32_t Tell64(HostIo* self, int64_t* pos);
    static int32_t GetInfo(HostIo* self, int32_t request, void* info);
};

static_assert(offsetof(FuzzHostIo, io) == 0);

// Stops the fuzz target with a message when a property of the filter fails.
#define SDB_FUZZ_CHECK(condition, ...)                                                           \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, __VA_ARGS__);                                                   \
            std::fprintf(stderr, "\n");                                                          \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)

}  // namespace sdb::fuzz
