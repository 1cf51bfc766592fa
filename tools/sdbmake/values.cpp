#include "values.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "sdb/host/text.h"
#include "sdb/writer/cell.h"

namespace sdb::tools::make {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number of the `count` digits at text[at], or -1 when one is not a digit.
int Digits(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (!IsDigit(text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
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
    bool good = digits > 0;
    if (good && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponentDigits = 0;
        while (i < text.size() && IsDigit(text[i])) ++i, ++exponentDigits;
        good = exponentDigits > 0;
    }
    if (!good || i != text.size()) {
        *error = sdb::host::Quoted(text) +
                 " is not a number (write it as decimal digits with an optional sign, decimal "
                 "point and exponent, like -12.5 or 3e8)";
        return false;
    }
    // from_chars reads as strtod does in the C locale, but takes no '+'.
    const char* first = text.data() + mantissaStart;
    const char* last = text.data() + text.size();
    double parsed = 0;
    const std::from_chars_result r = std::from_chars(first, last, parsed);
    if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && !std::isfinite(parsed))) {
        *error = sdb::host::Quoted(text) + " is beyond the range of a double";
        return false;
    }
    if (r.ec != std::errc() || r.ptr != last) {
        *error = sdb::host::Quoted(text) + " is not a number";
        return false;
    }
    *value = mantissaStart > 0 && text[0] == '-' ? -parsed : parsed;
    return true;
}

bool ParseDate(std::string_view text, double* value, std::string* error) {
    const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-';
    const int year = shaped ? Digits(text, 0, 4) : -1;
    const int month = shaped ? Digits(text, 5, 2) : -1;
    const int day = shaped ? Digits(text, 8, 2) : -1;
    if (year < 0 || month < 0 || day < 0) {
        *error = sdb::host::Quoted(text) + " is not a date: write yyyy-mm-dd, like 2024-02-29";
        return false;
    }
    if (year < 1) {
        *error = sdb::host::Quoted(text) + " is not a date: the years run from 0001 to 9999";
        return false;
    }
    try {
        *value = sdb::writer::DateValue(year, month, day);
    } catch (const std::invalid_argument&) {
        *error = sdb::host::Quoted(text) + " is not a day of the calendar";
        return false;
    }
    return true;
}

bool ParseTime(std::string_view text, double* value, std::string* error) {
    const bool shaped = text.size() == 8 && text[2] == ':' && text[5] == ':';
    const int hour = shaped ? Digits(text, 0, 2) : -1;
    const int minute = shaped ? Digits(text, 3, 2) : -1;
    const int second = shaped ? Digits(text, 6, 2) : -1;
    if (hour < 0 || minute < 0 || second < 0) {
        *error = sdb::host::Quoted(text) + " is not a time: write hh:mm:ss, like 09:30:00";
        return false;
    }
    if (hour > 23 || minute > 59 || second > 59) {
        *error = sdb::host::Quoted(text) + " is not a time of day: 00:00:00 to 23:59:59";
        return false;
    }
    *value = sdb::writer::TimeValue(hour, minute, second);
    return true;
}

}  // namespace sdb::tools::make
