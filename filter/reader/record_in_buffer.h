// Reading a record whose flag bytes and values lie wholly in the stream's
// buffer: one bound check for the whole record (the field table's record
// bound), then every value taken straight from the buffer, with no test of
// the buffer's end per byte.  The host calls, their results and every
// position are those of reading the record byte by byte: no byte of it would
// make the stream ask the host, its seeks stay inside the buffer, and the
// stream stands where byte-by-byte reading leaves it whenever a routine is
// called.  A routine that moves the stream (it may seek it, or read a record
// through it) hands the rest of the record back to byte-by-byte reading.
#pragma once

#include <cstdint>

#include "reader/reader.h"

namespace sdb {

// True when the stream, standing at a record's first flag byte, holds every
// byte the record's flag bytes and values can take (a field table covering
// the field count is required).
inline bool RecordLiesInBuffer(const FilterProc* proc, const InputStream* stream) {
    const FieldTableHeader& table = FieldTableOf(proc);
    const uint32_t bound = proc->fixedLayout != 0 ? table.fixedRecordBound : table.packedRecordBound;
    return BufferedBytes(stream) >= bound;
}

// Reads the flag bytes, sets ReadPosition.valuesPos and reads the values of
// fields 0 to N - 1 straight from the buffer, each reported and followed by
// its step of the value loop; N, the field count, or fewer when a routine
// moved the stream: record reading then goes on with field N byte by byte,
// from where the stream stands.  Only when RecordLiesInBuffer.
int16_t ReadRecordInBuffer(FilterProc* proc, InputStream* stream);

}  // namespace sdb
