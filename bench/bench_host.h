// A host that does as little as a host can: an in-memory IO object that only
// counts the calls it gets, and output routines that either fold what they
// receive into a checksum or only count it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sdb/host/filter_library.h"
#include "sdb/host_abi.h"

namespace sdb::bench {

// The host IO object over bytes in memory.  HostIo is its first member, so
// the filter's object address is this record's address.
struct CountingIo {
    HostIo ops;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    int64_t position = 0;
    int32_t getInfoAnswer = 0;  // 0: the stream realigns with tell64/seek64, else tell/seek

    uint64_t reads = 0;
    uint64_t filledReads = 0;  // reads that delivered at least one byte
    uint64_t bytesRead = 0;
    uint64_t seeks = 0;  // seek and seek64
    uint64_t tells = 0;  // tell and tell64
    uint64_t infos = 0;

    CountingIo(const uint8_t* bytes, size_t length);
    CountingIo(const CountingIo&) = delete;
    CountingIo& operator=(const CountingIo&) = delete;

    HostIo* io() { return &ops; }
    uint64_t Calls() const { return reads + seeks + tells + infos; }
    void ClearCounts();
};

// What the output routines do with a value.
enum class HostWork {
    // Every value folded into the checksum: a multiply-add per 8-byte value,
    // and for a text strlen and a multiply-add per 8 characters.  A host that
    // looks at every byte it is given, as little as it can.
    kFold,
    // Only counted: what is left of the time is the filter's own share.
    kCount,
};

const char* HostWorkName(HostWork work);

// The fold: every value a word, added to the checksum by a multiply-add.
inline constexpr uint64_t kFoldFactor = 0x100000001B3ull;
inline uint64_t Fold(uint64_t sum, uint64_t word) {
    return sum * kFoldFactor + word;
}

// A text's `length` characters folded into a word of the text's own, eight
// at a time, the last ones as one word of their own.
inline uint64_t FoldText(const uint8_t* text, size_t length) {
    uint64_t word = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, text + i, sizeof eight);
        word = Fold(word, eight);
    }
    // The last 1 to 7 characters as one word: two loads that overlap for 4
    // to 7 of them, three bytes for fewer (as short-input hashes do), every
    // character inside the text.
    const size_t rest = length - i;
    uint64_t tail = rest;
    if (rest >= 4) {
        uint32_t low;
        uint32_t high;
        std::memcpy(&low, text + i, sizeof low);
        std::memcpy(&high, text + length - 4, sizeof high);
        tail = low | static_cast<uint64_t>(high) << 32;
    } else if (rest > 0) {
        tail = text[i] | static_cast<uint64_t>(text[i + rest / 2]) << 8 | static_cast<uint64_t>(text[length - 1]) << 16;
    }
    return Fold(word, tail);
}

// What the output routines received.  The host learns from the field
// descriptions which fields give texts, as a real host does.
struct HostSink {
    static constexpr int kMaxFields = 64;

    HostWork work = HostWork::kFold;

    uint64_t sum = 0;      // text bytes, 8-byte values and break positions folded
    uint64_t records = 0;  // record breaks
    uint64_t values = 0;   // values reported (present or not)
    uint64_t missing = 0;  // values reported as absent
    uint64_t ends = 0;     // end-of-data breaks
    uint64_t stopAt = 0;   // the record break that asks to stop (0: never)
    int field = 0;         // next field of the current record
    int fieldInfos = 0;
    bool textField[kMaxFields] = {};
    std::vector<uint32_t>* positions = nullptr;  // when set, every record break's position
    // When set, called at every 1024th record break (heap sampling).
    void (*probe)(HostSink*) = nullptr;
    void* probeData = nullptr;

    void ClearCounts();
};

// Registers the sink's routines and the sink as the first user word.
void RegisterRoutines(const host::EntryPoints& entry, FilterProc* proc, HostSink* sink);

// One whole document: make the instance and the stream over `io`, open, read
// the section, read `records` records sequentially, close and release.  Files
// of more than 65535 records are read on past each header count: the host
// hands back the reading position with the record count cleared and calls
// VwStreamRead again (the stream then stands at the next record).  Returns
// false when the filter could not be set up.
bool ReadDocument(const host::EntryPoints& entry, CountingIo& io, HostSink& sink, uint64_t records);

// Parts of ReadDocument, for benchmarks that keep a document open.
struct OpenDocument {
    FilterProc* proc = nullptr;
    InputStream* stream = nullptr;
};
bool OpenAndSection(const host::EntryPoints& entry, CountingIo& io, HostSink& sink, OpenDocument* doc);
void ReadRecords(const host::EntryPoints& entry, const OpenDocument& doc, HostSink& sink, uint64_t records);
void CloseDocument(const host::EntryPoints& entry, const OpenDocument& doc);

}  // namespace sdb::bench
