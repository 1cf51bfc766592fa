// The database files the benchmarks read: three tables (text-heavy,
// number-heavy, mixed) in the packed or the fixed layout, made in memory with
// the writer library and grown to a size of choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sdb/writer/cell.h"

namespace sdb::bench {

enum class Table { kText, kNumber, kMixed };
enum class Layout { kPacked, kFixed };

const char* TableName(Table table);
const char* LayoutName(Layout layout);

struct BenchFile {
    std::vector<uint8_t> bytes;
    // Where each record's data begins, in file order (what its record break
    // reports).
    std::vector<uint32_t> recordPositions;
    uint64_t records = 0;
    // The header's 16-bit record count.  A file of more than 65535 records
    // says 65535, and the reading host resumes after every 65535 records
    // (ReadDocument).
    uint16_t headerRecordCount = 0;
    int fieldCount = 0;
    // The fields whose values are texts, in field order.
    std::vector<bool> textFields;
};

// A field of a table: its name, type code and display width.
struct BenchField {
    const char* name;
    uint8_t type;
    int16_t width;
};

// The fields of a table, and the records of its tile (the 4096 distinct
// records every file of that table and layout repeats), cell by cell as the
// writer writes them.  For writing the same rows in another format.
std::vector<BenchField> TableFields(Table table);
std::vector<std::vector<writer::Cell>> TableRows(Table table, Layout layout);

// A file of at least `targetBytes` bytes and at least `minRecords` records
// (whichever needs more), made of a tile of 4096 distinct records (with a
// passed-over block after every 64th) written by the writer library and
// repeated block by block.  The same arguments always give the same bytes.
BenchFile MakeBenchFile(Table table, Layout layout, size_t targetBytes, uint64_t minRecords = 0);

// The same file made once per process and kept.
const BenchFile& CachedBenchFile(Table table, Layout layout, size_t targetBytes, uint64_t minRecords = 0);

}  // namespace sdb::bench
