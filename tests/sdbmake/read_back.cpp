#include "read_back.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "sdb/host/filter_library.h"
#include "support/memory_host_io.h"
#include "support/recording_host.h"

namespace sdb::testing {

using sdb::host::FilterLibrary;

namespace {

// Lowest byte first, whatever the order of the machine: 1.0 has the bits 0x3FF0000000000000 and
// becomes six zero bytes, then F0 and 3F. AsDouble reverses this.
std::array<uint8_t, 8> BytesOf(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::array<uint8_t, 8> bytes{};
    for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    return bytes;
}

}  // namespace

double ReadValue::AsDouble() const {
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(eight[i]) << (8 * i);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

ReadValue Text(const std::string& bytes) {
    ReadValue v;
    v.kind = ReadValue::Kind::kText;
    v.text = bytes;
    return v;
}

ReadValue Number(double value) {
    ReadValue v;
    v.kind = ReadValue::Kind::kEight;
    v.eight = BytesOf(value);
    return v;
}

ReadValue None() {
    return ReadValue{};
}

bool operator==(const ReadValue& a, const ReadValue& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case ReadValue::Kind::kNone:
            return true;
        case ReadValue::Kind::kText:
            return a.text == b.text;
        case ReadValue::Kind::kEight:
            // Compares bits, not numbers: -0.0 and 0.0 differ here, so a lost sign is noticed.
            return a.eight == b.eight;
    }
    return false;
}

std::string Describe(const ReadValue& value) {
    switch (value.kind) {
        case ReadValue::Kind::kNone:
            return "none";
        case ReadValue::Kind::kText: {
            std::string out = "text \"";
            for (unsigned char c : value.text) {
                // Quotes and backslashes are escaped along with the unprintable bytes, so two
                // different texts cannot look the same in a message.
                if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
                    out += static_cast<char>(c);
                } else {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\x%02x", c);
                    out += esc;
                }
            }
            return out + "\"";
        }
        case ReadValue::Kind::kEight: {
            char text[64];
            // 17 significant digits are enough to tell any two different finite doubles apart.
            std::snprintf(text, sizeof text, "eight %.17g", value.AsDouble());
            return text;
        }
    }
    return "?";
}

// GoogleTest finds this by its name and argument type and uses it to print values in failed
// checks.
void PrintTo(const ReadValue& value, std::ostream* os) {
    *os << Describe(value);
}

std::optional<ReadDatabase> ReadThroughFilter(const std::vector<uint8_t>& file, std::string* error) {
    // Static like the library: loading is tried only once, so later calls must still find the
    // message of the first failure.
    static std::string loadError;
    static const std::unique_ptr<FilterLibrary> library =
        FilterLibrary::Load(sdb::host::DefaultFilterPath(), &loadError);
    if (!library) {
        *error = loadError;
        return std::nullopt;
    }
    const sdb::host::EntryPoints& vw = library->entry();
    MemoryHostIo io(file);
    RecordingHost host;
    FilterProc* proc = vw.allocProc();
    if (proc == nullptr) {
        *error = "VwAllocProc failed";
        return std::nullopt;
    }
    InputStream* stream = nullptr;
    vw.localUp(io.io(), &stream, proc);
    if (stream == nullptr) {
        vw.freeProc(proc);
        *error = "VwLocalUp made no stream";
        return std::nullopt;
    }
    host.Register(vw.setSoRtn, proc);
    vw.setUser(1, 2, proc);
    FilterInfo info{};
    const int16_t opened = vw.streamOpen(stream, nullptr, nullptr, &info, proc);
    // 0 means the stream was opened. The close and the release below run either way.
    if (opened == 0) {
        vw.streamSection(stream, proc);
        vw.streamRead(stream, proc);
    }
    vw.streamClose(stream, proc);
    HostIo* back = nullptr;
    vw.localDown(stream, &back);
    vw.freeProc(proc);

    ReadDatabase db;
    std::vector<ReadValue> record;
    for (const RoutineCall& call : host.calls) {
        if (call.id == SDB_RTN_FIELD_INFO) {
            db.fields.push_back(call.info);
        } else if (call.id == SDB_RTN_FIELD_VALUE) {
            // Stays kNone if the call brought neither text nor exactly eight bytes. It is added to
            // the record all the same, so a value's position remains its field's index.
            ReadValue value;
            if (call.text) {
                value = Text(*call.text);
            } else if (call.eightBytes && call.eightBytes->size() == 8) {
                value.kind = ReadValue::Kind::kEight;
                std::memcpy(value.eight.data(), call.eightBytes->data(), 8);
            }
            record.push_back(value);
        } else if (call.id == SDB_RTN_BREAK && call.args.size() == 2 && call.args[0] == SDB_BREAK_RECORD) {
            db.records.push_back(std::move(record));
            // A moved-from vector has no guaranteed content, so it is emptied before the next
            // record's values arrive.
            record.clear();
        } else if (call.id == SDB_RTN_BREAK && call.args.size() == 2 && call.args[0] == SDB_BREAK_END_OF_DATA) {
            db.ended = true;
        }
    }
    return db;
}

}  // namespace sdb::testing
