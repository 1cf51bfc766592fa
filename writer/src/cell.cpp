/*
 * Builds cells from text, numbers, dates and times, holding the bytes that a record body will
 * carry. Dates and times become doubles first, so Date and Time pass through Number, DoubleBytes
 * and Eight and end as eight-byte cells. A text with a zero byte or an impossible date or time
 * throws before a cell exists, while Raw takes its bytes unchecked.
 */
#include "sdb/writer/cell.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "sdb/calendar.h"

namespace sdb::writer {
namespace {

std::vector<std::uint8_t> CheckedText(std::vector<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        if (b == 0) {
            throw std::invalid_argument("a text value cannot hold a zero byte; use Cell::Raw");
        }
    }
    return bytes;
}

}  // namespace

// Shifting the integer copy puts the lowest byte first whatever the host's byte order: 1.0 has the
// bits 0x3FF0000000000000 and gives six zero bytes, then F0 and 3F.
EightBytes DoubleBytes(double value) {
    std::uint64_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    EightBytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    return bytes;
}

double DateValue(int year, int month, int day) {
    // The month is tested first, so DaysInMonth is asked only about months 1 to 12.
    if (month < 1 || month > 12 || day < 1 || day > calendar::DaysInMonth(year, month)) {
        throw std::invalid_argument("no such date");
    }
    return static_cast<double>(calendar::JulianDayOf(year, month, day) - kDateBase);
}

double TimeValue(int hour, int minute, double second) {
    // The negated range also turns away a NaN second, which fails both comparisons.
    if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || !(second >= 0.0 && second < 60.0)) {
        throw std::invalid_argument("no such time of day");
    }
    // The result is a fraction of a day: 06:30:15 is 23415 seconds before the division.
    return (hour * 3600.0 + minute * 60.0 + second) / calendar::kSecondsPerDay;
}

Cell Cell::Text(std::string_view bytes) {
    return Text(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

Cell Cell::Text(const std::vector<std::uint8_t>& bytes) {
    return Cell(Kind::kText, kValueFlag, CheckedText(bytes));
}

Cell Cell::Eight(const EightBytes& bytes) {
    return Cell(Kind::kEight, kValueFlag, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

Cell Cell::Number(double value) {
    return Eight(DoubleBytes(value));
}

Cell Cell::Date(int year, int month, int day) {
    return Number(DateValue(year, month, day));
}

Cell Cell::Time(int hour, int minute, double second) {
    return Number(TimeValue(hour, minute, second));
}

Cell Cell::Missing(std::uint8_t flag) {
    return Cell(Kind::kMissing, flag, {});
}

Cell Cell::Raw(std::vector<std::uint8_t> bytes) {
    return Cell(Kind::kRaw, kValueFlag, std::move(bytes));
}

Cell Cell::WithFlag(std::uint8_t flag) const {
    Cell copy = *this;
    copy.flag_ = flag;
    return copy;
}

Cell Cell::WithFill(std::uint8_t fill) const {
    Cell copy = *this;
    copy.fill_ = fill;
    return copy;
}

}  // namespace sdb::writer
