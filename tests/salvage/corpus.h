// The salvage corpus: good files of both layouts, made with the writer, each
// copy damaged in one way (a zeroed range, a changed block length, a cut, a
// splice of two files, a changed header word), with what the original held:
// every record's position and bytes, and which of them lie outside the
// damaged bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sdb::testing {

// A record as a reader gives it: per value field, nothing (no value) or its bytes.
using RecordValues = std::vector<std::vector<uint8_t>>;
struct OriginalRecord {
    RecordValues values;
    bool outsideDamage;  // its block (header, flag bytes, values) lies outside the damaged bytes
};

struct DamagedFile {
    std::string name;    // "packed, zeroed range at 50%"
    std::string damage;  // "zeroed range", ...
    std::vector<uint8_t> bytes;
    std::map<uint32_t, OriginalRecord> original;  // by position in the damaged file
};

// The corpus; a record's values come from `read`, which reads a good file's
// records (position and values) through the host library.
using ReadRecords = std::map<uint32_t, RecordValues> (*)(const std::vector<uint8_t>& bytes);
std::vector<DamagedFile> SalvageCorpus(ReadRecords read);

// A good file of the corpus: 400 records of texts, numbers, dates and
// times, some values missing, now and then a passed-over block.
std::vector<uint8_t> GoodFile(bool fixed, unsigned seed);

}  // namespace sdb::testing
