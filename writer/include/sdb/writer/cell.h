// One value of a record, as the writer puts it into the record body.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "sdb/writer/format_names.h"

namespace sdb::writer {

using EightBytes = std::array<std::uint8_t, 8>;

// The 8 bytes of a little-endian IEEE 754 double.
EightBytes DoubleBytes(double value);

// Day number with 1899-12-31 as day 0 (1900-01-01 is 1), Gregorian calendar.
// Throws std::invalid_argument for a month outside 1..12 or a day outside the month.
double DateValue(int year, int month, int day);

// Fraction of a day: (hour * 3600 + minute * 60 + second) / 86400.
// Throws std::invalid_argument unless 0 <= hour < 24, 0 <= minute < 60, 0 <= second < 60.
double TimeValue(int hour, int minute, double second);

class Cell {
  public:
    enum class Kind : std::uint8_t {
        kText,     // a text field's value
        kEight,    // an 8-byte field's value
        kMissing,  // no value: the reader's no-value layout (one byte for text, width bytes else)
        kRaw,      // bytes written verbatim as the value area
    };

    // Text bytes as they are. The reader must be able to read them back, so a
    // zero byte is an error (std::invalid_argument); 0x7E is written as it is
    // (the reader shows it as a space). Too long a text is reported when the
    // record is encoded.
    static Cell Text(std::string_view bytes);
    static Cell Text(const std::vector<std::uint8_t>& bytes);
    static Cell Eight(const EightBytes& bytes);
    static Cell Number(double value);
    static Cell Date(int year, int month, int day);
    static Cell Time(int hour, int minute, double second);
    // Flag 9 by default; pass kSecondNoValueFlag (3) for the other no-value flag.
    static Cell Missing(std::uint8_t flag = kNoValueFlag);
    // Written verbatim; flag 0 unless WithFlag says otherwise.
    static Cell Raw(std::vector<std::uint8_t> bytes);

    // The same value with another flag byte. The flag byte is written as given
    // and the value bytes follow the cell's kind, so a text cell with flag 9
    // still writes its text: the mismatch is the caller's to intend.
    Cell WithFlag(std::uint8_t flag) const;

    // The byte written where the reader reads nothing: the byte dropped after a
    // text that fills its width (packed layout), the bytes of a missing value,
    // and the padding of a value area (fixed layout). 0 by default.
    Cell WithFill(std::uint8_t fill) const;

    Kind kind() const { return kind_; }
    std::uint8_t flag() const { return flag_; }
    std::uint8_t fill() const { return fill_; }
    // Text bytes, the 8 bytes, or the raw bytes; empty for a missing value.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    Cell(Kind kind, std::uint8_t flag, std::vector<std::uint8_t> bytes)
        : kind_(kind), flag_(flag), bytes_(std::move(bytes)) {}

    Kind kind_;
    std::uint8_t flag_;
    std::uint8_t fill_ = 0;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace sdb::writer
