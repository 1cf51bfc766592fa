// The same rows as a benchmark table, written as a dBASE file (.dbf) with
// shapelib and read back through shapelib's DBF reader: the comparison of the
// filter's rows per second with a plain flat-file reader.  Built only where
// shapelib is installed (Debian: libshp-dev).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench_files.h"

namespace sdb::bench {

// A .dbf of `records` records, the table's tile repeated (texts as character
// fields of the field's width, 8-byte values as numeric fields), in memory.
std::vector<uint8_t> MakeDbfFile(Table table, uint64_t records);

// Reads every record of the .dbf in memory through shapelib, every field with
// DBFReadStringAttribute or DBFReadDoubleAttribute, and folds what it reads as
// the benchmark host folds the filter's values; the records read.
uint64_t ReadDbfFile(const std::vector<uint8_t>& dbf, uint64_t* checksum);

}  // namespace sdb::bench
