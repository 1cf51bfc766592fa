/*
 * Turns the calls a filter makes of its output routines into records that a test can read as lines
 * of text. Register hands out static functions that carry no host, so they find it through a
 * pointer kept per thread; a host must be active on the thread where the filter runs. A routine
 * copies what the filter points to before any callback of the test runs. Field descriptions teach
 * the host which values are text, and the count of values since the last record break tells which
 * field comes next.
 */
#include "support/recording_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sdb::testing {

namespace {

// Not an owner; null means no host is active on this thread.
thread_local RecordingHost* active = nullptr;

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// Escaping control bytes keeps a newline in a field from splitting a line of the log. A quote, for
// example, becomes \x22.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    // Unsigned, because a negative char would be widened and 0xE9 would print as ffffffe9, too
    // long for the buffer.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out + "\"";
}

const char* NameOf(int id) {
    switch (id) {
        case SDB_RTN_BREAK:
            return "OutBreak";
        case SDB_RTN_FIELD_VALUE:
            return "OutFieldValue";
        case SDB_RTN_FIELD_INFO_BEGIN:
            return "OutFieldInfoBegin";
        case SDB_RTN_FIELD_INFO:
            return "OutFieldInfo";
        case SDB_RTN_FIELD_INFO_END:
            return "OutFieldInfoEnd";
        case SDB_RTN_SECTION_KIND:
            return "OutSectionKind";
        case SDB_RTN_ABORT:
            return "OutAbort";
        case SDB_RTN_DATE_BASE:
            return "OutDateBase";
        default:
            return "Out?";
    }
}

}  // namespace

std::string RoutineCall::ToString(bool withUserWords) const {
    std::string out = NameOf(id);
    out += "(";
    if (id == SDB_RTN_FIELD_VALUE) {
        if (nullValue)
            out += "null";
        else if (text)
            out += Quoted(*text);
        else if (eightBytes)
            out += Hex(*eightBytes);
    } else if (id == SDB_RTN_FIELD_INFO) {
        char words[200];
        std::snprintf(words, sizeof words, "%u, %d, ", info.size, info.displayWidth);
        out += words;
        // strnlen stops at the end of the array, so a name that fills it without a terminator is
        // still read within bounds.
        out += Quoted(std::string(info.name, strnlen(info.name, sizeof info.name)));
        std::snprintf(words, sizeof words, ", %u, %u, 0x%x, %d, %u", info.valueKind, info.valueSubKind, info.valueFlags,
                      info.valueParameter, info.valueClass);
        out += words;
    } else {
        for (size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + std::to_string(args[i]);
    }
    out += ")";
    if (withUserWords) out += " u=" + std::to_string(user1) + "," + std::to_string(user2);
    return out;
}

struct RecordingRoutines {
    static RecordingHost& Host() { return *active; }
    // The returned reference can die with the next append to the vector, so the caller fills it in
    // before anything else records a call.
    static RoutineCall& Add(int id, uint64_t u1, uint64_t u2) {
        RoutineCall& call = Host().calls.emplace_back();
        call.id = id;
        call.user1 = u1;
        call.user2 = u2;
        return call;
    }
    static uint16_t Break(uint16_t kind, uint32_t position, uint64_t u1, uint64_t u2) {
        Add(SDB_RTN_BREAK, u1, u2).args = {kind, position};
        RecordingHost& host = Host();
        // Other kinds of break are logged but neither reset the value count nor reach the
        // callback.
        if (kind != SDB_BREAK_RECORD) return 0;
        host.valueIndex_ = 0;
        ++host.recordBreaks;
        return host.onRecordBreak ? host.onRecordBreak(host.recordBreaks, position) : 0;
    }
    static void FieldValue(const void* value, uint64_t u1, uint64_t u2) {
        RecordingHost& host = Host();
        // Asked before the null check because it also advances valueIndex_: a null must use up its
        // field's place, or the next value would be read as the wrong kind.
        const bool isText = host.NextValueIsText();
        RoutineCall& call = Add(SDB_RTN_FIELD_VALUE, u1, u2);
        if (value == nullptr) {
            call.nullValue = true;
        } else if (isText) {
            call.text = std::string(static_cast<const char*>(value));
        } else {
            // No size is passed, so a value not known to be text must have eight readable bytes
            // behind it.
            const auto* bytes = static_cast<const uint8_t*>(value);
            call.eightBytes = std::vector<uint8_t>(bytes, bytes + 8);
        }
        // valueIndex_ has already moved past this value, which makes it the number counted from 1.
        if (host.onFieldValue) host.onFieldValue(static_cast<int>(host.valueIndex_));
    }
    static void FieldInfoBegin(uint64_t u1, uint64_t u2) {
        Host().textFields_.clear();
        Add(SDB_RTN_FIELD_INFO_BEGIN, u1, u2);
    }
    static void FieldInfo(const FieldInfoRecord* info, uint64_t u1, uint64_t u2) {
        RecordingHost& host = Host();
        // Fields of other kinds get no entry, so kinds 11, 7, 4 leave two entries and the second
        // value is matched to the third field.
        if (info->valueKind == 11 || info->valueKind == 4) host.textFields_.push_back(info->valueKind == 11);
        Add(SDB_RTN_FIELD_INFO, u1, u2).info = *info;
    }
    static void FieldInfoEnd(uint64_t u1, uint64_t u2) { Add(SDB_RTN_FIELD_INFO_END, u1, u2); }
    static void SectionKind(int32_t a, int32_t b, int32_t c, uint64_t u1, uint64_t u2) {
        Add(SDB_RTN_SECTION_KIND, u1, u2).args = {a, b, c};
    }
    static void Abort(int32_t reason, uint64_t u1, uint64_t u2) { Add(SDB_RTN_ABORT, u1, u2).args = {reason}; }
    static void DateBase(int32_t a, int32_t b, int32_t c, int32_t d, uint64_t u1, uint64_t u2) {
        Add(SDB_RTN_DATE_BASE, u1, u2).args = {a, b, c, d};
    }
};

// Uses up one place in the record. Types given by the test win over the kinds learned from
// OutFieldInfo, and a value past the last known field counts as not text.
bool RecordingHost::NextValueIsText() {
    const size_t index = valueIndex_++;
    if (!fieldTypes_.empty()) {
        // The index-th field of a type that has values.
        size_t seen = 0;
        // With types 3, 0, 2 and index 1, type 3 raises seen to 1, type 0 is skipped, and type 2
        // matches and is text.
        for (uint8_t type : fieldTypes_) {
            if (type < 1 || type > 6) continue;
            if (seen++ == index) return type <= 2;
        }
        return false;
    }
    return index < textFields_.size() && textFields_[index];
}

RecordingHost::RecordingHost() {
    MakeActive();
}

RecordingHost::~RecordingHost() {
    // A newer host that has taken over stays active. Only the calling thread's pointer is cleared,
    // so a host must not be destroyed while active on another thread.
    if (active == this) active = nullptr;
}

void RecordingHost::MakeActive() {
    active = this;
}

// The casts drop the signatures, so the compiler cannot check that each routine fits the id it is
// offered under.
void RecordingHost::Register(VwSetSoRtnFn setSoRtn, FilterProc* proc) const {
    setSoRtn(SDB_RTN_BREAK, reinterpret_cast<void*>(&RecordingRoutines::Break), proc);
    setSoRtn(SDB_RTN_FIELD_VALUE, reinterpret_cast<void*>(&RecordingRoutines::FieldValue), proc);
    setSoRtn(SDB_RTN_FIELD_INFO_BEGIN, reinterpret_cast<void*>(&RecordingRoutines::FieldInfoBegin), proc);
    setSoRtn(SDB_RTN_FIELD_INFO, reinterpret_cast<void*>(&RecordingRoutines::FieldInfo), proc);
    setSoRtn(SDB_RTN_FIELD_INFO_END, reinterpret_cast<void*>(&RecordingRoutines::FieldInfoEnd), proc);
    setSoRtn(SDB_RTN_SECTION_KIND, reinterpret_cast<void*>(&RecordingRoutines::SectionKind), proc);
    setSoRtn(SDB_RTN_ABORT, reinterpret_cast<void*>(&RecordingRoutines::Abort), proc);
    setSoRtn(SDB_RTN_DATE_BASE, reinterpret_cast<void*>(&RecordingRoutines::DateBase), proc);
}

std::vector<std::string> RecordingHost::Lines(bool withUserWords) const {
    std::vector<std::string> lines;
    for (const RoutineCall& call : calls) lines.push_back(call.ToString(withUserWords));
    return lines;
}

std::string RecordingHost::Log(bool withUserWords) const {
    std::string out;
    for (const RoutineCall& call : calls) out += call.ToString(withUserWords) + "\n";
    return out;
}

int RecordingHost::CountOf(int id) const {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [id](const RoutineCall& c) { return c.id == id; }));
}

}  // namespace sdb::testing
