// The trace: one line per output routine call and per entry point call and
// return, as a session hands them to its trace function.  Every line is made
// here; the routines and the document only say what happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "session_impl.h"

namespace sdb::host {

// Bytes in double quotes: printable ASCII as it is, '"' and '\' with a
// backslash, every other byte as \xNN.
std::string QuotedBytes(const uint8_t* bytes, size_t length);

std::string HexBytes(const uint8_t* bytes, size_t length);

// "call WHAT" and "return WHAT" for an entry point.
void TraceCall(const SdbSession& s, const std::string& what);
void TraceReturn(const SdbSession& s, const std::string& what);

// The output routines' lines, each with the routine's id and name first.
// `fieldIndex` names the field a value or a description is for.
void TraceBreak(const SdbSession& s, uint16_t kind, uint32_t position, uint16_t result, uint64_t user2);
void TraceFieldValue(const SdbSession& s, const void* value, size_t length, size_t index, uint64_t user2);
void TraceFieldInfoBegin(const SdbSession& s, uint64_t user2);
void TraceFieldInfo(const SdbSession& s, const FieldInfoRecord& info, const SdbField& field, size_t fieldIndex,
                    bool defined, uint64_t user2);
void TraceFieldInfoEnd(const SdbSession& s, uint64_t user2);
void TraceSectionKind(const SdbSession& s, int32_t a, int32_t b, int32_t c, uint64_t user2);
void TraceAbort(const SdbSession& s, int32_t reason, uint64_t user2);
void TraceDateBase(const SdbSession& s, int32_t a, int32_t julianDay, int32_t c, int32_t d, uint64_t user2);

// VwStreamOpen's return: its result and what it wrote into FilterInfo.
void TraceOpenReturn(const SdbSession& s, int16_t result, const FilterInfo& info);

}  // namespace sdb::host
