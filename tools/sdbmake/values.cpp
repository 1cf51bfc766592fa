/*
 * Turns the text of one CSV cell into the double that an 8-byte field stores. The parsers keep no
 * state between calls, and each takes the text whole: nothing is trimmed, and a leftover character
 * makes it fail. *value is written only on success. Numbers, dates and times report a failure
 * through Refuse, which quotes the text in the message; the other two parsers only return false.
 */
#include "values.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

#include "sdb/host/text.h"
#include "sdb/writer/cell.h"

namespace sdb::tools::make {

namespace {

// A plain range test, so the locale plays no part and a negative char, such as a UTF-8 byte, is
// simply no digit.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The numbers of the three digit groups of `text` when it has the shape
// `shape`, in which '9' stands for a digit and every other character for
// itself ("9999-99-99"); nothing when it has another.
std::optional<std::array<int, 3>> DigitGroups(std::string_view text, std::string_view shape) {
    // Equal lengths let the loop index both strings with i.
    if (text.size() != shape.size()) return std::nullopt;
    std::array<int, 3> groups{};
    size_t group = 0;
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] != '9') {
            if (text[i] != shape[i]) return std::nullopt;
            // Only a separator right after a digit opens the next group, so a shape may hold at
            // most three runs of '9'. "2024-02-29" gives 2024, 2 and 29.
            if (i > 0 && shape[i - 1] == '9') ++group;
            continue;
        }
        if (!IsDigit(text[i])) return std::nullopt;
        groups[group] = groups[group] * 10 + (text[i] - '0');
    }
    return groups;
}

// The message of a value that cannot be read: the text, then why.
bool Refuse(std::string_view text, const char* why, std::string* error) {
    *error = sdb::host::Quoted(text) + why;
    // Always false, so a parser can refuse and return in one statement.
    return false;
}

}  // namespace

bool ParseNumber(std::string_view text, double* value, std::string* error) {
    // The grammar is checked here, so that what the parser below accepts
    // beyond it (inf, nan, hex) never gets through.
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t mantissaStart = i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    // Digits on both sides of the point count together: "5." and ".5" pass, "." and the empty text
    // do not.
    bool good = digits > 0;
    if (good && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponentDigits = 0;
        while (i < text.size() && IsDigit(text[i])) ++i, ++exponentDigits;
        good = exponentDigits > 0;
    }
    if (!good || i != text.size()) {
        return Refuse(text,
                      " is not a number (write it as decimal digits with an optional sign, decimal "
                      "point and exponent, like -12.5 or 3e8)",
                      error);
    }
    // from_chars reads as strtod does in the C locale, but takes no '+'.
    const char* first = text.data() + mantissaStart;
    const char* last = text.data() + text.size();
    double parsed = 0;
    const std::from_chars_result r = std::from_chars(first, last, parsed);
    // Without this check 1e999 or 1e-999 would leave parsed at its initial 0 and be stored as
    // that.
    if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && !std::isfinite(parsed))) {
        return Refuse(text, " is beyond the range of a double", error);
    }
    if (r.ec != std::errc() || r.ptr != last) return Refuse(text, " is not a number", error);
    *value = mantissaStart > 0 && text[0] == '-' ? -parsed : parsed;
    return true;
}

bool ParseDate(std::string_view text, double* value, std::string* error) {
    const std::optional<std::array<int, 3>> date = DigitGroups(text, "9999-99-99");
    if (!date) return Refuse(text, " is not a date: write yyyy-mm-dd, like 2024-02-29", error);
    const auto [year, month, day] = *date;
    // The shape admits no sign, so 0000 is the only year to turn away here.
    if (year < 1) return Refuse(text, " is not a date: the years run from 0001 to 9999", error);
    // DateValue checks month and day: 2023-02-29 throws, and the exception becomes a refusal.
    try {
        *value = sdb::writer::DateValue(year, month, day);
    } catch (const std::invalid_argument&) {
        return Refuse(text, " is not a day of the calendar", error);
    }
    return true;
}

bool ParseTime(std::string_view text, double* value, std::string* error) {
    const std::optional<std::array<int, 3>> time = DigitGroups(text, "99:99:99");
    if (!time) return Refuse(text, " is not a time: write hh:mm:ss, like 09:30:00", error);
    const auto [hour, minute, second] = *time;
    // Digits cannot be negative, so upper bounds suffice to keep TimeValue from throwing. 23:59:60
    // is refused.
    if (hour > 23 || minute > 59 || second > 59) {
        return Refuse(text, " is not a time of day: 00:00:00 to 23:59:59", error);
    }
    *value = sdb::writer::TimeValue(hour, minute, second);
    return true;
}

bool ParseNonFinite(std::string_view text, double* value) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    if (text == "nan") {
        *value = std::numeric_limits<double>::quiet_NaN();
    } else if (text == "inf" || text == "-inf") {
        *value = text[0] == '-' ? -kInfinity : kInfinity;
    } else {
        return false;
    }
    return true;
}

bool ParseValueBytes(std::string_view text, double* value) {
    if (text.size() != 16) return false;
    uint64_t bits = 0;
    for (size_t i = 0; i < 16; i += 2) {
        unsigned byte = 0;
        const std::from_chars_result r = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        // The end pointer matters for a pair like "4g", where from_chars succeeds after one digit.
        if (r.ec != std::errc() || r.ptr != text.data() + i + 2) return false;
        // i counts hex digits of 4 bits, so the shifts run 0, 8, up to 56, and need the 64-bit
        // cast. "000000000000f03f" puts f0 at bit 48 and 3f at bit 56: 0x3FF0000000000000, which
        // is 1.0.
        bits |= static_cast<uint64_t>(byte) << (4 * i);  // the first byte is the lowest
    }
    *value = std::bit_cast<double>(bits);
    return true;
}

}  // namespace sdb::tools::make
