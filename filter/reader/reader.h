// The records the reader works on: the per-document FilterProc with its
// reading position, and the field table built from the field definitions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdb/field_types.h"
#include "sdb/file_format.h"
#include "sdb/host_abi.h"
#include "stream/input_stream.h"

namespace sdb {

// Where sequential reading stands; exchanged with the host as 20 bytes.
struct ReadPosition {
    uint32_t blockStart;       // offset of the first block (set by the open only)
    uint32_t valuesPos;        // first value byte of the record being read
    uint16_t recordIndex;      // records read so far
    uint16_t recordIndexHigh;  // the rest of the slot: carried along, never read
    uint32_t nextBlockPos;     // the block after the next record's block
    int32_t recordPos;         // where the next record's data begins
};
static_assert(sizeof(ReadPosition) == SDB_READ_POSITION_SIZE);
static_assert(offsetof(ReadPosition, valuesPos) == 4);
static_assert(offsetof(ReadPosition, recordIndex) == 8);
static_assert(offsetof(ReadPosition, nextBlockPos) == 12);
static_assert(offsetof(ReadPosition, recordPos) == 16);

// One field of the table, in the order of the definitions.
struct FieldDescriptor {
    uint8_t type;
    int16_t width;
    uint32_t noValue;  // 1 when the record read last holds no value for the field
};

// The field table is one allocation: this header, then the descriptors.
struct FieldTableHeader {
    void* allocBase;
    int32_t count;  // descriptors that follow
    // The most bytes a record's flag bytes and values can take from its first
    // flag byte on, for the `count` fields, in the packed and in the fixed
    // layout; in the fixed layout at least one more than the end of the value
    // areas, so that the seek after the last field stays in the buffer (no
    // bound, 0xFFFFFFFF, when a width is negative).  A record with this many
    // bytes in the buffer is read straight from it (record_in_buffer.cpp).
    uint32_t packedRecordBound;
    uint32_t fixedRecordBound;
};
inline constexpr uint32_t kNoRecordBound = 0xFFFFFFFFu;
static_assert(sizeof(FieldTableHeader) % alignof(FieldDescriptor) == 0);

// An output routine as it sits in its slot; every call converts it back to
// the routine's own type first (output_routines.h).
using RoutinePtr = void (*)();
inline constexpr int kRoutineSlots = 121;

// The longest text value reported, without its zero byte.
inline constexpr int kTextLimit = static_cast<int>(format::kTextLimit);

}  // namespace sdb

struct FilterProc {
    sdb::ReadPosition readPosition;
    uint8_t textBuf[sdb::kTextLimit + 1];
    InputStream* stream;
    uint16_t recordCount;
    int16_t firstBlockPos;
    int32_t fixedLayout;
    int16_t fieldCount;
    uint16_t stopRequested;
    uint32_t inReadLoop;
    int16_t fieldIndex;
    sdb::FieldDescriptor* fields;
    sdb::RoutinePtr routines[sdb::kRoutineSlots];
    uint64_t user1;
    uint64_t user2;
    void* allocBase;
};
static_assert(offsetof(FilterProc, readPosition) == 0);
static_assert(offsetof(FilterProc, textBuf) == SDB_READ_POSITION_SIZE);

namespace sdb {

// The first block offset as a position: the 16-bit header word widened
// without its sign, so 0x8000 to 0xFFFF name offsets 32768 to 65535.
inline uint32_t FirstBlockOffset(const FilterProc* proc) {
    return static_cast<uint16_t>(proc->firstBlockPos);
}

// A 16-bit file integer, low byte first, formed as high * 256 + low in 16-bit
// arithmetic (a byte past the end counts as 0xFF).
inline uint16_t NextWord(InputStream* stream) {
    const uint16_t low = NextByte(stream);
    const uint16_t high = NextByte(stream);
    return static_cast<uint16_t>(high * 256 + low);
}

// ---- The reader's steps, one per entry point that reads the file ---------
// Each stores the stream in proc->stream before it reads; filter/entry/ calls
// them from the Vw entry points.

// Opening a document (open.cpp): fills the host's filter information, reads
// the header values and walks the block chain to the first record.  0, or -3
// when there is no data at the first block (the end of the data reported).
int16_t OpenDocument(FilterProc* proc, InputStream* stream, FilterInfo* info);

// The database section (field_definitions.cpp): the section kind, the field
// table and one description per field, the date base; the stream is left
// where it was.  Always 0.
int16_t ReadSection(FilterProc* proc, InputStream* stream);

// The read loop (read_loop.cpp): record after record from the reading
// position.  0 stopped by the record break, 1 every record read, -1 no
// (further) data; the end of the data reported in the last two cases.
int16_t ReadLoop(FilterProc* proc, InputStream* stream);

// One record (record.cpp), at the stream's position inside the read loop or
// at `recordPos` otherwise, reported field by field and ended by its record
// break; the result of that break.  *metEndOfData tells whether the stream
// gave its end-of-data value while the record's flag bytes and values were
// read (the walk to the next record does not count).
uint16_t ReadRecord(FilterProc* proc, InputStream* stream, uint32_t recordPos, bool* metEndOfData);

// Releases the field table (field_definitions.cpp) through the address
// recorded before its first entry; from then on the instance holds none.
void ReleaseFieldTable(FilterProc* proc);

// ---- Shared by the steps ---------------------------------------------------

// Walks the block chain from the block header whose byte 0 has just been
// read: passes over blocks of kind 0x80 and 0x40 and leaves the stream at the
// first body byte of the first other block (ReadPosition.recordPos), with
// ReadPosition.nextBlockPos the block after it.
void WalkBlockChainAfterByte0(FilterProc* proc, InputStream* stream);

// The same walk from the block at `blockOffset`, reading and dropping its byte 0.
void WalkBlockChain(FilterProc* proc, InputStream* stream, uint32_t blockOffset);

inline const FieldTableHeader& FieldTableOf(const FilterProc* proc) {
    return reinterpret_cast<const FieldTableHeader*>(proc->fields)[-1];
}

// True when there is a field table with a descriptor for every field the
// header counts.  A later VwStreamOpen can read a larger field count than the
// last VwStreamSection described (the host's read failed the first time, or
// the file changed): records are then read as without a table.
inline bool FieldTableCoversFieldCount(const FilterProc* proc) {
    if (proc->fields == nullptr) return false;
    const int32_t needed = proc->fieldCount > 0 ? proc->fieldCount : 0;
    return FieldTableOf(proc).count >= needed;
}

}  // namespace sdb
