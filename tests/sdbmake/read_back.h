// Reads a database through the built filter library, loaded by file name as a
// host loads it, and collects what its output routines receive.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sdb/host_abi.h"

namespace sdb::testing {

// One value as OutFieldValue delivered it.
struct ReadValue {
    enum class Kind { kNone, kText, kEight } kind = Kind::kNone;
    std::string text;                // kText: the bytes as reported
    std::array<uint8_t, 8> eight{};  // kEight
    double AsDouble() const;
};

struct ReadDatabase {
    std::vector<FieldInfoRecord> fields;
    std::vector<std::vector<ReadValue>> records;
    bool ended = false;  // the end-of-data break came after the last record
};

// Null with a message in *error when the filter cannot be loaded.
std::optional<ReadDatabase> ReadThroughFilter(const std::vector<uint8_t>& file, std::string* error);

ReadValue Text(const std::string& bytes);
ReadValue Number(double value);
ReadValue None();
bool operator==(const ReadValue& a, const ReadValue& b);
std::string Describe(const ReadValue& value);  // for failure messages
void PrintTo(const ReadValue& value, std::ostream* os);

}  // namespace sdb::testing
