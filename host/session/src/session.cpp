// The session: the filter's life cycle for one file, the eight output
// routines, and the C API over both.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>

#include "hargen.h"
#include "sdb/file_format.h"
#include "session_impl.h"
#include "trace_text.h"

#ifdef SDB_HOST_SHARED
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#endif

namespace {

using sdb::host::HexBytes;
using sdb::host::QuotedBytes;
using sdb::host::QuotedUtf8;

constexpr size_t kTextBufferSize = sdb::format::kTextLimit + 1;  // the filter's text and its zero byte

// The inverse of the cast in Open, where VwSetUser is given the session's address. The session
// must therefore stay at one address, and alive, for as long as the filter can call a routine.
SdbSession* SessionOf(uint64_t user1) {
    return reinterpret_cast<SdbSession*>(static_cast<uintptr_t>(user1));
}

// Cuts the message to the caller's buffer and always ends it with a zero byte: with errorSize 8, a
// 20-byte message leaves 7 bytes and the zero. A null buffer or a size of 0 means the caller wants
// no text.
void CopyMessage(const std::string& message, char* error, size_t errorSize) {
    if (error == nullptr || errorSize == 0) return;
    const size_t n = std::min(message.size(), errorSize - 1);
    std::memcpy(error, message.data(), n);
    error[n] = '\0';
}

// Writes text as snprintf would and returns its whole length.
size_t CopyOut(const std::string& text, char* out, size_t outSize) {
    // With a null buffer or size 0 nothing is written, so a caller can ask for the length first. A
    // result of outSize or more means the text was cut: "12.50" into 4 bytes leaves "12." and
    // returns 5.
    if (out != nullptr && outSize > 0) {
        const size_t n = std::min(text.size(), outSize - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return text.size();
}

// Open registers 0 as the second user word, so the note is empty in the ordinary case and a trace
// line grows only when the filter hands back something else.
std::string UserNote(uint64_t user2) {
    return user2 == 0 ? std::string() : " (user2 " + std::to_string(user2) + ", expected 0)";
}

// The type a field description says, for a field the session has no
// definition of: only the words are there to go by.
uint8_t TypeFromWords(const FieldInfoRecord& info) {
    // The words do not tell the two text types apart here: the result is never kLongTextType.
    // IsText treats both alike, so values are still measured as text.
    if (info.valueKind == 11) return sdb::format::kTextType;
    if (info.valueKind != 4) return 0;
    if (info.valueSubKind == 6) return sdb::format::kDateType;
    if (info.valueSubKind == 7) return sdb::format::kTimeType;
    return sdb::format::kNumberType;
}

// A range test, so it depends on the type codes from kTextType to kTimeType being consecutive. It
// decides which fields get a valueIndex in BodyFieldInfo, and which ones SdbSessionFormatValue
// will format.
bool HasValues(uint8_t type) {
    return type >= sdb::format::kTextType && type <= sdb::format::kTimeType;
}
bool IsText(uint8_t type) {
    return type == sdb::format::kTextType || type == sdb::format::kLongTextType;
}

std::string FieldLabel(const SdbSession& s, uint32_t fieldIndex) {
    const SdbField& f = s.fields[fieldIndex];
    return "field " + std::to_string(fieldIndex) + " " +
           QuotedBytes(reinterpret_cast<const uint8_t*>(f.name), f.nameLength);
}

// What an 8-byte value of the type means, for the trace.
std::string EightByteMeaning(const SdbSession& s, uint8_t type, const uint8_t* bytes) {
    char text[40];
    const double value = SdbValueDouble(bytes);
    // A day is turned into a date with s.dateBase, which RoutineDateBase stores when the filter
    // reports it. A day or fraction that cannot be formatted is shown as a plain number, so the
    // trace line still tells what came in.
    if (type == sdb::format::kDateType) {
        if (SdbFormatDate(value, s.dateBase, text)) return text;
        SdbFormatNumber(value, text);
        return std::string("day ") + text + ", no calendar date";
    }
    if (type == sdb::format::kTimeType) {
        if (SdbFormatTime(value, text)) return text;
        SdbFormatNumber(value, text);
        return std::string("fraction ") + text + ", no time";
    }
    SdbFormatNumber(value, text);
    return text;
}

// ---------------------------------------------------------------------------
// The output routines.  user1 is the session.  Each body below runs inside a
// routine that catches whatever the host's storage or the trace might throw:
// nothing but its result may leave a routine, which returns into the filter.
// ---------------------------------------------------------------------------

uint16_t BodyBreak(uint16_t kind, uint32_t position, uint64_t user1, uint64_t user2) {
    SdbSession& s = *SessionOf(user1);
    // The result goes back to the filter's read loop: 0 lets it go on, 1 asks it to stop. Kinds
    // other than SDB_BREAK_RECORD change nothing in the batch and are only traced.
    uint16_t result = 0;
    try {
        if (kind == SDB_BREAK_RECORD) {
            if (!s.positionsOnly) {
                // A record shorter than the schema (never from a sound filter)
                // is filled up with missing values.
                while (s.pending.size() < s.valueFields.size()) s.pending.push_back({0, 0, false});
                // The finished record moves to the batch, and the emptied pending list makes
                // BodyFieldValue count from field 0 again. Each record adds exactly
                // valueFields.size() entries, which MakeBatch relies on to find record r at r *
                // perRecord.
                s.batchPending.insert(s.batchPending.end(), s.pending.begin(), s.pending.end());
                s.pending.clear();
            }
            s.batchPositions.push_back(position);
            // Only ReadBatch sets sequential. A record fetched by ReadAt arrives through this same
            // routine, but must neither count as read in sequence nor ask for a stop. With
            // batchLimit 2, the first break returns 0 and the second returns 1.
            if (s.sequential) {
                ++s.recordsRead;
                result = s.batchPositions.size() >= s.batchLimit ? 1 : 0;
            }
        }
    } catch (...) {
        s.outOfMemory = true;
    }
    // Tested for every kind of break and after the storing above, so a failure flagged earlier by
    // BodyFieldValue also stops the loop at the next break.
    if (s.outOfMemory) result = 1;
    if (s.tracing()) {
        s.Trace("  5 OutBreak(" + std::to_string(kind) + ", " + std::to_string(position) + ") -> " +
                std::to_string(result) + UserNote(user2));
    }
    return result;
}

void BodyFieldValue(const void* value, uint64_t user1, uint64_t user2) {
    SdbSession& s = *SessionOf(user1);
    if (s.positionsOnly) return;  // untraced, and no value is kept
    // The filter does not name the field a value belongs to; the order of the calls tells it. The
    // number of values already pending is the index into valueFields: with valueFields {0, 2}, the
    // second value of a record belongs to field 2.
    const size_t index = s.pending.size();
    const bool known = index < s.valueFields.size();
    const uint32_t fieldIndex = known ? s.valueFields[index] : 0;
    const uint8_t type = known ? s.fields[fieldIndex].type : 0;
    // A value no field expects is looked at as 8 bytes, which always lie
    // within the filter's text buffer too.
    const auto* bytes = static_cast<const uint8_t*>(value);
    // A text is measured up to its zero byte, but never beyond kTextLimit bytes. The type must be
    // settled first, since an 8-byte value may hold zero bytes anywhere and strnlen would cut it
    // short.
    const size_t length = value == nullptr ? 0
                          : IsText(type)   ? strnlen(static_cast<const char*>(value), kTextBufferSize - 1)
                                           : 8;
    try {
        if (known) {
            // An offset is kept instead of a pointer, because the store moves its bytes when it
            // grows; MakeBatch makes the pointers later. A null value still takes its place in
            // pending, or every later value of the record would slide to the wrong field.
            SdbPendingValue stored{s.store.size(), static_cast<uint32_t>(length), value != nullptr};
            if (value != nullptr) {
                // The added zero byte is not part of the length. "AB" stored first has offset 0
                // and length 2 and leaves the store at 3 bytes, so the next value has offset 3.
                s.store.insert(s.store.end(), bytes, bytes + length);
                s.store.push_back(0);
            }
            s.pending.push_back(stored);
        }
    } catch (...) {
        s.outOfMemory = true;
    }
    if (!s.tracing()) return;
    std::string line = "  9 OutFieldValue(";
    if (value == nullptr) {
        line += "null)";
    } else if (IsText(type)) {
        line += "text " + QuotedBytes(bytes, length) + ")";
    } else {
        line += "8 bytes " + HexBytes(bytes, 8) + ")";
    }
    // A value beyond the schema is traced but was not stored above, so the batch keeps its fixed
    // number of values per record.
    if (!known) {
        s.Trace(line + " for no field: the schema has " + std::to_string(s.valueFields.size()) + " fields with values" +
                UserNote(user2));
        return;
    }
    line += " for " + FieldLabel(s, fieldIndex);
    if (value != nullptr) {
        if (IsText(type)) {
            // The decoded text is added only where it can differ from the quoted bytes, which
            // needs bytes from 0x80 up and an encoding other than raw.
            if (s.decoder.encoding() != SDB_ENCODING_RAW && sdb::host::HasHighBytes(bytes, length)) {
                line += ": " + QuotedUtf8(s.decoder.Decode(bytes, length));
            }
        } else {
            line += ": " + EightByteMeaning(s, type, bytes);
        }
    }
    s.Trace(line + UserNote(user2));
}

void BodyFieldInfoBegin(uint64_t user1, uint64_t user2) {
    SessionOf(user1)->Trace("  13 OutFieldInfoBegin()" + UserNote(user2));
}

void BodyFieldInfo(const FieldInfoRecord* info, uint64_t user1, uint64_t user2) {
    SdbSession& s = *SessionOf(user1);
    // Descriptions are matched to the definitions by order alone: the i-th call takes the i-th
    // definition. ProbeHeader must therefore have filled s.definitions before the filter starts to
    // describe fields.
    const size_t index = s.fields.size();
    SdbField field{};
    field.info = *info;
    // The name may fill its whole array without a zero byte, so the length is bounded by the array
    // and kept in nameLength for later readers of the name.
    field.nameLength = static_cast<uint32_t>(strnlen(info->name, sizeof info->name));
    std::memcpy(field.name, info->name, field.nameLength);
    field.displayWidth = info->displayWidth;
    const bool defined = index < s.definitions.size();
    // The file's own definition goes before the filter's words, which are used only for a field
    // beyond the definitions that were read.
    if (defined) {
        field.type = s.definitions[index].type;
        field.width = s.definitions[index].width;
    } else {
        field.type = TypeFromWords(*info);
        field.width = static_cast<int16_t>(IsText(field.type) ? info->valueParameter : info->displayWidth);
    }
    // Fields without values stay in s.fields but take no value slot. For three fields of which the
    // middle one has no values, valueIndex becomes 0, -1, 1 and valueFields becomes {0, 2}.
    field.valueIndex = HasValues(field.type) ? static_cast<int32_t>(s.valueFields.size()) : -1;
    try {
        s.fields.push_back(field);
        if (field.valueIndex >= 0) s.valueFields.push_back(static_cast<uint32_t>(index));
    } catch (...) {
        // The filter cannot be told of this failure, as the routine has no result. Open looks at
        // the flag after VwStreamSection and gives up there.
        s.outOfMemory = true;
    }
    if (!s.tracing()) return;
    char words[160];
    std::snprintf(words, sizeof words,
                  ", valueKind %u, valueSubKind %u, valueFlags 0x%x, valueParameter %d, valueClass %u)",
                  info->valueKind, info->valueSubKind, info->valueFlags, info->valueParameter, info->valueClass);
    const auto* name = reinterpret_cast<const uint8_t*>(info->name);
    std::string line = "  15 OutFieldInfo(size " + std::to_string(info->size) + ", displayWidth " +
                       std::to_string(info->displayWidth) + ", name " + QuotedBytes(name, field.nameLength) + words;
    line += " for field " + std::to_string(index) + ": type " + std::to_string(field.type) + " " +
            SdbTypeMeaning(field.type) + ", width " + std::to_string(field.width);
    if (!defined) line += " (no definition in the file: type from the words)";
    if (s.decoder.encoding() != SDB_ENCODING_RAW && sdb::host::HasHighBytes(name, field.nameLength)) {
        line += ", name " + QuotedUtf8(s.decoder.Decode(name, field.nameLength));
    }
    s.Trace(line + UserNote(user2));
}

void BodyFieldInfoEnd(uint64_t user1, uint64_t user2) {
    SessionOf(user1)->Trace("  17 OutFieldInfoEnd()" + UserNote(user2));
}

void BodySectionKind(int32_t a, int32_t b, int32_t c, uint64_t user1, uint64_t user2) {
    SdbSession& s = *SessionOf(user1);
    if (!s.tracing()) return;
    s.Trace("  18 OutSectionKind(" + std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + ")" +
            UserNote(user2));
}

void BodyAbort(int32_t reason, uint64_t user1, uint64_t user2) {
    SdbSession& s = *SessionOf(user1);
    if (s.tracing()) s.Trace("  20 OutAbort(" + std::to_string(reason) + ")" + UserNote(user2));
}

void BodyDateBase(int32_t a, int32_t julianDay, int32_t c, int32_t d, uint64_t user1, uint64_t user2) {
    SdbSession& s = *SessionOf(user1);
    if (!s.tracing()) return;
    s.Trace("  99 OutDateBase(" + std::to_string(a) + ", " + std::to_string(julianDay) + ", " + std::to_string(c) +
            ", " + std::to_string(d) + ")" + UserNote(user2));
}

uint16_t RoutineBreak(uint16_t kind, uint32_t position, uint64_t user1, uint64_t user2) {
    try {
        return BodyBreak(kind, position, user1, user2);
    } catch (...) {
        // BodyBreak catches failures of its own storing, so what arrives here comes from building
        // or sending the trace line.
        SessionOf(user1)->outOfMemory = true;
        return 1;  // stop reading: what the session holds is incomplete
    }
}

// The other routines have no result.
template <typename... Args>
void Guarded(void (*body)(Args..., uint64_t, uint64_t), Args... args, uint64_t user1, uint64_t user2) {
    // Args stands in front of two more parameters, so the compiler cannot deduce it and each
    // caller names the types, with Guarded<> for none. Whatever is thrown, a failing trace
    // included, is recorded as lack of memory.
    try {
        body(args..., user1, user2);
    } catch (...) {
        SessionOf(user1)->outOfMemory = true;
    }
}

void RoutineFieldValue(const void* value, uint64_t user1, uint64_t user2) {
    Guarded<const void*>(&BodyFieldValue, value, user1, user2);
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
    // Set outside the guarded body, so that the flag stands even if the trace line cannot be
    // written. Open turns it into SDB_ERROR_FILTER.
    SessionOf(user1)->aborted = true;
    Guarded<int32_t>(&BodyAbort, reason, user1, user2);
}
void RoutineDateBase(int32_t a, int32_t julianDay, int32_t c, int32_t d, uint64_t user1, uint64_t user2) {
    // Stored before the body for the same reason as the abort flag: the dates formatted later
    // depend on it, whether or not the call can be traced.
    SessionOf(user1)->dateBase = julianDay;
    Guarded<int32_t, int32_t, int32_t, int32_t>(&BodyDateBase, a, julianDay, c, d, user1, user2);
}

// The address carries no type, so nothing checks that a function has the parameters the filter
// passes for its slot. A change to a routine's signature must keep to the filter's interface.
struct Routine {
    int16_t id;
    const char* name;
    void* address;
};

// Open registers the entries in this order. The names appear only in the trace; the id alone tells
// the filter which slot is meant.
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

// ---------------------------------------------------------------------------
// The session's own steps.
// ---------------------------------------------------------------------------

#ifdef SDB_HOST_SHARED
// The folder of the shared host library itself, with a trailing separator:
// a program that loads it (a scripting language) lies anywhere.
std::string LibraryFolder() {
#ifdef _WIN32
    // The address of this very function identifies the module that contains it. The flag for an
    // unchanged reference count means the handle is only borrowed and must not be freed.
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&LibraryFolder), &module)) {
        return std::string();
    }
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    const std::string full(path, length);
    // Windows accepts both separators in a path, so the last one of either kind ends the folder.
    const auto cut = full.find_last_of("\\/");
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) == 0 || info.dli_fname == nullptr) return std::string();
    const std::string full(info.dli_fname);
    const auto cut = full.find_last_of('/');
#endif
    // The separator is kept, so the caller can append a file name directly: "/opt/x/libhost.so"
    // gives "/opt/x/". A path without a separator gives an empty string, and DefaultFilter then
    // returns the bare file name.
    return cut == std::string::npos ? std::string() : full.substr(0, cut + 1);
}
#endif

// Used only when the options name no filter. The shared library looks beside itself; a host linked
// with this code asks DefaultFilterPath instead.
std::string DefaultFilter() {
#ifdef SDB_HOST_SHARED
    return LibraryFolder() + sdb::host::FilterFileName();
#else
    return sdb::host::DefaultFilterPath();
#endif
}

// Needs a loaded library: Open calls it only after a successful Load, and Release returns early
// when there is none.
const sdb::host::EntryPoints& Entry(const SdbSession& s) {
    return s.library->entry();
}

void TraceCall(const SdbSession& s, const std::string& what) {
    s.Trace("call " + what);
}
void TraceReturn(const SdbSession& s, const std::string& what) {
    s.Trace("return " + what);
}

// Only 1 takes the singular: 0 gives "0 bytes" and 1 gives "1 byte".
std::string Counted(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The header probe.  The filter tests nothing about a file, and does not tell
// a host the definitions' type codes and widths (the words of a field
// description cannot tell a field of a code outside 1 to 6, which never gets
// a value, from the one before it), so the session reads these itself: the
// header words that show whether the file can be a database at all, and the
// type and width of every definition.
SdbResult ProbeHeader(SdbSession& s, std::string* error) {
    namespace f = sdb::format;
    const int64_t size = s.file.size();
    auto refuse = [&](const std::string& reason) {
        *error = "not a Smart DataBase file: " + reason;
        return SDB_ERROR_FORMAT;
    };
    // This test comes before the read, so that a short file is refused as a wrong format with its
    // size named, not reported as a failed read.
    if (size < static_cast<int64_t>(f::kHeaderSize)) {
        return refuse(size == 0 ? std::string("it is empty")
                                : "it is " + Counted(size, "byte", "bytes") + " long, shorter than a header (" +
                                      std::to_string(f::kHeaderSize) + " bytes)");
    }
    std::vector<uint8_t> header;
    if (!s.file.ReadAt(0, f::kHeaderSize, &header)) {
        *error = s.fileName + ": cannot read the header";
        return SDB_ERROR_FILE;
    }
    // Low byte first, built from single bytes so that neither the host's byte order nor alignment
    // matters: 10 02 gives 0x0210, which is 528.
    auto word = [&](uint32_t offset) { return static_cast<uint16_t>(header[offset] | header[offset + 1] << 8); };
    const uint16_t fieldCount = word(f::kFieldCountOffset);
    const uint32_t firstBlock = word(f::kFirstBlockOffsetOffset);  // widened without sign
    if (firstBlock < f::kHeaderSize) {
        return refuse("its first block at byte " + std::to_string(firstBlock) + " lies inside its header (" +
                      std::to_string(f::kHeaderSize) + " bytes)");
    }
    const size_t definitionsEnd = f::DefinitionsEnd(fieldCount);
    // The definitions must end at or before the first block. With the next test this bounds the
    // table by the file's size, before its length is used for the second read.
    if (definitionsEnd > firstBlock) {
        return refuse("its " + Counted(fieldCount, "field definition", "field definitions") + " would end at byte " +
                      std::to_string(definitionsEnd) + ", past its first block at byte " + std::to_string(firstBlock));
    }
    if (firstBlock > size) {
        return refuse("its first block at byte " + std::to_string(firstBlock) + " lies past its end (" +
                      Counted(size, "byte", "bytes") + ")");
    }
    // Reached only when all size tests have passed; ReadBatch trusts the announced record count
    // only with this flag set.
    s.headerComplete = true;
    s.announcedRecords = word(f::kRecordCountOffset);
    s.fixedLayout = header[f::kLayoutByteOffset] != f::kPackedLayout;
    std::vector<uint8_t> definitions;
    if (!s.file.ReadAt(f::kDefinitionsOffset, definitionsEnd - f::kDefinitionsOffset, &definitions)) {
        *error = s.fileName + ": cannot read the field definitions";
        return SDB_ERROR_FILE;
    }
    s.definitions.resize(fieldCount);
    for (size_t i = 0; i < s.definitions.size(); ++i) {
        const uint8_t* d = definitions.data() + f::kDefinitionSize * i;
        const uint8_t* w = d + f::kDefinitionWidthOffset;
        // The cast makes the 16 bits signed, so bytes FE FF give -2.
        s.definitions[i].width = static_cast<int16_t>(w[0] | w[1] << 8);
        s.definitions[i].type = d[f::kDefinitionTypeOffset];
    }
    return SDB_OK;
}

// Only A to Z change. Bytes of multi-byte UTF-8 characters pass through untouched, so names that
// differ only in the case of an accented letter count as different.
std::string AsciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A field's name as UTF-8: decoded from the code page, or for the raw
// encoding each byte from 0x80 up taken as the code point of its value.
std::string NameText(const SdbSession& s, const SdbField& field) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(field.name);
    if (s.decoder.encoding() != SDB_ENCODING_RAW) return s.decoder.Decode(bytes, field.nameLength);
    std::string out;
    for (uint32_t i = 0; i < field.nameLength; ++i) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            // Two UTF-8 bytes carry the 8 bits, the upper two in the first and the lower six in
            // the second: E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// The one naming rule (session.h, SdbSessionColumnName).
void NameColumns(SdbSession& s) {
    // All own names are gathered before any name is given, so that a made-up name cannot take one
    // that a later field has by itself. Fields "A", "a" and "a_2" become "A", "a_3" and "a_2": the
    // second field passes over "a_2" because the third one owns it.
    std::vector<std::string> bases;
    std::set<std::string> own;  // every field's own name, lower-cased
    for (size_t i = 0; i < s.fields.size(); ++i) {
        std::string base = NameText(s, s.fields[i]);
        // A nameless field is named by its place, counted from 1, and then goes through the same
        // test for duplicates as the others.
        if (base.empty()) base = "field_" + std::to_string(i + 1);
        own.insert(AsciiLower(base));
        bases.push_back(std::move(base));
    }
    // The position column's name is taken from the start, so a field of that name in any ASCII
    // case gets a number added.
    std::set<std::string> taken = {AsciiLower(SDB_POSITION_COLUMN)};
    s.columnNames.clear();
    for (const std::string& base : bases) {
        std::string name = base;
        if (taken.count(AsciiLower(name)) != 0) {
            // The search ends because both sets are finite, so some number is free. The comparison
            // is on lower-cased names, while the name given keeps the field's own letters.
            for (int n = 2;; ++n) {
                name = base + "_" + std::to_string(n);
                const std::string key = AsciiLower(name);
                if (taken.count(key) == 0 && own.count(key) == 0) break;
            }
        }
        taken.insert(AsciiLower(name));
        s.columnNames.push_back(std::move(name));
    }
}

// Ends the life of every record and value pointer given out by the read before, since they point
// into these vectors. The memory flag is cleared too, so that it speaks only of the read about to
// start.
void ClearBatch(SdbSession& s) {
    s.store.clear();
    s.pending.clear();
    s.batchPending.clear();
    s.batchPositions.clear();
    s.batchValues.clear();
    s.batch.clear();
    s.outOfMemory = false;
}

// Pointers into the byte store, once the read is over.
bool MakeBatch(SdbSession& s) {
    try {
        // This must wait until the filter has returned: while values still arrive, the store may
        // grow and move, and pointers taken earlier would be left dangling.
        const size_t perRecord = s.valueFields.size();
        s.batchValues.resize(s.batchPending.size());
        for (size_t i = 0; i < s.batchPending.size(); ++i) {
            const SdbPendingValue& p = s.batchPending[i];
            // A null pointer marks a missing value. An empty text is different: its length is 0
            // too, but it has a pointer, since its zero byte lies in the store.
            s.batchValues[i].bytes = p.present ? s.store.data() + p.offset : nullptr;
            s.batchValues[i].length = p.length;
        }
        s.batch.resize(s.batchPositions.size());
        for (size_t r = 0; r < s.batch.size(); ++r) {
            s.batch[r].position = s.batchPositions[r];
            s.batch[r].valueCount = static_cast<uint32_t>(perRecord);
            // The values lie record after record without gaps: with 3 value fields, record 2
            // starts at value 6. A session that only learns positions has stored no values, so its
            // records get a null pointer although valueCount still tells the schema's number.
            s.batch[r].values = perRecord == 0 || s.positionsOnly ? nullptr : s.batchValues.data() + r * perRecord;
        }
        return true;
    } catch (...) {
        s.batch.clear();
        return false;
    }
}

// Whether the block of the record at `position` claims more bytes than the
// file holds: its record was read in part from beyond the end.
bool RecordRunsPastEnd(SdbSession& s, uint32_t position) {
    // The block's length lies in the two bytes before the record, so a smaller position has no
    // room for it.
    if (position < 2) return false;
    std::vector<uint8_t> length;
    if (!s.file.ReadAt(static_cast<int64_t>(position) - 2, 2, &length)) return false;
    // The length counts from the record's position. At position 100 with bytes 10 00 the block
    // ends at 116: a file of 116 bytes holds it, one of 110 does not.
    const int64_t end = static_cast<int64_t>(position) + (length[0] | length[1] << 8);
    return end > s.file.size();
}

// Each step is marked done before the filter is called, and after its trace
// line, so that a release that a failing trace cut short can be run again.
void Release(SdbSession& s) {
    // Without a library no filter object can exist. The steps run in the reverse order of Open,
    // with the instance freed last because closing the stream still needs it; each is skipped when
    // its object was never made, so a half-finished Open can be released too.
    if (!s.library) return;
    const sdb::host::EntryPoints& e = Entry(s);
    if (s.stream != nullptr && !s.streamClosed) {
        TraceCall(s, "VwStreamClose");
        s.streamClosed = true;
        e.streamClose(s.stream, s.proc);
        TraceReturn(s, "VwStreamClose");
    }
    if (s.stream != nullptr) {
        TraceCall(s, "VwLocalDown");
        InputStream* stream = s.stream;
        s.stream = nullptr;
        // The filter gives back the HostIo it was handed in VwLocalUp. It is only compared for the
        // trace and not freed here, since it belongs to s.file.
        HostIo* handedBack = nullptr;
        e.localDown(stream, &handedBack);
        TraceReturn(s, std::string("VwLocalDown: ") + (sdb::host::FileHostIo::Owns(handedBack, &s.file)
                                                           ? "the session's HostIo"
                                                           : "a HostIo that is not the session's"));
    }
    if (s.proc != nullptr) {
        TraceCall(s, "VwFreeProc");
        FilterProc* proc = s.proc;
        s.proc = nullptr;
        e.freeProc(proc);
        TraceReturn(s, "VwFreeProc");
    }
}

SdbResult Open(SdbSession& s, const std::string& path, const SdbSessionOptions& options, std::string* error) {
    s.fileName = path;
    s.bufferKb = options.bufferKb;
    // The steps that need no filter come first, so a bad encoding, an unreadable file or a refused
    // header ends the opening before the filter library is loaded. On failure the session stays
    // half built, and the caller must release it.
    if (!s.decoder.Init(options.encoding, error)) return SDB_ERROR_ARGUMENT;
    if (!s.file.Open(path, error)) return SDB_ERROR_FILE;
    const SdbResult probed = ProbeHeader(s, error);
    if (probed != SDB_OK) return probed;

    const std::string filterPath = options.filterPath != nullptr ? std::string(options.filterPath) : DefaultFilter();
    s.library = sdb::host::FilterLibrary::Load(filterPath, error);
    if (!s.library) return SDB_ERROR_FILTER;
    TraceCall(s, "VwGetRtns(level " + std::to_string(SDB_ENTRY_LEVEL_ALL) + ")");
    TraceReturn(s, "VwGetRtns: the entry table is complete");
    const sdb::host::EntryPoints& e = Entry(s);

    // Option 111 is read when the filter makes its stream, in VwLocalUp.  A
    // session that only learns positions leaves it as it is: the buffer size
    // changes no result.
    if (s.positionsOnly) {
    } else if (options.bufferKb >= 0) {
        UTSetBufferSizeKb(static_cast<uint32_t>(options.bufferKb));
        s.Trace("host option 111 (input buffer) = " + std::to_string(options.bufferKb) + " KB");
    } else {
        // The option is not tied to a session, so a size set by an earlier Open would otherwise
        // still be in force. A negative bufferKb means no size is wanted, while 0 is passed on as
        // a size.
        UTClearGlobalOption(SDB_OPTION_BUFFER_KB);
        s.Trace("host option 111 (input buffer) not set");
    }

    TraceCall(s, "VwAllocProc");
    s.proc = e.allocProc();
    TraceReturn(s, std::string("VwAllocProc: ") + (s.proc != nullptr ? "an instance" : "null"));
    if (s.proc == nullptr) {
        *error = filterPath + ": the filter could not allocate its instance";
        return SDB_ERROR_FILTER;
    }
    TraceCall(s, "VwLocalUp(the session's HostIo)");
    e.localUp(s.file.io(), &s.stream, s.proc);
    TraceReturn(s, std::string("VwLocalUp: ") + (s.stream != nullptr ? "a stream" : "no stream"));
    // VwLocalUp is judged by the stream pointer it leaves behind, not by a result.
    if (s.stream == nullptr) {
        *error = filterPath + ": the filter could not make its input stream";
        return SDB_ERROR_FILTER;
    }
    // All routines and the user word are registered before VwStreamOpen, so that any call the
    // filter makes from then on finds its routine and its session.
    for (const Routine& r : kRoutines) {
        TraceCall(s, "VwSetSoRtn(" + std::to_string(r.id) + ", " + r.name + ")");
        e.setSoRtn(r.id, r.address, s.proc);
        TraceReturn(s, "VwSetSoRtn");
    }
    TraceCall(s, "VwSetUser(the session, 0)");
    e.setUser(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&s)), 0, s.proc);
    TraceReturn(s, "VwSetUser");

    FilterInfo info{};
    TraceCall(s, "VwStreamOpen");
    // The result is kept for SdbSessionOpenResult and does not decide here whether the opening
    // goes on.
    s.openResult = e.streamOpen(s.stream, nullptr, nullptr, &info, s.proc);
    if (s.tracing()) {
        const auto* name = reinterpret_cast<const uint8_t*>(info.name);
        char words[64];
        std::snprintf(words, sizeof words, "; FilterInfo %u, 0x%x, ", info.kind, info.version);
        TraceReturn(s, "VwStreamOpen: " + std::to_string(s.openResult) + words +
                           QuotedBytes(name, strnlen(info.name, sizeof info.name)));
    }

    TraceCall(s, "VwStreamSection");
    const int16_t sectionResult = e.streamSection(s.stream, s.proc);
    TraceReturn(s, "VwStreamSection: " + std::to_string(sectionResult));
    // Routines can only leave flags behind, so they are read once the filter has returned. Memory
    // is tested first, because a field list with gaps must not be given names.
    if (s.outOfMemory) return SDB_ERROR_MEMORY;
    if (s.aborted) {
        *error = filterPath + ": the filter could not allocate its field table";
        return SDB_ERROR_FILTER;
    }
    NameColumns(s);
    return SDB_OK;
}

// Any other status is final: ReadBatch then returns 0 without calling the filter again.
bool Ended(SdbStatus status) {
    return status != SDB_STATUS_READY && status != SDB_STATUS_STOPPED;
}

uint32_t ReadBatch(SdbSession* s, uint32_t maxRecords) {
    // Cleared before the status test, so that a call after the end leaves no records of the batch
    // before it.
    ClearBatch(*s);
    if (Ended(s->status)) return 0;
    // A limit of 0 is raised to 1, because BodyBreak can ask for a stop only after it has stored a
    // record.
    s->batchLimit = maxRecords == 0 ? 1 : maxRecords;
    s->sequential = true;
    TraceCall(*s, "VwStreamRead");
    const int16_t result = Entry(*s).streamRead(s->stream, s->proc);
    TraceReturn(*s, "VwStreamRead: " + std::to_string(result));
    s->sequential = false;
    s->lastReadResult = result;
    const bool made = MakeBatch(*s);
    // Failures on the host's side are tested before the filter's result, which cannot tell a data
    // end from a read that failed or a stop asked for lack of memory.
    if (s->outOfMemory || !made) {
        s->status = SDB_STATUS_NO_MEMORY;
    } else if (s->file.readFailed()) {
        s->status = SDB_STATUS_READ_ERROR;
    } else if (result == 0) {
        s->status = SDB_STATUS_STOPPED;
    } else if (result == 1 || (result == -1 && s->recordsRead == s->announcedRecords && s->headerComplete)) {
        // Every record announced is there, unless the last one's block runs
        // past the end of the file.
        const bool cut = !s->batch.empty() ? RecordRunsPastEnd(*s, s->batch.back().position) : false;
        s->status = cut ? SDB_STATUS_TRUNCATED : SDB_STATUS_COMPLETE;
    } else {
        // recordsRead counts over all batches, so with 10 records announced and 7 read, a result
        // of -1 ends here.
        s->status = SDB_STATUS_TRUNCATED;
    }
    // After a read error or a cut the records that did arrive are still counted and can be
    // fetched; the status tells how the read ended.
    return static_cast<uint32_t>(s->batch.size());
}

// Every record position, by a sequential read of a session of its own: the
// positions are the filter's to tell, and this session's reading stays where
// it stands.  False when the read did not end as reading ends on a file that
// can be read.
bool LearnPositions(SdbSession& s) {
    // positionsOnly is set before Open, because Open tests it to leave option 111 alone, and the
    // routines test it to skip values.
    SdbSession scan;
    scan.positionsOnly = true;
    SdbSessionOptions options;
    SdbSessionOptionsInit(&options);
    // The options hold only a pointer to the path, so this local string must live until Open has
    // returned.
    const std::string filterPath = s.library->path();
    options.filterPath = filterPath.c_str();
    options.encoding = SDB_ENCODING_RAW;  // no converter needed: no text is looked at
    // Releases the filter's objects on every way out, exceptions included. It is declared after
    // scan and so is destroyed before it, while the session is still whole.
    struct Released {
        SdbSession& session;
        ~Released() { Release(session); }
    } released{scan};
    std::string error;
    bool learned = false;
    if (Open(scan, s.fileName, options, &error) == SDB_OK) {
        // The largest limit brings all positions in one batch; a second batch would begin by
        // clearing the first.
        ReadBatch(&scan, UINT32_MAX);
        learned = scan.status == SDB_STATUS_COMPLETE || scan.status == SDB_STATUS_TRUNCATED;
        if (learned) {
            s.recordPositions = scan.batchPositions;
            // FindRecord searches by halves and needs rising order. On any other status nothing is
            // stored and positionsKnown stays false, so the next lookup tries again.
            std::sort(s.recordPositions.begin(), s.recordPositions.end());
            s.positionsKnown = true;
        }
    }
    return learned;
}

int32_t FindRecord(SdbSession& s, uint32_t position, uint32_t* before, uint32_t* after) {
    // The positions are learned once, at the first lookup, and kept for the later ones. When that
    // fails, before and after are left unwritten.
    if (!s.positionsKnown && !LearnPositions(s)) return -1;
    const std::vector<uint32_t>& at = s.recordPositions;
    // The first position not below the one asked for. With records at 100, 200 and 300, asking for
    // 200 returns 1 with both neighbours 200; 250 returns 0 with 200 and 300; 50 gives UINT32_MAX
    // and 100; 350 gives 300 and UINT32_MAX.
    const auto next = std::lower_bound(at.begin(), at.end(), position);
    const bool found = next != at.end() && *next == position;
    if (before != nullptr) *before = found ? position : next == at.begin() ? UINT32_MAX : *(next - 1);
    if (after != nullptr) *after = found ? position : next == at.end() ? UINT32_MAX : *next;
    return found ? 1 : 0;
}

const SdbRecord* ReadAt(SdbSession* s, uint32_t position) {
    ClearBatch(*s);
    // Only a position known to start a record is passed to the filter; an unknown one and a failed
    // lookup both give null.
    if (FindRecord(*s, position, nullptr, nullptr) != 1) return nullptr;
    const sdb::host::EntryPoints& e = Entry(*s);
    // A single read moves the filter's read state and its stream. Both are saved here and put back
    // below, so that sequential reading goes on where it stood.
    uint8_t saved[SDB_READ_POSITION_SIZE] = {};
    TraceCall(*s, "VwGetData");
    e.getData(saved, s->proc);
    TraceReturn(*s, "VwGetData: " + HexBytes(saved, sizeof saved));
    uint32_t streamPosition = 0;
    TraceCall(*s, "VwStreamTell");
    const int16_t tellResult = e.streamTell(s->stream, &streamPosition);
    TraceReturn(*s, "VwStreamTell: " + std::to_string(tellResult) + "; position " + std::to_string(streamPosition));

    // Noted before the call, so that a failure left over from an earlier read is not charged to
    // this record.
    const bool failedBefore = s->file.readFailed();
    TraceCall(*s, "VwStreamReadRecord(" + std::to_string(position) + ")");
    const int16_t result = e.streamReadRecord(s->stream, position, s->proc);
    TraceReturn(*s, "VwStreamReadRecord: " + std::to_string(result));
    const bool readFailed = s->file.readFailed() && !failedBefore;

    TraceCall(*s, "VwSetData(" + HexBytes(saved, sizeof saved) + ")");
    e.setData(saved, s->proc);
    TraceReturn(*s, "VwSetData");
    TraceCall(*s, "VwStreamSeek(" + std::to_string(streamPosition) + ")");
    const int16_t seekResult = e.streamSeek(s->stream, &streamPosition);
    TraceReturn(*s, "VwStreamSeek: " + std::to_string(seekResult));

    // The failures are judged only after the state has been restored. A return placed any earlier
    // would leave the next ReadBatch reading from the wrong place.
    if (!MakeBatch(*s) || s->outOfMemory || readFailed || s->batch.empty()) return nullptr;
    return &s->batch[0];
}

}  // namespace

// ---------------------------------------------------------------------------
// The C API.
// ---------------------------------------------------------------------------

extern "C" {

void SdbSessionOptionsInit(SdbSessionOptions* options) {
    if (options == nullptr) return;
    options->filterPath = nullptr;
    // Negative means that Open leaves the input buffer option unset. The null filter path likewise
    // makes Open use DefaultFilter.
    options->bufferKb = -1;
    options->encoding = SDB_ENCODING_CP437;
    options->trace = nullptr;
    options->traceContext = nullptr;
}

SdbResult SdbSessionOpen(const char* path, const SdbSessionOptions* options, SdbSession** session, char* error,
                         size_t errorSize) {
    if (session == nullptr) return SDB_ERROR_ARGUMENT;
    *session = nullptr;
    if (path == nullptr) {
        CopyMessage("no file named", error, errorSize);
        return SDB_ERROR_ARGUMENT;
    }
    SdbSessionOptions defaults;
    SdbSessionOptionsInit(&defaults);
    const SdbSessionOptions& o = options != nullptr ? *options : defaults;
    SdbSession* s = new (std::nothrow) SdbSession();
    if (s == nullptr) {
        CopyMessage("out of memory", error, errorSize);
        return SDB_ERROR_MEMORY;
    }
    // The trace is set before Open runs, so that the filter calls made while opening are traced as
    // well.
    s->trace = o.trace;
    s->traceContext = o.traceContext;
    SdbResult result;
    std::string message;
    try {
        result = Open(*s, path, o, &message);
    } catch (const std::bad_alloc&) {
        result = SDB_ERROR_MEMORY;
        message = "out of memory";
    }
    if (result != SDB_OK) {
        // Open returns SDB_ERROR_MEMORY without a text when a routine ran out of memory, so the
        // words are supplied here.
        if (result == SDB_ERROR_MEMORY && message.empty()) message = "out of memory";
        CopyMessage(message, error, errorSize);
        // Closing also undoes a half-finished Open. The caller's pointer was set to null at the
        // start and stays so.
        SdbSessionClose(s);
        return result;
    }
    *session = s;
    return SDB_OK;
}

void SdbSessionClose(SdbSession* session) {
    if (session == nullptr) return;
    try {
        // Release marks each step as done before it calls the filter, so the second run in the
        // handler takes up the remaining steps and repeats none.
        Release(*session);
    } catch (...) {
        // Only the trace can fail here; the release goes on without it.
        session->trace = nullptr;
        Release(*session);
    }
    delete session;
}

uint32_t SdbSessionFieldCount(const SdbSession* s) {
    return static_cast<uint32_t>(s->fields.size());
}

const SdbField* SdbSessionField(const SdbSession* s, uint32_t index) {
    return index < s->fields.size() ? &s->fields[index] : nullptr;
}

const char* SdbSessionColumnName(const SdbSession* s, uint32_t fieldIndex) {
    if (s == nullptr || fieldIndex >= s->columnNames.size()) return nullptr;
    // The names are made once, at the end of Open, so the pointer holds until the session is
    // closed.
    return s->columnNames[fieldIndex].c_str();
}

uint32_t SdbSessionValueFieldCount(const SdbSession* s) {
    // The number of values in each record, which is smaller than the field count when some fields
    // never get values.
    return static_cast<uint32_t>(s->valueFields.size());
}

uint32_t SdbSessionAnnouncedRecords(const SdbSession* s) {
    // The header's 16-bit count, so at most 65535; SdbSessionRecordsRead tells how many have
    // really been read.
    return s->announcedRecords;
}
int32_t SdbSessionHeaderComplete(const SdbSession* s) {
    return s->headerComplete ? 1 : 0;
}
int32_t SdbSessionFixedLayout(const SdbSession* s) {
    return s->fixedLayout ? 1 : 0;
}
int64_t SdbSessionFileSize(const SdbSession* s) {
    return s->file.size();
}
int32_t SdbSessionOpenResult(const SdbSession* s) {
    return s->openResult;
}
int32_t SdbSessionDateBase(const SdbSession* s) {
    return s->dateBase;
}
SdbEncoding SdbSessionEncoding(const SdbSession* s) {
    return s->decoder.encoding();
}
SdbStatus SdbSessionStatus(const SdbSession* s) {
    return s->status;
}
uint32_t SdbSessionRecordsRead(const SdbSession* s) {
    // Counts records of sequential reads only; SdbSessionReadAt leaves it unchanged.
    return s->recordsRead;
}
int32_t SdbSessionLastReadResult(const SdbSession* s) {
    return s->lastReadResult;
}

uint32_t SdbSessionReadBatch(SdbSession* s, uint32_t maxRecords) {
    // Exceptions must not pass through the C interface. SDB_STATUS_NO_MEMORY is a final status, so
    // later calls return 0 at once.
    try {
        return ReadBatch(s, maxRecords);
    } catch (...) {
        s->batch.clear();
        s->status = SDB_STATUS_NO_MEMORY;
        return 0;
    }
}

const SdbRecord* SdbSessionBatchRecord(const SdbSession* s, uint32_t index) {
    // The record lives until the next read of either kind, sequential or by position, clears the
    // batch.
    return index < s->batch.size() ? &s->batch[index] : nullptr;
}

const SdbRecord* SdbSessionNext(SdbSession* s) {
    // A batch of one. Null means only that no record came; SdbSessionStatus tells whether the data
    // ended or a read failed.
    return SdbSessionReadBatch(s, 1) > 0 ? &s->batch[0] : nullptr;
}

int32_t SdbSessionFindRecord(SdbSession* s, uint32_t position, uint32_t* before, uint32_t* after) {
    if (s == nullptr) {
        if (before != nullptr) *before = UINT32_MAX;
        if (after != nullptr) *after = UINT32_MAX;
        return 0;
    }
    try {
        return FindRecord(*s, position, before, after);
    } catch (...) {
        return -1;
    }
}

const SdbRecord* SdbSessionReadAt(SdbSession* s, uint32_t position) {
    try {
        return ReadAt(s, position);
    } catch (...) {
        s->batch.clear();
        return nullptr;
    }
}

size_t SdbSessionDecodeText(const SdbSession* s, const uint8_t* bytes, size_t length, char* out, size_t outSize) {
    try {
        return CopyOut(s->decoder.Decode(bytes, length), out, outSize);
    } catch (...) {
        return CopyOut(std::string(), out, outSize);
    }
}

int64_t SdbSessionFormatValue(const SdbSession* s, const SdbField* field, const SdbValue* value, int32_t flags,
                              char* out, size_t outSize) {
    // The buffer is emptied first, so that a caller that overlooks the -1 for a missing value
    // finds an empty string.
    if (out != nullptr && outSize > 0) out[0] = '\0';
    if (field == nullptr || value == nullptr || value->bytes == nullptr || !HasValues(field->type)) return -1;
    if (IsText(field->type))
        return static_cast<int64_t>(SdbSessionDecodeText(s, value->bytes, value->length, out, outSize));
    char text[40];
    const double number = SdbValueDouble(value->bytes);
    bool shown = false;
    // Stays unshown when raw output is asked for, or when a date or time cannot be formatted; both
    // then end in the hexadecimal bytes below. Text fields have returned already, so the flag has
    // no effect on them.
    if ((flags & SDB_FORMAT_RAW) == 0) {
        if (field->type == sdb::format::kDateType) {
            shown = SdbFormatDate(number, s->dateBase, text) != 0;
        } else if (field->type == sdb::format::kTimeType) {
            shown = SdbFormatTime(number, text) != 0;
        } else {
            SdbFormatNumber(number, text);
            shown = true;
        }
    }
    if (!shown) SdbFormatHex(value->bytes, text);
    return static_cast<int64_t>(CopyOut(text, out, outSize));
}

}  // extern "C"
