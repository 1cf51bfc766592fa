// A host whose output routines record every call the filter makes of them,
// with its arguments, the data it points to and the two user words, as one
// line each ("OutBreak(5, 2140) u=1,2").
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sdb/host_abi.h"

namespace sdb::testing {

struct RoutineCall {
    int id;
    std::vector<int64_t> args;
    std::optional<std::string> text;                 // OutFieldValue of a text field
    std::optional<std::vector<uint8_t>> eightBytes;  // OutFieldValue of an 8-byte field
    bool nullValue = false;                          // OutFieldValue(null)
    FieldInfoRecord info{};                          // OutFieldInfo
    uint64_t user1 = 0;
    uint64_t user2 = 0;
    std::string ToString(bool withUserWords = false) const;
};

// The routines record into the host made active on the calling thread; a new
// host becomes active when it is made.
class RecordingHost {
  public:
    RecordingHost();
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // Offers all eight routines the filter calls through `setSoRtn`.
    void Register(VwSetSoRtnFn setSoRtn, FilterProc* proc) const;
    void MakeActive();

    // What a value of each field means: the type code of every field in field
    // order.  Without it the kinds are taken from the OutFieldInfo calls seen
    // (valueKind 11 text, 4 eight bytes; fields of other codes must be named).
    void SetFieldTypes(std::vector<uint8_t> types) { fieldTypes_ = std::move(types); }

    // The result of the record break: called with the number of record breaks
    // so far (1 for the first) and the position reported.
    std::function<uint16_t(int breakNumber, uint32_t position)> onRecordBreak;
    // Called at every OutFieldValue after it is recorded, with the number of
    // values of the record so far (1 for the first).
    std::function<void(int valueNumber)> onFieldValue;

    std::vector<RoutineCall> calls;
    std::vector<std::string> Lines(bool withUserWords = false) const;
    std::string Log(bool withUserWords = false) const;
    int CountOf(int id) const;
    int recordBreaks = 0;

  private:
    friend struct RecordingRoutines;
    bool NextValueIsText();
    std::vector<uint8_t> fieldTypes_;
    std::vector<bool> textFields_;  // from the OutFieldInfo calls
    size_t valueIndex_ = 0;         // value within the current record
};

}  // namespace sdb::testing
