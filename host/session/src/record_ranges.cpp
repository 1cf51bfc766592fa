// Reading a file in ranges (session.h, SdbSessionReadingAt and the calls
// after it): where a session's sequential reading goes on, the block chain
// followed in the file's own bytes to the start of a later record, a sibling
// set to read on from there, and the first session taking on its reading.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "document.h"
#include "forward_reader.h"
#include "sdb/file_format.h"
#include "session_impl.h"
#include "trace_text.h"

namespace {

namespace f = sdb::format;
using sdb::host::TraceCall;
using sdb::host::TraceReturn;

// The reading position the filter exchanges through VwGetData and VwSetData,
// as the filter lays it out: the offset of the first block (set by the
// open), the first value byte of the record read last, the records read (16
// bits, then 16 carried along), the block after the next record's block, and
// where the next record's data begins.
struct ReadingPosition {
    uint32_t blockStart;
    uint32_t valuesPos;
    uint16_t recordIndex;
    uint16_t recordIndexHigh;
    uint32_t nextBlockPos;
    int32_t recordPos;
};
static_assert(sizeof(ReadingPosition) == SDB_READ_POSITION_SIZE);
static_assert(offsetof(ReadingPosition, recordIndex) == 8);
static_assert(offsetof(ReadingPosition, nextBlockPos) == 12);
static_assert(offsetof(ReadingPosition, recordPos) == 16);

bool CanGoOn(const SdbSession& s) {
    return s.status == SDB_STATUS_READY || s.status == SDB_STATUS_STOPPED;
}

ReadingPosition GetPosition(SdbSession& s) {
    uint8_t bytes[SDB_READ_POSITION_SIZE] = {};
    TraceCall(s, "VwGetData");
    s.library->entry().getData(bytes, s.proc);
    TraceReturn(s, "VwGetData: " + sdb::host::HexBytes(bytes, sizeof bytes));
    ReadingPosition at;
    std::memcpy(&at, bytes, sizeof at);
    return at;
}

// The filter's reading position set to name `start`, as after the record
// break of a read that stopped before it.
void SetPosition(SdbSession& s, const SdbRecordStart& start) {
    ReadingPosition at = GetPosition(s);
    at.recordIndex = static_cast<uint16_t>(start.index);
    at.nextBlockPos = start.blockEnd;
    at.recordPos = static_cast<int32_t>(start.position);
    uint8_t bytes[SDB_READ_POSITION_SIZE];
    std::memcpy(bytes, &at, sizeof bytes);
    const sdb::host::EntryPoints& e = s.library->entry();
    TraceCall(s, "VwSetData(" + sdb::host::HexBytes(bytes, sizeof bytes) + ")");
    e.setData(bytes, s.proc);
    TraceReturn(s, "VwSetData");
    // The stream at the chain before the record, so that the filter's first
    // read takes the block headers the damage checks look at.
    uint32_t streamPosition = start.chain <= start.position ? start.chain : start.position;
    TraceCall(s, "VwStreamSeek(" + std::to_string(streamPosition) + ")");
    const int16_t seekResult = e.streamSeek(s.stream, &streamPosition);
    TraceReturn(s, "VwStreamSeek: " + std::to_string(seekResult));
}

bool SameStart(const SdbRecordStart& a, const SdbRecordStart& b) {
    return a.position == b.position && a.blockEnd == b.blockEnd && a.index == b.index && a.chain == b.chain;
}

// The record after the one `from` names, as the filter's walk of the chain
// finds it: every block, passed over or not, whole in the file.
bool NextRecord(SdbSession& s, sdb::host::ForwardReader& file, const SdbRecordStart& from, SdbRecordStart* next) {
    constexpr int64_t kMostPosition = UINT32_MAX;
    int64_t at = from.blockEnd;
    for (;;) {
        const uint8_t* header = file.At(at, f::kBlockHeaderSize);
        if (header == nullptr) return false;
        const uint32_t length = header[f::kBlockLengthOffset] | header[f::kBlockLengthOffset + 1] << 8;
        const int64_t end = at + f::kBlockHeaderSize + length;
        if (end > s.file.size() || end > kMostPosition) return false;
        if (!f::IsPassedOverBlockKind(header[f::kBlockKindOffset])) {
            *next = {static_cast<uint32_t>(at + f::kBlockHeaderSize), static_cast<uint32_t>(end), from.index + 1,
                     from.blockEnd};
            return true;
        }
        at = end;
    }
}

}  // namespace

extern "C" {

int32_t SdbSessionReadingAt(SdbSession* s, SdbRecordStart* start) {
    if (s == nullptr || start == nullptr || !s->library || s->proc == nullptr || !CanGoOn(*s) || s->salvage.active) {
        return 0;
    }
    try {
        const ReadingPosition at = GetPosition(*s);
        start->position = static_cast<uint32_t>(at.recordPos);
        start->blockEnd = at.nextBlockPos;
        start->index = s->recordsRead;
        start->chain = static_cast<uint32_t>(s->damage.chain());
        return 1;
    } catch (...) {  // the trace
        return 0;
    }
}

uint32_t SdbSessionWalkRecords(SdbSession* s, const SdbRecordStart* from, uint32_t step, SdbRecordStart* starts,
                               uint32_t most) {
    if (s == nullptr || from == nullptr || starts == nullptr || step == 0) return 0;
    uint32_t found = 0;
    try {
        sdb::host::ForwardReader file(s->file);
        SdbRecordStart at = *from;
        while (found < most) {
            for (uint32_t r = 0; r < step; ++r) {
                const SdbRecordStart before = at;
                if (!NextRecord(*s, file, before, &at)) return found;
            }
            if (at.index >= s->announcedRecords) return found;
            starts[found++] = at;
        }
    } catch (...) {  // no memory for the piece
    }
    return found;
}

SdbResult SdbSessionSeekRecord(SdbSession* s, const SdbRecordStart* start) {
    if (s == nullptr || start == nullptr || !s->library || s->proc == nullptr || !CanGoOn(*s) || s->salvage.active ||
        s->positionsOnly || start->index >= s->announcedRecords || start->position < f::kBlockHeaderSize ||
        start->position >= s->file.size() || start->blockEnd < start->position) {
        return SDB_ERROR_ARGUMENT;
    }
    try {
        SetPosition(*s, *start);
    } catch (...) {  // the trace
        return SDB_ERROR_MEMORY;
    }
    s->recordsRead = start->index;
    s->damage.FollowFrom(start->chain);
    s->seeked = true;
    s->seekedTo = *start;
    s->damageBeforeSeek = s->damage.entries().size();
    s->passedOverBeforeSeek = s->damage.passedOver();
    sdb::host::ClearBatch(*s);
    return SDB_OK;
}

SdbResult SdbSessionJoinRange(SdbSession* s, SdbSession* range) {
    SdbRecordStart here{};
    if (s == nullptr || range == nullptr || range == s || !range->seeked || !s->file.SameFile(range->file) ||
        SdbSessionReadingAt(s, &here) != 1 || !SameStart(here, range->seekedTo)) {
        return SDB_ERROR_ARGUMENT;
    }
    try {
        SdbRecordStart there{};
        const bool goesOn = SdbSessionReadingAt(range, &there) == 1;
        s->damage.Join(range->damage, range->damageBeforeSeek, range->passedOverBeforeSeek);
        s->recordsRead = range->recordsRead;
        s->status = range->status;
        if (goesOn) SetPosition(*s, there);
        range->seeked = false;  // taken on once
    } catch (...) {
        return SDB_ERROR_MEMORY;
    }
    sdb::host::ClearBatch(*s);
    return SDB_OK;
}

}  // extern "C"
