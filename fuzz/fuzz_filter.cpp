// Fuzz target: the whole host sequence over one input file, in-process, with
// the filter's code linked directly and the counting heap in place of the
// process heap.  The input is 48 bytes of settings and then the file:
//
//   0      buffer size: 0xFF leaves option 111 unset (2048 bytes), else (byte % 65) KB
//   1      short reads: 0 none; 1-127 at most that many bytes; 128-254 (byte - 127) * 64
//   2      host flags (HostFlag below)
//   3      periods: low nibble + 2 for failing reads, high nibble + 2 for seeks, + 3 for tells
//   4      the record break asks to stop at every n-th record (0: never)
//   5      (byte % 8) names the allocation that fails, counted from VwAllocProc (0: none)
//   6      the level passed to VwGetRtns (byte % 40)
//   7      seed of the user words
//   8-27   operations, one byte each (Op below; the high nibble is its operand)
//   28-47  20 bytes for reading positions and offsets of the host's choosing
//   48-    the file
//
// The routines copy every byte they receive, so AddressSanitizer sees any read
// outside what the filter hands over, and check what the host contract
// promises: the user words, the field that a value belongs to, record
// positions inside the data for records of the read loop, the stream standing
// at the reading position on every return of VwStreamRead, no more records in
// one VwStreamRead than the data can hold, and every block back on the heap at
// the end.
//
// The work bound, checked after every entry point call that reads the file
// (CheckWork).  Every byte taken past the end of the data is a host read of its
// own, so what the filter reads there is bounded on its own: at most one
// record's worth per VwStreamRead (a record that runs into the end is the last
// one the loop delivers) or direct read, one set of definitions per section, a
// handful of header bytes per open.  All host reads of a call are at most a
// small multiple of the input size, times the reads one buffer fill takes when
// the host reads short, plus that past-the-end allowance.  The field count is
// cut to what the file can describe (LimitFieldCount), so one record's worth is
// itself linear in the input size.  A host that hands a reading position back
// from inside its record break makes the loop go round again: each such pass
// gets the allowance anew, and past a budget of host calls every record break
// asks to stop and no further operation runs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_host_io.h"
#include "hargen.h"
#include "reader/output_routines.h"
#include "reader/reader.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"
#include "support/heap_seam.h"

namespace {

using sdb::fuzz::FuzzHostIo;

constexpr size_t kSettingsSize = 48;
constexpr int kOps = 20;
constexpr uint64_t kHostCallBudget = 400000;
constexpr int kBreakBudget = 20000;
constexpr int kReportedPositions = 64;
constexpr int kExtraSections = 2;
constexpr int kExtraOpens = 2;

enum HostFlag : uint8_t {
    kRealign64 = 0x01,       // get-info answers 0
    kHostMoves = 0x02,       // the host object moves itself before every entry point call
    kReadsFail = 0x04,       // every n-th read fails
    kSeeksFail = 0x08,       // every n-th seek fails
    kTellsFail = 0x10,       // every n-th tell fails
    kNoReseek = 0x20,        // the host does not put the stream back before VwStreamRead
    kCopyInBreak = 0x40,     // every record break takes a copy of the reading position
    kRestoreInBreak = 0x80,  // every 8th record break hands that copy back and seeks there
};

enum Op : uint8_t {
    kRead = 0,
    kRead2 = 1,
    kRead3 = 2,
    kCopy = 3,          // VwGetData into slot (operand % 4)
    kRestore = 4,       // VwSetData from slot (operand % 4), then the stream to its recordPos
    kRestoreMixed = 5,  // VwSetData of words taken from the settings or the current position
    kReadReported = 6,  // VwStreamReadRecord at a position a record break reported
    kReadAnywhere = 7,  // VwStreamReadRecord at a position of the host's choosing
    kSeekAnywhere = 8,  // VwStreamSeek and VwStreamTell
    kSectionAgain = 9,
    kOpenAgain = 10,
    kClose = 11,
    kSetUser = 12,
    kGetInfo = 13,
    kMoveHost = 14,
    kTell = 15,
};

struct Run {
    FuzzHostIo host;
    void* table[SDB_ENTRY_TABLE_SLOTS];
    FilterProc* proc = nullptr;
    InputStream* stream = nullptr;
    const uint8_t* file = nullptr;
    size_t size = 0;
    uint8_t settings[kSettingsSize] = {};
    uint64_t user1 = 0;
    uint64_t user2 = 0;
    // No host call fails, so record positions can be checked.  A refused seek
    // or tell lets the host read elsewhere; and after a failed read the stream
    // gives the byte before its position next, so a read failing on the last
    // byte of a block header can make a record seem to begin inside the data.
    bool faithful = true;

    // The contract of VwStreamRead: the stream stands at recordPos.
    bool streamAtRecordPos = false;
    bool inStreamRead = false;
    bool checkRecordPositions = false;

    // The reads one buffer fill can take: a host that delivers at most `chunk`
    // bytes a read needs that many reads for a buffer's worth.
    uint64_t readsPerFill = 1;
    int restoresInCall = 0;  // reading positions handed back in the record breaks of this call

    int breaks = 0;
    int endBreaks = 0;
    uint16_t lastBreakResult = 0;
    int recordsThisCall = 0;
    bool restoredInCall = false;
    int valuesInRecord = 0;
    int fieldInfos = 0;
    bool inFieldInfo = false;
    uint32_t reported[kReportedPositions] = {};
    int reportedCount = 0;
    uint8_t saved[4][SDB_READ_POSITION_SIZE] = {};
    bool savedValid[4] = {};
    int sections = 0;
    int opens = 0;
    uint64_t sink = 0;

    uint8_t flags() const { return settings[2]; }
    bool OverBudget() const { return host.calls > kHostCallBudget || breaks > kBreakBudget; }
    uint32_t Arbitrary(int word) const {
        uint32_t value;
        std::memcpy(&value, settings + 28 + 4 * (word % 5), 4);
        return value;
    }
    uint32_t Tell() {
        uint32_t position = 0xA5A5A5A5;
        SDB_FUZZ_CHECK(Entry<VwStreamTellFn>(SDB_ENTRY_STREAM_TELL)(stream, &position) == 0, "VwStreamTell failed");
        return position;
    }
    int16_t Seek(uint32_t position) { return Entry<VwStreamSeekFn>(SDB_ENTRY_STREAM_SEEK)(stream, &position); }
    template <typename Fn>
    Fn Entry(int slot) const {
        return reinterpret_cast<Fn>(table[slot]);
    }
    __attribute__((no_sanitize("coverage"))) void Touch(const void* bytes, size_t n) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        for (size_t i = 0; i < n; ++i) sink += p[i];
    }
};

// The routines are the host's side: their branches are not what the fuzzer
// explores, and they run for every field of every record.
#define SDB_HOST_SIDE __attribute__((no_sanitize("coverage")))

Run* current = nullptr;
volatile uint64_t bytesSeen;  // keeps the copies of the routines from being optimised away

SDB_HOST_SIDE Run& Current(uint64_t u1, uint64_t u2) {
    Run& r = *current;
    SDB_FUZZ_CHECK(u1 == r.user1 && u2 == r.user2, "user words %llx,%llx instead of %llx,%llx",
                   static_cast<unsigned long long>(u1), static_cast<unsigned long long>(u2),
                   static_cast<unsigned long long>(r.user1), static_cast<unsigned long long>(r.user2));
    return r;
}

int FieldCount(const FilterProc* proc) {
    return proc->fieldCount > 0 ? proc->fieldCount : 0;
}

// ---- the output routines ----------------------------------------------------

SDB_HOST_SIDE uint16_t OnBreak(uint16_t kind, uint32_t position, uint64_t u1, uint64_t u2) {
    Run& r = Current(u1, u2);
    FilterProc* proc = r.proc;
    if (kind == SDB_BREAK_END_OF_DATA) {
        SDB_FUZZ_CHECK(position == 0, "end of data with %u", position);
        ++r.endBreaks;
        return 0xFFFF;  // not used by the filter
    }
    SDB_FUZZ_CHECK(kind == SDB_BREAK_RECORD, "break kind %u", kind);
    ++r.breaks;
    SDB_FUZZ_CHECK(r.valuesInRecord <= FieldCount(proc), "%d values in a record of %d fields", r.valuesInRecord,
                   FieldCount(proc));
    SDB_FUZZ_CHECK(proc->fields != nullptr || r.valuesInRecord == 0, "values without a field table");
    r.valuesInRecord = 0;
    if (proc->inReadLoop != 0) {
        SDB_FUZZ_CHECK(r.inStreamRead, "read-loop mode outside VwStreamRead");
        ++r.recordsThisCall;
        const uint32_t tell = r.Tell();
        SDB_FUZZ_CHECK(tell == static_cast<uint32_t>(proc->readPosition.recordPos),
                       "at a record break the stream stands at %u, the next record at %u", tell,
                       static_cast<uint32_t>(proc->readPosition.recordPos));
        // A record of the read loop begins inside the data (positions from
        // 2 GiB on are outside what the stream serves).
        if (r.checkRecordPositions && position < 0x80000000u) {
            SDB_FUZZ_CHECK(position < r.size, "a record at %u of a file of %zu bytes", position, r.size);
        }
    }
    if (r.reportedCount < kReportedPositions) r.reported[r.reportedCount++] = position;
    if ((r.flags() & kCopyInBreak) != 0) {
        r.Entry<VwGetDataFn>(SDB_ENTRY_GET_DATA)(r.saved[0], proc);
        r.savedValid[0] = true;
    }
    if ((r.flags() & kRestoreInBreak) != 0 && r.breaks % 8 == 7 && r.savedValid[0]) {
        r.Entry<VwSetDataFn>(SDB_ENTRY_SET_DATA)(r.saved[0], proc);
        r.Seek(static_cast<uint32_t>(proc->readPosition.recordPos));
        r.restoredInCall = true;
        ++r.restoresInCall;
    }
    uint16_t stop = 0;
    const uint8_t every = r.settings[4];
    if (every != 0 && r.breaks % every == 0) stop = static_cast<uint16_t>(0x100 | r.breaks);
    if (r.OverBudget()) stop = 1;
    r.lastBreakResult = stop;
    return stop;
}

SDB_HOST_SIDE void OnFieldValue(const void* value, uint64_t u1, uint64_t u2) {
    Run& r = Current(u1, u2);
    const FilterProc* proc = r.proc;
    SDB_FUZZ_CHECK(proc->fields != nullptr, "a value without a field table");
    const int k = proc->fieldIndex;
    SDB_FUZZ_CHECK(k >= 0 && k < FieldCount(proc), "a value of field %d of %d", k, FieldCount(proc));
    const sdb::FieldDescriptor& field = proc->fields[k];
    SDB_FUZZ_CHECK(sdb::format::HasValues(field.type), "a value of a field of type %u", field.type);
    ++r.valuesInRecord;
    SDB_FUZZ_CHECK((value == nullptr) == (field.noValue != 0), "value %p for a field with noValue %u", value,
                   field.noValue);
    if (value == nullptr) return;
    if (sdb::format::IsTextType(field.type)) {
        const auto* text = static_cast<const char*>(value);
        const size_t length = strnlen(text, sdb::kTextLimit + 1);
        const size_t limit = field.width > 0 ? static_cast<size_t>(field.width) : 0;
        SDB_FUZZ_CHECK(length <= sdb::kTextLimit && length <= limit, "a text of %zu bytes in a field of width %d",
                       length, field.width);
        SDB_FUZZ_CHECK(std::memchr(text, 0x7E, length) == nullptr, "a tilde in a text");
        r.Touch(text, length + 1);
    } else {
        uint8_t copy[8];
        std::memcpy(copy, value, 8);
        r.Touch(copy, 8);
    }
}

SDB_HOST_SIDE void OnFieldInfoBegin(uint64_t u1, uint64_t u2) {
    Run& r = Current(u1, u2);
    SDB_FUZZ_CHECK(!r.inFieldInfo, "two field descriptions begin");
    r.inFieldInfo = true;
    r.fieldInfos = 0;
}

SDB_HOST_SIDE void OnFieldInfo(const FieldInfoRecord* info, uint64_t u1, uint64_t u2) {
    Run& r = Current(u1, u2);
    SDB_FUZZ_CHECK(r.inFieldInfo, "a field description outside begin and end");
    FieldInfoRecord copy;
    std::memcpy(&copy, info, sizeof copy);
    SDB_FUZZ_CHECK(copy.size == sizeof(FieldInfoRecord), "record size %u", copy.size);
    SDB_FUZZ_CHECK(strnlen(copy.name, sizeof copy.name) <= sdb::format::kDefinitionNameSize,
                   "a name of more than %u bytes", sdb::format::kDefinitionNameSize);
    const FilterProc* proc = r.proc;
    SDB_FUZZ_CHECK(proc->fields != nullptr && r.fieldInfos < FieldCount(proc), "field description %d of %d",
                   r.fieldInfos, FieldCount(proc));
    const sdb::FieldDescriptor& field = proc->fields[r.fieldInfos++];
    if (const sdb::format::FieldType* row = sdb::format::FindFieldType(field.type)) {
        const sdb::format::FieldInfoWords& words = row->info;
        const int32_t parameter = words.parameterIsWidth ? field.width : words.parameter;
        SDB_FUZZ_CHECK(copy.valueKind == static_cast<uint32_t>(words.kind) &&
                           copy.valueClass == static_cast<uint32_t>(words.valueClass) &&
                           copy.valueParameter == parameter,
                       "a field of type %u described as %u/%u/%d", field.type, copy.valueKind, copy.valueClass,
                       copy.valueParameter);
        SDB_FUZZ_CHECK(!words.setsSubKindAndFlags || (copy.valueSubKind == static_cast<uint32_t>(words.subKind) &&
                                                      copy.valueFlags == static_cast<uint32_t>(words.flags)),
                       "a field of type %u with sub-kind %u and flags 0x%X", field.type, copy.valueSubKind,
                       copy.valueFlags);
    }
    r.Touch(&copy, sizeof copy);
}

SDB_HOST_SIDE void OnFieldInfoEnd(uint64_t u1, uint64_t u2) {
    Run& r = Current(u1, u2);
    SDB_FUZZ_CHECK(r.inFieldInfo, "field descriptions end without a begin");
    SDB_FUZZ_CHECK(r.proc->fields == nullptr || r.fieldInfos == FieldCount(r.proc), "%d of %d fields described",
                   r.fieldInfos, FieldCount(r.proc));
    r.inFieldInfo = false;
}

SDB_HOST_SIDE void OnSectionKind(int32_t a, int32_t b, int32_t c, uint64_t u1, uint64_t u2) {
    Current(u1, u2);
    SDB_FUZZ_CHECK(a == 2 && b == 0 && c == 0, "section kind %d, %d, %d", a, b, c);
}

SDB_HOST_SIDE void OnAbort(int32_t reason, uint64_t u1, uint64_t u2) {
    Run& r = Current(u1, u2);
    SDB_FUZZ_CHECK(reason == 0 && r.proc->fields == nullptr, "abort %d with a field table %p", reason,
                   static_cast<void*>(r.proc->fields));
}

SDB_HOST_SIDE void OnDateBase(int32_t a, int32_t b, int32_t c, int32_t d, uint64_t u1, uint64_t u2) {
    Current(u1, u2);
    SDB_FUZZ_CHECK(a == 84 && b == sdb::format::kDateBase && c == 0 && d == 0, "date base %d, %d, %d, %d", a, b, c, d);
}

// ---- the work bound -----------------------------------------------------------

// The most bytes one record can take from the stream, its flag bytes and its
// values (each at most what it takes in the packed layout, which is at least
// what it takes in the fixed one).  No table (or one for fewer fields than
// the header counts): nothing.
uint64_t OneRecordBytes(const FilterProc* proc) {
    if (!sdb::FieldTableCoversFieldCount(proc)) return 0;
    const int count = FieldCount(proc);
    uint64_t bytes = static_cast<uint64_t>(count);
    for (int k = 0; k < count; ++k) {
        const sdb::FieldDescriptor& field = proc->fields[k];
        bytes += sdb::format::MostValueBytes(field.type, field.width, false);
    }
    return bytes;
}

struct WorkMark {
    uint64_t reads;
    uint64_t emptyReads;
};

WorkMark Mark(const Run& r) {
    return {r.host.reads, r.host.emptyReads};
}

// `pastEnd`: the reads past the end of the data that the call may make (each
// byte there is one read).  Reads that found nothing are checked against it
// when no host call failed (a failed read is an empty one anywhere), all reads
// against the multiple of the input size.
void CheckWork(const Run& r, const char* call, WorkMark before, uint64_t pastEnd) {
    constexpr uint64_t kReadsPerInputByte = 64;
    const uint64_t reads = r.host.reads - before.reads;
    const uint64_t empty = r.host.emptyReads - before.emptyReads;
    const uint64_t passes = 1 + static_cast<uint64_t>(r.restoresInCall);
    if (r.faithful) {
        SDB_FUZZ_CHECK(empty <= pastEnd, "%s read %llu times past the end of %zu bytes (at most %llu)", call,
                       static_cast<unsigned long long>(empty), r.size, static_cast<unsigned long long>(pastEnd));
    }
    const uint64_t bound = kReadsPerInputByte * r.readsPerFill * (r.size + 1) * passes + pastEnd;
    SDB_FUZZ_CHECK(reads <= bound, "%s made %llu host reads over %zu bytes (at most %llu)", call,
                   static_cast<unsigned long long>(reads), r.size, static_cast<unsigned long long>(bound));
}

// ---- the host's calls -------------------------------------------------------

void MoveHostIfAsked(Run& r) {
    if ((r.flags() & kHostMoves) != 0) {
        r.host.position = (r.host.position * 7 + 13) % static_cast<int64_t>(r.size + 64);
    }
}

void Open(Run& r) {
    FilterInfo info;
    std::memset(&info, 0x5A, sizeof info);
    MoveHostIfAsked(r);
    const WorkMark before = Mark(r);
    const int16_t result = r.Entry<VwStreamOpenFn>(SDB_ENTRY_STREAM_OPEN)(r.stream, nullptr, nullptr, &info, r.proc);
    // Eleven header bytes, the first block's byte 0 and the walk from there:
    // the rest of its header and the one it leads to.
    CheckWork(r, "VwStreamOpen", before, 19);
    SDB_FUZZ_CHECK(result == 0 || result == -3, "VwStreamOpen gave %d", result);
    SDB_FUZZ_CHECK(info.kind == SDB_FILTER_INFO_KIND && info.version == SDB_FILTER_INFO_VERSION &&
                       std::strcmp(info.name, SDB_DISPLAY_NAME) == 0 && info.hostWord == 0x5A5A5A5A,
                   "filter information");
    SDB_FUZZ_CHECK(r.proc->inReadLoop == 0 && r.proc->readPosition.recordIndex == 0, "state after the open");
    if (result == 0) {
        SDB_FUZZ_CHECK(r.Tell() == static_cast<uint32_t>(r.proc->readPosition.recordPos),
                       "after the open the stream is not at the first record");
    }
    r.streamAtRecordPos = result == 0;
}

void Section(Run& r) {
    MoveHostIfAsked(r);
    const uint32_t before = r.Tell();
    const WorkMark work = Mark(r);
    SDB_FUZZ_CHECK(r.Entry<VwStreamSectionFn>(SDB_ENTRY_STREAM_SECTION)(r.stream, r.proc) == 0, "VwStreamSection");
    // A definition takes at most 6 bytes and a name of 23.
    CheckWork(r, "VwStreamSection", work, 29 * static_cast<uint64_t>(FieldCount(r.proc)));
    SDB_FUZZ_CHECK(!r.inFieldInfo, "the field descriptions did not end");
    SDB_FUZZ_CHECK(r.Tell() == before, "VwStreamSection moved the stream from %u to %u", before, r.Tell());
}

void Read(Run& r) {
    FilterProc* proc = r.proc;
    if (!r.streamAtRecordPos && (r.flags() & kNoReseek) == 0) {
        r.Seek(static_cast<uint32_t>(proc->readPosition.recordPos));
        r.streamAtRecordPos = true;
    }
    const bool contract = r.streamAtRecordPos;
    r.checkRecordPositions = contract && r.faithful;
    const int breaksBefore = r.breaks;
    const int endsBefore = r.endBreaks;
    r.recordsThisCall = 0;
    r.restoredInCall = false;
    r.restoresInCall = 0;
    MoveHostIfAsked(r);
    r.inStreamRead = true;
    const WorkMark work = Mark(r);
    const int16_t result = r.Entry<VwStreamReadFn>(SDB_ENTRY_STREAM_READ)(r.stream, proc);
    r.inStreamRead = false;
    // Past the end: one record that runs into it, and once per pass the
    // first byte of a record that would begin there and a walk that goes
    // there (the rest of a cut block header, then the header it leads to).
    CheckWork(r, "VwStreamRead", work, OneRecordBytes(proc) + 8 * (1 + static_cast<uint64_t>(r.restoresInCall)));
    SDB_FUZZ_CHECK(result == 0 || result == 1 || result == -1, "VwStreamRead gave %d", result);
    SDB_FUZZ_CHECK(proc->inReadLoop == 0, "VwStreamRead left inReadLoop %u", proc->inReadLoop);
    if (result == 1) {
        SDB_FUZZ_CHECK(proc->readPosition.recordIndex == proc->recordCount, "end with %u of %u records",
                       proc->readPosition.recordIndex, proc->recordCount);
    }
    if (result == 0) {
        SDB_FUZZ_CHECK(r.breaks > breaksBefore && r.lastBreakResult != 0, "stopped without a stop");
    } else {
        SDB_FUZZ_CHECK(r.endBreaks == endsBefore + 1, "%d end-of-data breaks", r.endBreaks - endsBefore);
    }
    if (r.breaks > breaksBefore) SDB_FUZZ_CHECK(proc->fieldIndex == 0, "fieldIndex %d", proc->fieldIndex);
    const uint32_t tell = r.Tell();
    if (contract) {
        SDB_FUZZ_CHECK(tell == static_cast<uint32_t>(proc->readPosition.recordPos),
                       "VwStreamRead returned %d with the stream at %u, the next record at %u", result, tell,
                       static_cast<uint32_t>(proc->readPosition.recordPos));
    }
    // After the first record of a call every further record begins at least
    // four bytes after the one before and inside the data.
    if (r.checkRecordPositions && !r.restoredInCall) {
        SDB_FUZZ_CHECK(r.recordsThisCall <= 2 + static_cast<int>(r.size / 4), "%d records from %zu bytes",
                       r.recordsThisCall, r.size);
    }
    r.streamAtRecordPos = tell == static_cast<uint32_t>(proc->readPosition.recordPos);
}

void ReadRecord(Run& r, uint32_t position) {
    FilterProc* proc = r.proc;
    const sdb::ReadPosition before = proc->readPosition;
    const int breaksBefore = r.breaks;
    r.restoredInCall = false;
    r.restoresInCall = 0;
    MoveHostIfAsked(r);
    const WorkMark work = Mark(r);
    const int16_t result = r.Entry<VwStreamReadRecordFn>(SDB_ENTRY_STREAM_READ_RECORD)(r.stream, position, proc);
    CheckWork(r, "VwStreamReadRecord", work, OneRecordBytes(proc));
    SDB_FUZZ_CHECK(r.breaks == breaksBefore + 1, "a direct read made %d record breaks", r.breaks - breaksBefore);
    SDB_FUZZ_CHECK(static_cast<uint16_t>(result) == r.lastBreakResult && proc->stopRequested == r.lastBreakResult,
                   "direct read gave %d, stopRequested %u, the break %u", result, proc->stopRequested,
                   r.lastBreakResult);
    if (!r.restoredInCall) {
        SDB_FUZZ_CHECK(proc->readPosition.recordPos == before.recordPos &&
                           proc->readPosition.nextBlockPos == before.nextBlockPos &&
                           proc->readPosition.recordIndex == static_cast<uint16_t>(before.recordIndex + 1),
                       "a direct read changed the chain position");
    }
    r.streamAtRecordPos = false;
}

void SetData(Run& r, const uint8_t* position20) {
    r.Entry<VwSetDataFn>(SDB_ENTRY_SET_DATA)(position20, r.proc);
    SDB_FUZZ_CHECK(std::memcmp(&r.proc->readPosition, position20, SDB_READ_POSITION_SIZE) == 0, "VwSetData");
    r.streamAtRecordPos = false;
    if ((r.flags() & kNoReseek) == 0) {
        const uint32_t target = static_cast<uint32_t>(r.proc->readPosition.recordPos);
        r.Seek(target);
        r.streamAtRecordPos = true;
    }
}

void RunOp(Run& r, uint8_t op) {
    const uint8_t operand = op >> 4;
    FilterProc* proc = r.proc;
    switch (static_cast<Op>(op & 15)) {
        case kRead:
        case kRead2:
        case kRead3:
            Read(r);
            break;
        case kCopy:
            r.Entry<VwGetDataFn>(SDB_ENTRY_GET_DATA)(r.saved[operand % 4], proc);
            r.savedValid[operand % 4] = true;
            break;
        case kRestore:
            if (r.savedValid[operand % 4]) SetData(r, r.saved[operand % 4]);
            break;
        case kRestoreMixed: {
            uint8_t words[SDB_READ_POSITION_SIZE];
            std::memcpy(words, &proc->readPosition, sizeof words);
            for (int w = 0; w < 5; ++w) {
                if ((operand >> (w % 4)) & 1) std::memcpy(words + 4 * w, r.settings + 28 + 4 * w, 4);
            }
            SetData(r, words);
            break;
        }
        case kReadReported:
            if (r.reportedCount > 0) ReadRecord(r, r.reported[operand % r.reportedCount]);
            break;
        case kReadAnywhere: {
            const uint32_t position =
                (operand & 8) != 0 ? static_cast<uint32_t>(r.size) - (operand & 7) : r.Arbitrary(operand);
            ReadRecord(r, position);
            break;
        }
        case kSeekAnywhere: {
            const uint32_t target = r.Arbitrary(operand);
            const int16_t result = r.Seek(target);
            SDB_FUZZ_CHECK(result == 0 || result == -1, "VwStreamSeek gave %d", result);
            SDB_FUZZ_CHECK(r.Tell() == target, "VwStreamTell %u after a seek to %u", r.Tell(), target);
            r.streamAtRecordPos = target == static_cast<uint32_t>(proc->readPosition.recordPos);
            break;
        }
        case kSectionAgain:
            if (r.sections++ < kExtraSections) Section(r);
            break;
        case kOpenAgain:
            if (r.opens++ < kExtraOpens) Open(r);
            break;
        case kClose:
            r.Entry<VwStreamCloseFn>(SDB_ENTRY_STREAM_CLOSE)(r.stream, proc);
            SDB_FUZZ_CHECK(proc->fields == nullptr, "VwStreamClose kept the field table");
            break;
        case kSetUser:
            r.user1 = r.user1 * 6364136223846793005ull + operand;
            r.user2 = ~r.user1;
            r.Entry<VwSetUserFn>(SDB_ENTRY_SET_USER)(r.user1, r.user2, proc);
            break;
        case kGetInfo: {
            uint8_t answer[16];
            const int32_t result = r.Entry<VwGetInfoFn>(SDB_ENTRY_GET_INFO)(answer, operand);
            SDB_FUZZ_CHECK(result == (operand >= 1 && operand <= 13 ? 1 : 0), "VwGetInfo(%u) gave %d", operand, result);
            // Ids without a slot are taken and ignored: a routine of the wrong
            // type in any slot would show in the checks of the routines.
            constexpr int16_t kNoSlot[] = {0, -1, 119, 120, 124, 32767, -32768, 200};
            r.Entry<VwSetSoRtnFn>(SDB_ENTRY_SET_SO_RTN)(kNoSlot[operand % 8], reinterpret_cast<void*>(&OnAbort), proc);
            VwGetSectionData();
            VwSetSectionData();
            break;
        }
        case kMoveHost:
            r.host.position = r.Arbitrary(operand);
            break;
        case kTell:
            r.Tell();
            break;
    }
}

// A field count beyond the definitions that the file holds adds only more
// definitions read past the end, each a width of -257, the type 0xFF and a
// name of 22 bytes 0xFF, at some 30 host reads apiece: 32767 of them cost a
// million reads and would slow the fuzzer a hundredfold while exploring
// nothing new.  The count is cut to 32 past the definitions in the file
// (the worst-case benchmark measures the full count).
void LimitFieldCount(std::vector<uint8_t>& file) {
    constexpr size_t kFieldCountOffset = 0x820;
    constexpr size_t kDefinitionsOffset = 0x838;
    if (file.size() < kFieldCountOffset + 2) return;
    const auto count = static_cast<int16_t>(file[kFieldCountOffset] | file[kFieldCountOffset + 1] << 8);
    const size_t inFile = file.size() > kDefinitionsOffset ? (file.size() - kDefinitionsOffset + 27) / 28 : 0;
    const size_t limit = inFile + 32;
    if (count > 0 && static_cast<size_t>(count) > limit) {
        file[kFieldCountOffset] = static_cast<uint8_t>(limit);
        file[kFieldCountOffset + 1] = static_cast<uint8_t>(limit >> 8);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    Run r;
    current = &r;
    const size_t settingsSize = inputSize < kSettingsSize ? inputSize : kSettingsSize;
    std::memcpy(r.settings, input, settingsSize);
    std::vector<uint8_t> file(input + settingsSize, input + inputSize);
    LimitFieldCount(file);
    r.file = file.data();
    r.size = file.size();
    const uint8_t* s = r.settings;

    if (s[0] == 0xFF) {
        UTClearGlobalOption(SDB_OPTION_BUFFER_KB);
    } else {
        UTSetBufferSizeKb(s[0] % 65);
    }
    r.host.data = r.file;
    r.host.size = r.size;
    r.host.chunk = s[1] < 0x80 ? s[1] : (s[1] == 0xFF ? 0 : (s[1] - 0x7F) * 64u);
    const uint64_t bufferSize = s[0] == 0xFF ? 2048 : (s[0] % 65) * 1024u;
    if (r.host.chunk != 0) r.readsPerFill = std::max<uint64_t>(1, (bufferSize + r.host.chunk - 1) / r.host.chunk);
    r.host.getInfoAnswer = (s[2] & kRealign64) != 0 ? 0 : 1;
    if ((s[2] & kReadsFail) != 0) r.host.failReadEvery = (s[3] & 15) + 2;
    if ((s[2] & kSeeksFail) != 0) r.host.failSeekEvery = (s[3] >> 4) + 2;
    if ((s[2] & kTellsFail) != 0) r.host.failTellEvery = (s[3] >> 4) + 3;
    r.faithful = (s[2] & (kReadsFail | kSeeksFail | kTellsFail)) == 0;
    r.user1 = 0x1111000000000000ull | s[7];
    r.user2 = 0x2222000000000000ull | s[7];

    const int64_t liveBefore = sdb::testing::CurrentHeapCounts().live;
    const int failing = s[5] % 8;
    sdb::testing::FailAllocation(failing);

    void* const untouched = reinterpret_cast<void*>(&r);
    for (void*& slot : r.table) slot = untouched;
    const uint16_t level = s[6] % 40;
    VwGetRtns(r.table, level);
    for (int slot = 0; slot < SDB_ENTRY_TABLE_SLOTS; ++slot) {
        const bool written = slot <= 17 || (slot == 18 && level >= 19) || (slot <= 22 && level >= 23) || level >= 30;
        const bool null = slot == 15 || slot == 16 || slot >= 19;
        SDB_FUZZ_CHECK(written
                           ? (null ? r.table[slot] == nullptr : r.table[slot] != nullptr && r.table[slot] != untouched)
                           : r.table[slot] == untouched,
                       "entry table slot %d at level %u", slot, level);
    }

    r.proc = r.Entry<VwAllocProcFn>(SDB_ENTRY_ALLOC_PROC)();
    if (r.proc == nullptr) {
        SDB_FUZZ_CHECK(failing == 1, "VwAllocProc failed");
        SDB_FUZZ_CHECK(sdb::testing::CurrentHeapCounts().live == liveBefore, "a failed VwAllocProc left blocks");
        sdb::testing::FailAllocation(0);
        return 0;
    }
    SDB_FUZZ_CHECK(r.proc->fields == nullptr && r.proc->readPosition.recordPos == 0 && r.proc->stream == nullptr,
                   "VwAllocProc did not zero the record");
    r.Entry<VwLocalUpFn>(SDB_ENTRY_LOCAL_UP)(&r.host.io, &r.stream, r.proc);
    for (const sdb::RoutinePtr slot : r.proc->routines) {
        SDB_FUZZ_CHECK(slot == &sdb::DefaultRoutine, "VwLocalUp did not reset a routine slot");
    }
    if (r.stream == nullptr) {
        SDB_FUZZ_CHECK(failing == 2 || failing == 3, "VwLocalUp failed");
        SDB_FUZZ_CHECK(sdb::testing::CurrentHeapCounts().live == liveBefore + 1, "a failed VwLocalUp left blocks");
        r.Entry<VwFreeProcFn>(SDB_ENTRY_FREE_PROC)(r.proc);
        SDB_FUZZ_CHECK(sdb::testing::CurrentHeapCounts().live == liveBefore, "VwFreeProc");
        sdb::testing::FailAllocation(0);
        return 0;
    }

    const auto setSoRtn = r.Entry<VwSetSoRtnFn>(SDB_ENTRY_SET_SO_RTN);
    setSoRtn(SDB_RTN_BREAK, reinterpret_cast<void*>(&OnBreak), r.proc);
    setSoRtn(SDB_RTN_FIELD_VALUE, reinterpret_cast<void*>(&OnFieldValue), r.proc);
    setSoRtn(SDB_RTN_FIELD_INFO_BEGIN, reinterpret_cast<void*>(&OnFieldInfoBegin), r.proc);
    setSoRtn(SDB_RTN_FIELD_INFO, reinterpret_cast<void*>(&OnFieldInfo), r.proc);
    setSoRtn(SDB_RTN_FIELD_INFO_END, reinterpret_cast<void*>(&OnFieldInfoEnd), r.proc);
    setSoRtn(SDB_RTN_SECTION_KIND, reinterpret_cast<void*>(&OnSectionKind), r.proc);
    setSoRtn(SDB_RTN_ABORT, reinterpret_cast<void*>(&OnAbort), r.proc);
    setSoRtn(SDB_RTN_DATE_BASE, reinterpret_cast<void*>(&OnDateBase), r.proc);
    r.Entry<VwSetUserFn>(SDB_ENTRY_SET_USER)(r.user1, r.user2, r.proc);

    Open(r);
    Section(r);
    for (int i = 0; i < kOps && !r.OverBudget(); ++i) RunOp(r, s[8 + i]);
    if (!r.OverBudget()) Read(r);
    if (level >= 19) r.Entry<VwNothingFn>(SDB_ENTRY_DO_SPECIAL)();

    r.Entry<VwStreamCloseFn>(SDB_ENTRY_STREAM_CLOSE)(r.stream, r.proc);
    SDB_FUZZ_CHECK(r.proc->fields == nullptr, "VwStreamClose kept the field table");
    HostIo* back = nullptr;
    r.Entry<VwLocalDownFn>(SDB_ENTRY_LOCAL_DOWN)(r.stream, &back);
    SDB_FUZZ_CHECK(back == &r.host.io, "VwLocalDown gave back another host object");
    r.Entry<VwFreeProcFn>(SDB_ENTRY_FREE_PROC)(r.proc);
    sdb::testing::FailAllocation(0);
    const int64_t left = sdb::testing::CurrentHeapCounts().live - liveBefore;
    SDB_FUZZ_CHECK(left == 0, "%lld blocks left allocated", static_cast<long long>(left));
    bytesSeen = r.sink;
    current = nullptr;
    return 0;
}
