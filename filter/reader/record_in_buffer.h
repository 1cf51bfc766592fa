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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Sets noValue of every field from its flag byte, taken from the buffer:
// `readable` bytes from `flags` on may be read (at least `count`).  Sixteen
// flag bytes are tested at a time where they may be read.
inline void SetNoValueFlags(FieldDescriptor* fields, const uint8_t* flags, int16_t count, uint32_t readable) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(static_cast<char>(format::kNoValueFlag));
    const __m128i second = _mm_set1_epi8(static_cast<char>(format::kSecondNoValueFlag));
    for (; i < count && static_cast<uint32_t>(i) + 16 <= readable; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + i));
        const unsigned noValue = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, first), _mm_cmpeq_epi8(bytes, second))));
        const int n = count - i < 16 ? count - i : 16;
        for (int j = 0; j < n; ++j) fields[i + j].noValue = noValue >> j & 1;
    }
#endif
    for (; i < count; ++i) fields[i].noValue = format::IsNoValueFlag(flags[i]) ? 1 : 0;
}

// Reads the flag bytes, sets ReadPosition.valuesPos and reads the values of
// fields 0 to N - 1 straight from the buffer, each reported and followed by
// its step of the value loop; N, the field count, or fewer when a routine
// moved the stream: record reading then goes on with field N byte by byte,
// from where the stream stands.  Only when RecordLiesInBuffer.
int16_t ReadRecordInBuffer(FilterProc* proc, InputStream* stream);

}  // namespace sdb
