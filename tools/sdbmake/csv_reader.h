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

// Where the CSV's bytes come from, a piece at a time.
class CsvSource {
  public:
    virtual ~CsvSource() = default;
    // Up to `room` bytes into `into`; 0 once the input is used up.  A source
    // that cannot read throws.
    virtual size_t Read(char* into, size_t room) = 0;
};

// The input is taken as it is: cells are separated by commas and rows by LF
// or CR LF; a cell that begins with a double quote runs to the next lone
// double quote and may hold commas, doubled quotes and line breaks. A line
// break inside a quoted cell is the cell's own text and is kept as it stands,
// LF or CR LF. A CR that is not followed by LF is an ordinary byte. The line
// end after the last row is optional. An empty line (nothing between two line
// ends, or between one and the start or the end of the input) is no row: it
// is passed over, as Python's csv module and pandas pass one over, and still
// counts as a line for the lines that follow.  A row of one empty cell is
// written "".
class CsvReader {
  public:
    enum class Result { kRow, kEnd, kRefused };

    // The whole input at once.
    explicit CsvReader(std::string_view data) : data_(data) {}
    // The input read from `source` as it is needed: the reader keeps only the
    // bytes of the cell it is reading and a piece of what follows.
    explicit CsvReader(CsvSource& source) : source_(&source) {}

    // Passes over `prefix` when the input begins with it (a byte order mark).
    void DropPrefix(std::string_view prefix);

    // kRow: *row holds the next row. kEnd: the input is used up. kRefused:
    // the input is not CSV here, *refusal says where and why; reading must
    // not go on.
    Result Next(CsvRow* row, Refusal* refusal);

  private:
    // The byte `ahead` places past the reading position, or -1 past the end
    // of the input.
    int At(size_t ahead) {
        if (pos_ + ahead < data_.size() || Refill(ahead)) return static_cast<unsigned char>(data_[pos_ + ahead]);
        return -1;
    }
    // Reads on from the source until the byte `ahead` places on is there;
    // false at the end of the input.
    bool Refill(size_t ahead);
    bool AtLineEnd();
    void SkipLineEnd();
    bool ReadQuoted(CsvCell* cell, Refusal* refusal);
    bool ReadUnquoted(CsvCell* cell, Refusal* refusal);

    CsvSource* source_ = nullptr;
    std::string buffer_;     // what was read from the source and not yet passed
    std::string_view data_;  // the input, or buffer_
    size_t pos_ = 0;         // in data_
    size_t line_ = 1;
};

}  // namespace sdb::tools::make
