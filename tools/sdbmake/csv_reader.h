// Reads CSV text (RFC 4180) one row at a time, keeping for every cell the
// line it begins on and its number within the row.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "refusal.h"

namespace sdb::tools::make {

struct CsvCell {
    std::string text;     // the cell's bytes, quotes removed and "" made "
    bool quoted = false;  // the cell began with a double quote
    size_t line = 0;      // 1-based line of the input the cell begins on
    size_t column = 0;    // 1-based number of the cell within its row
};

struct CsvRow {
    std::vector<CsvCell> cells;
    size_t line = 0;     // the line the row begins on
    size_t endLine = 0;  // the line the row's last cell begins on
};

// The input is taken as it is: cells are separated by commas and rows by LF
// or CR LF; a cell that begins with a double quote runs to the next lone
// double quote and may hold commas, doubled quotes and line breaks. A line
// break inside a quoted cell is the cell's own text and is kept as it stands,
// LF or CR LF. A CR that is not followed by LF is an ordinary byte. The line
// end after the last row is optional; an empty line is a row of one empty
// cell.
class CsvReader {
  public:
    enum class Result { kRow, kEnd, kRefused };

    explicit CsvReader(std::string_view data) : data_(data) {}

    // kRow: *row holds the next row. kEnd: the input is used up. kRefused:
    // the input is not CSV here, *refusal says where and why; reading must
    // not go on.
    Result Next(CsvRow* row, Refusal* refusal);

  private:
    bool AtLineEnd() const;
    void SkipLineEnd();
    bool ReadQuoted(CsvCell* cell, Refusal* refusal);
    bool ReadUnquoted(CsvCell* cell, Refusal* refusal);

    std::string_view data_;
    size_t pos_ = 0;
    size_t line_ = 1;
};

}  // namespace sdb::tools::make
