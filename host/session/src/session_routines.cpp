#include "session_routines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "session_impl.h"
#include "trace_text.h"

namespace sdb::host {

namespace {

SdbSession& SessionOf(uint64_t user1) {
    return *reinterpret_cast<SdbSession*>(static_cast<uintptr_t>(user1));
}

// The type a field description says, for a field the session has no
// definition of: only the words are there to go by.  The first type whose
// words have the description's kind and, for a type that sets one, its
// sub-kind; of a sub-kind no type of the kind has, the kind's first type; of
// a kind no type has, none (0).
uint8_t TypeFromWords(const FieldInfoRecord& info) {
    const sdb::format::FieldType* firstOfKind = nullptr;
    for (const sdb::format::FieldType& t : sdb::format::kFieldTypes) {
        if (static_cast<uint32_t>(t.info.kind) != info.valueKind) continue;
        if (!t.info.setsSubKindAndFlags || static_cast<uint32_t>(t.info.subKind) == info.valueSubKind) return t.code;
        if (firstOfKind == nullptr) firstOfKind = &t;
    }
    return firstOfKind != nullptr ? firstOfKind->code : 0;
}

// ---------------------------------------------------------------------------
// The bodies.  Each runs inside a routine below that catches whatever the
// host's storage or the trace might throw: nothing but its result may leave a
// routine, which returns into the filter.
// ---------------------------------------------------------------------------

uint16_t BodyBreak(uint16_t kind, uint32_t position, uint64_t user1, uint64_t user2) {
    SdbSession& s = SessionOf(user1);
    uint16_t result = 0;
    try {
        if (kind == SDB_BREAK_RECORD) {
            s.valuesInRecord = 0;
            if (s.readingColumns) {
                s.columnSink.EndRecord();
            } else if (!s.positionsOnly) {
                // A record shorter than the schema (never from a sound filter)
                // is filled up with missing values.
                s.batchPending.resize(s.recordPendingStart + s.valueFields.size(), SdbPendingValue{0, 0, false});
                s.recordPendingStart = s.batchPending.size();
            }
            s.batchPositions.push_back(position);
            if (s.sequential) {
                ++s.recordsRead;
                if (!s.positionsOnly) s.damage.Record(s, position, s.recordsRead);
                // A read that found no byte since the record before: the data
                // ended inside this record or where the next one should be,
                // and the read loop ends after this record by itself.  No stop
                // is asked there, whatever the batch holds, so that the loop's
                // result tells how it ended (-1: the data is cut short).
                const uint64_t emptyReads = s.file.emptyReads();
                const bool loopEnds = emptyReads != s.emptyReadsAtBreak;
                s.emptyReadsAtBreak = emptyReads;
                result = s.batchPositions.size() >= s.batchLimit && !loopEnds ? 1 : 0;
            }
        }
    } catch (...) {
        s.outOfMemory = true;
    }
    if (s.outOfMemory) result = 1;
    if (s.tracing()) TraceBreak(s, kind, position, result, user2);
    return result;
}

// A value's length: a text's bytes before its zero byte (at most the text
// limit's), else 8.  A value no field expects is looked at as 8 bytes, which
// always lie within the filter's text buffer too.
size_t ValueLength(const void* value, uint8_t type) {
    if (value == nullptr) return 0;
    return sdb::format::IsTextType(type) ? strnlen(static_cast<const char*>(value), sdb::format::kTextLimit)
                                         : sdb::format::kEightByteValueSize;
}

// The value's bytes and its zero byte at the end of the batch's byte store.
void StoreValue(SdbSession& s, const uint8_t* bytes, size_t length) {
    uint8_t* at = s.store.Append(length + 1);
    if (length == sdb::format::kEightByteValueSize) {
        std::memcpy(at, bytes, sdb::format::kEightByteValueSize);  // a number, date or time: one move
    } else {
        std::memcpy(at, bytes, length);
    }
    at[length] = 0;
}

void BodyFieldValue(const void* value, uint64_t user1, uint64_t user2) {
    SdbSession& s = SessionOf(user1);
    if (s.positionsOnly) return;  // untraced, and no value is kept
    if (s.readingColumns && !s.tracing()) {
        try {
            s.columnSink.Value(s, value);  // a read into columns, on a path of its own
        } catch (...) {
            s.outOfMemory = true;
        }
        return;
    }
    const size_t index =
        s.readingColumns ? s.columnSink.valuesInRecord() : s.batchPending.size() - s.recordPendingStart;
    const bool known = index < s.valueFields.size();
    const SdbField* field = known ? &s.fields[s.valueFields[index]] : nullptr;
    const uint8_t type = known ? field->type : 0;
    const bool text = sdb::format::IsTextType(type);
    // The damage watch needs every value's length; a read into columns that
    // drops the value needs none.
    size_t length = 0;
    bool measured = false;
    if (s.sequential && known) {
        length = ValueLength(value, type);
        measured = true;
        s.damage.Value(*field, value != nullptr, text ? length : 0);
    }
    if (s.readingColumns && !s.tracing() && !s.columnSink.TakesNext()) {
        s.columnSink.Take(nullptr, 0);  // a value no target takes: only counted, its length unneeded
        return;
    }
    if (!measured) length = ValueLength(value, type);
    const auto* bytes = static_cast<const uint8_t*>(value);
    // A text the session keeps counts its U+FFFD once, as read; one that a
    // read into columns drops is never decoded.
    if (value != nullptr && known && text && (!s.readingColumns || s.columnSink.TakesNext())) {
        if (!s.textsAside) {
            s.replacements += s.decoder.Replacements(bytes, length);
        } else {
            try {
                s.search->TakeText(s, bytes, length);
            } catch (...) {
                s.outOfMemory = true;
            }
        }
    }
    try {
        if (s.readingColumns) {
            s.columnSink.Take(bytes, length);
        } else if (known) {
            const SdbPendingValue stored{s.store.size(), static_cast<uint32_t>(length), value != nullptr};
            if (value != nullptr) StoreValue(s, bytes, length);
            s.batchPending.push_back(stored);
        }
    } catch (...) {
        s.outOfMemory = true;
    }
    if (s.tracing()) TraceFieldValue(s, value, length, index, user2);
}

// The break routine of a session that weighs the file's text: its read runs
// to the file's end, and learns no position.
uint16_t BodyTextBreak(uint16_t kind, uint32_t, uint64_t user1, uint64_t) {
    SdbSession& s = SessionOf(user1);
    if (kind == SDB_BREAK_RECORD) s.valuesInRecord = 0;
    return s.outOfMemory ? 1 : 0;
}

// The value routine of a session that weighs the file's text
// (textStatistics): a text value is counted, and nothing kept, traced or
// watched.
void BodyTextValue(const void* value, uint64_t user1, uint64_t) {
    SdbSession& s = SessionOf(user1);
    const size_t index = s.valuesInRecord++;
    if (value == nullptr || index >= s.textValues.size() || s.textValues[index] == 0) return;
    s.textStatistics->Add(static_cast<const uint8_t*>(value),
                          strnlen(static_cast<const char*>(value), sdb::format::kTextLimit));
}

void BodyFieldInfoBegin(uint64_t user1, uint64_t user2) {
    SdbSession& s = SessionOf(user1);
    if (s.tracing()) TraceFieldInfoBegin(s, user2);
}

void BodyFieldInfo(const FieldInfoRecord* info, uint64_t user1, uint64_t user2) {
    SdbSession& s = SessionOf(user1);
    const size_t index = s.fields.size();
    SdbField field{};
    field.info = *info;
    field.nameLength = static_cast<uint32_t>(strnlen(info->name, sizeof info->name));
    std::memcpy(field.name, info->name, field.nameLength);
    field.displayWidth = info->displayWidth;
    const bool defined = index < s.definitions.size();
    if (defined) {
        field.type = s.definitions[index].type;
        field.width = s.definitions[index].width;
    } else {
        field.type = TypeFromWords(*info);
        field.width =
            static_cast<int16_t>(sdb::format::IsTextType(field.type) ? info->valueParameter : info->displayWidth);
    }
    field.valueIndex = sdb::format::HasValues(field.type) ? static_cast<int32_t>(s.valueFields.size()) : -1;
    if (s.textStatistics != nullptr)
        s.textStatistics->Add(reinterpret_cast<const uint8_t*>(field.name), field.nameLength);
    try {
        s.fields.push_back(field);
        if (field.valueIndex >= 0) s.valueFields.push_back(static_cast<uint32_t>(index));
    } catch (...) {
        s.outOfMemory = true;
    }
    if (s.tracing()) TraceFieldInfo(s, *info, field, index, defined, user2);
}

void BodyFieldInfoEnd(uint64_t user1, uint64_t user2) {
    SdbSession& s = SessionOf(user1);
    if (s.tracing()) TraceFieldInfoEnd(s, user2);
}

void BodySectionKind(int32_t a, int32_t b, int32_t c, uint64_t user1, uint64_t user2) {
    SdbSession& s = SessionOf(user1);
    if (s.tracing()) TraceSectionKind(s, a, b, c, user2);
}

void BodyAbort(int32_t reason, uint64_t user1, uint64_t user2) {
    SdbSession& s = SessionOf(user1);
    s.aborted = true;
    if (s.tracing()) TraceAbort(s, reason, user2);
}

void BodyDateBase(int32_t a, int32_t julianDay, int32_t c, int32_t d, uint64_t user1, uint64_t user2) {
    SdbSession& s = SessionOf(user1);
    s.dateBase = julianDay;
    if (s.tracing()) TraceDateBase(s, a, julianDay, c, d, user2);
}

// ---------------------------------------------------------------------------
// The routines the filter calls.
// ---------------------------------------------------------------------------

uint16_t RoutineBreak(uint16_t kind, uint32_t position, uint64_t user1, uint64_t user2) {
    try {
        return BodyBreak(kind, position, user1, user2);
    } catch (...) {
        SessionOf(user1).outOfMemory = true;
        return 1;  // stop reading: what the session holds is incomplete
    }
}

// The other routines have no result.
template <typename... Args>
void Guarded(void (*body)(Args..., uint64_t, uint64_t), Args... args, uint64_t user1, uint64_t user2) {
    try {
        body(args..., user1, user2);
    } catch (...) {
        SessionOf(user1).outOfMemory = true;
    }
}

void RoutineFieldValue(const void* value, uint64_t user1, uint64_t user2) {
    Guarded<const void*>(&BodyFieldValue, value, user1, user2);
}
uint16_t RoutineTextBreak(uint16_t kind, uint32_t position, uint64_t user1, uint64_t user2) {
    return BodyTextBreak(kind, position, user1, user2);  // throws nothing
}
void RoutineTextValue(const void* value, uint64_t user1, uint64_t user2) {
    Guarded<const void*>(&BodyTextValue, value, user1, user2);
}
void RoutineFieldInfoBegin(uint64_t user1, uint64_t user2) {
    Guarded<>(&BodyFieldInfoBegin, user1, user2);
}
void RoutineFieldInfo(const FieldInfoRecord* info, uint64_t user1, uint64_t user2) {
    Guarded<const FieldInfoRecord*>(&BodyFieldInfo, info, user1, user2);
}
void RoutineFieldInfoEnd(uint64_t user1, uint64_t user2) {
    Guarded<>(&BodyFieldInfoEnd, user1, user2);
}
void RoutineSectionKind(int32_t a, int32_t b, int32_t c, uint64_t user1, uint64_t user2) {
    Guarded<int32_t, int32_t, int32_t>(&BodySectionKind, a, b, c, user1, user2);
}
void RoutineAbort(int32_t reason, uint64_t user1, uint64_t user2) {
    Guarded<int32_t>(&BodyAbort, reason, user1, user2);
}
void RoutineDateBase(int32_t a, int32_t julianDay, int32_t c, int32_t d, uint64_t user1, uint64_t user2) {
    Guarded<int32_t, int32_t, int32_t, int32_t>(&BodyDateBase, a, julianDay, c, d, user1, user2);
}

const Routine kRoutines[] = {
    {SDB_RTN_BREAK, "OutBreak", reinterpret_cast<void*>(&RoutineBreak)},
    {SDB_RTN_FIELD_VALUE, "OutFieldValue", reinterpret_cast<void*>(&RoutineFieldValue)},
    {SDB_RTN_FIELD_INFO_BEGIN, "OutFieldInfoBegin", reinterpret_cast<void*>(&RoutineFieldInfoBegin)},
    {SDB_RTN_FIELD_INFO, "OutFieldInfo", reinterpret_cast<void*>(&RoutineFieldInfo)},
    {SDB_RTN_FIELD_INFO_END, "OutFieldInfoEnd", reinterpret_cast<void*>(&RoutineFieldInfoEnd)},
    {SDB_RTN_SECTION_KIND, "OutSectionKind", reinterpret_cast<void*>(&RoutineSectionKind)},
    {SDB_RTN_ABORT, "OutAbort", reinterpret_cast<void*>(&RoutineAbort)},
    {SDB_RTN_DATE_BASE, "OutDateBase", reinterpret_cast<void*>(&RoutineDateBase)},
};

}  // namespace

std::span<const Routine> SessionRoutines() {
    return kRoutines;
}

std::span<const Routine> TextScanRoutines() {
    static const std::array<Routine, std::size(kRoutines)> routines = [] {
        std::array<Routine, std::size(kRoutines)> made;
        std::copy(std::begin(kRoutines), std::end(kRoutines), made.begin());
        for (Routine& r : made) {
            if (r.id == SDB_RTN_BREAK) r.address = reinterpret_cast<void*>(&RoutineTextBreak);
            if (r.id == SDB_RTN_FIELD_VALUE) r.address = reinterpret_cast<void*>(&RoutineTextValue);
        }
        return made;
    }();
    return routines;
}

}  // namespace sdb::host
