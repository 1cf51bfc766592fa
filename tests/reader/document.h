// One document driven through the filter's entry points over bytes in
// memory, with every output routine recorded, and small helpers that spell
// out the lines the recording host writes.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reader/reader.h"
#include "sdb/host_abi.h"
#include "sdb/writer.h"
#include "support/memory_host_io.h"
#include "support/recording_host.h"

namespace sdb::testing {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// The type codes of the fields a builder defines, in field order.
inline std::vector<uint8_t> TypesOf(const writer::DatabaseBuilder& builder) {
    std::vector<uint8_t> types;
    for (const writer::FieldDefinition& field : builder.fields()) types.push_back(field.type);
    return types;
}

class Document {
  public:
    // `fieldTypes` tells the recording host which values are texts; without
    // it the host goes by the OutFieldInfo calls it sees.
    explicit Document(Bytes bytes, std::vector<uint8_t> fieldTypes = {}) : io(std::move(bytes)) {
        if (!fieldTypes.empty()) host.SetFieldTypes(std::move(fieldTypes));
        proc = VwAllocProc();
        VwLocalUp(io.io(), &stream, proc);
        host.Register(&VwSetSoRtn, proc);
    }
    explicit Document(const writer::DatabaseBuilder& builder) : Document(builder.Build(), TypesOf(builder)) {}
    ~Document() {
        if (proc == nullptr) return;
        if (stream != nullptr) {
            VwStreamClose(stream, proc);
            HostIo* back = nullptr;
            VwLocalDown(stream, &back);
        }
        VwFreeProc(proc);
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    int16_t Open() {
        host.MakeActive();
        return VwStreamOpen(stream, nullptr, nullptr, &info, proc);
    }
    int16_t Section() {
        host.MakeActive();
        return VwStreamSection(stream, proc);
    }
    int16_t Read() {
        host.MakeActive();
        return VwStreamRead(stream, proc);
    }
    int16_t ReadRecord(uint32_t position) {
        host.MakeActive();
        return VwStreamReadRecord(stream, position, proc);
    }
    // Open and section, with what they reported forgotten.
    void Prepare() {
        Open();
        Section();
        host.calls.clear();
    }

    uint32_t Tell() {
        uint32_t position = 0;
        VwStreamTell(stream, &position);
        return position;
    }
    void Seek(uint32_t position) { VwStreamSeek(stream, &position); }
    ReadPosition Copy() {
        ReadPosition copy{};
        VwGetData(&copy, proc);
        return copy;
    }
    void Restore(const ReadPosition& copy) { VwSetData(&copy, proc); }
    const ReadPosition& position() const { return proc->readPosition; }

    // The lines recorded so far, forgotten afterwards.
    Lines Take() {
        Lines lines = host.Lines();
        host.calls.clear();
        return lines;
    }

    testing::MemoryHostIo io;
    testing::RecordingHost host;
    FilterProc* proc = nullptr;
    InputStream* stream = nullptr;
    FilterInfo info{};
};

// Lines as the recording host writes them.
inline std::string TextLine(std::string_view text) {
    testing::RoutineCall call;
    call.id = SDB_RTN_FIELD_VALUE;
    call.text = std::string(text);
    return call.ToString();
}
inline std::string EightLine(const std::vector<uint8_t>& bytes) {
    testing::RoutineCall call;
    call.id = SDB_RTN_FIELD_VALUE;
    call.eightBytes = bytes;
    return call.ToString();
}
inline std::string NullLine() {
    return "OutFieldValue(null)";
}
// A prefix and a number ("F" and 3 give "F3").
inline std::string Numbered(const char* prefix, long long number) {
    std::string out = prefix;
    out += std::to_string(number);
    return out;
}

inline std::string BreakLine(uint32_t position) {
    return Numbered("OutBreak(5, ", position) + ")";
}
inline const std::string kEndLine = "OutBreak(2, 0)";

// The lines of a section of these field records.
inline Lines SectionLines(const Lines& fieldInfoLines) {
    Lines lines = {"OutSectionKind(2, 0, 0)", "OutFieldInfoBegin()"};
    lines.insert(lines.end(), fieldInfoLines.begin(), fieldInfoLines.end());
    lines.push_back("OutFieldInfoEnd()");
    lines.push_back("OutDateBase(84, 2415020, 0, 0)");
    return lines;
}

// Bytes of a text, and `count` copies of one byte.
inline Bytes B(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
inline Bytes Repeat(size_t count, uint8_t byte) {
    return Bytes(count, byte);
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
inline Lines Cat(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The lines of the records a read reported, one group per record break.
inline std::vector<Lines> RecordGroups(const Lines& lines) {
    std::vector<Lines> groups(1);
    for (const std::string& line : lines) {
        if (line == kEndLine) continue;
        groups.back().push_back(line);
        if (line.rfind("OutBreak(5,", 0) == 0) groups.emplace_back();
    }
    groups.pop_back();
    return groups;
}

}  // namespace sdb::testing
