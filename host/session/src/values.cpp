// What the values of a record mean: texts in UTF-8, numbers, dates, times
// and hex, each as text.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "calendar.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"
#include "sdb/host/session.h"
#include "session_impl.h"

// Turns the raw bytes of a record's value into text. SdbSessionFormatValue is the central path: a
// text goes through the session's decoder, while the other types are read as a double and handed
// to the date, time or number formatter. Raw output, and a date or time that cannot be shown,
// falls back to the bytes in hex. CalendarDay and SecondOfDay hold the range and rounding rules,
// so the formatted texts and CalendarNumber agree.
static_assert(SDB_TEXT_LIMIT == sdb::format::kTextLimit, "the C API's text limit is the layout's");

namespace {

// Julian day number 1 January 1 and 31 December 9999 (Gregorian).
constexpr int64_t kFirstShownDay = 1721426;
// These bounds keep the year at four digits, on which the fixed copy length in SdbFormatDate
// relies.
constexpr int64_t kLastShownDay = 5373484;

}  // namespace

namespace sdb::host {

bool CalendarDay(double days, int32_t julianBase, int64_t* julian) {
    if (!std::isfinite(days)) return false;
    // Flooring drops the time of day and also works below zero: -0.25 belongs to the day before
    // the base.
    const double whole = std::floor(days);
    // Converting a double beyond the range of int64_t is undefined, so the size is checked before
    // the cast. No day that could be shown is lost, whatever 32-bit base is added.
    if (whole < -1e10 || whole > 1e10) return false;
    const int64_t day = static_cast<int64_t>(julianBase) + static_cast<int64_t>(whole);
    if (day < kFirstShownDay || day > kLastShownDay) return false;
    *julian = day;
    return true;
}

bool SecondOfDay(double fraction, int32_t* second) {
    if (!std::isfinite(fraction)) return false;
    // A negative fraction counts from the midnight before it: -0.25 becomes 0.75, which is
    // 18:00:00.
    const double inDay = fraction - std::floor(fraction);
    long long seconds = std::llround(inDay * 86400.0);
    // Rounding can reach a full day: 0.999999 gives 86399.91, rounded to 86400, and wraps to
    // second 0. The day itself is not moved on.
    if (seconds >= 86400) seconds -= 86400;
    if (seconds < 0) seconds = 0;
    *second = static_cast<int32_t>(seconds);
    return true;
}

// A value that cannot be shown gives 0 for a date but -1 for a time, because second 0 is midnight.
// Null is tested here since SdbValueDouble would turn it into 0.0, a valid day or time.
int32_t CalendarNumber(const uint8_t* bytes, bool date, int32_t julianBase) {
    if (date) {
        int64_t julian = 0;
        const bool shown = bytes != nullptr && CalendarDay(SdbValueDouble(bytes), julianBase, &julian);
        return shown ? static_cast<int32_t>(julian - kJulianDayBeforeOrdinalOne) : 0;
    }
    int32_t second = -1;
    if (bytes == nullptr || !SecondOfDay(SdbValueDouble(bytes), &second)) second = -1;
    return second;
}

}  // namespace sdb::host

extern "C" {

const char* SdbTypeMeaning(uint8_t type) {
    switch (type) {
        case sdb::format::kTextType:
            return "text";
        case sdb::format::kLongTextType:
            return "long text";
        case sdb::format::kNumberType:
        case sdb::format::kNumber4Type:
            return "number";
        case sdb::format::kDateType:
            return "date";
        case sdb::format::kTimeType:
            return "time";
        default:
            return "no value";
    }
}

double SdbValueDouble(const uint8_t* bytes8) {
    if (bytes8 == nullptr) return 0.0;
    uint64_t bits = 0;
    // Starting at the last byte makes bytes8[0] the lowest, so the result does not depend on the
    // machine's byte order: 00 00 00 00 00 00 f0 3f gives 1.0.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes8[i];
    double value;
    static_assert(sizeof value == sizeof bits);
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void SdbFormatNumber(double value, char* out) {
    if (out == nullptr) return;
    if (std::isnan(value)) {
        std::strcpy(out, "nan");
        return;
    }
    if (std::isinf(value)) {
        std::strcpy(out, value < 0 ? "-inf" : "inf");
        return;
    }
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // at most 24 characters and in any locale with a point. It adds no zero byte; out needs 32
    // bytes.
    const std::to_chars_result r = std::to_chars(out, out + 31, value);
    *r.ptr = '\0';
}

int32_t SdbFormatDate(double days, int32_t julianBase, char* out) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    int64_t julian = 0;
    if (!sdb::host::CalendarDay(days, julianBase, &julian)) return 0;
    // Julian day number to the Gregorian calendar (Richards' algorithm).
    const int64_t a = julian + 32044;
    // Here b counts centuries, d years within the century, e days since 1 March and m months since
    // March. For 2415020, b is 66, d 99, e 305 and m 9, giving 1899-12-31. The integer divisions
    // must stay after their multiplications.
    const int64_t b = (4 * a + 3) / 146097;
    const int64_t c = a - 146097 * b / 4;
    const int64_t d = (4 * c + 3) / 1461;
    const int64_t e = c - 1461 * d / 4;
    const int64_t m = (5 * e + 2) / 153;
    const int day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
    // Months 10 and 11 counted from March are January and February, so they wrap to 1 and 2 and
    // the year below goes up by one.
    const int month = static_cast<int>(m + 3 - 12 * (m / 10));
    const int year = static_cast<int>(100 * b + d - 4800 + m / 10);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    std::memcpy(out, text, 11);
    return 1;
}

int32_t SdbFormatTime(double fraction, char* out) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    int32_t seconds = 0;
    if (!sdb::host::SecondOfDay(fraction, &seconds)) return 0;
    char text[80];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    // Eight characters and the zero byte: second 45296 gives 12:34:56.
    std::memcpy(out, text, 9);
    return 1;
}

void SdbFormatHex(const uint8_t* bytes8, char* out) {
    if (out == nullptr) return;
    if (bytes8 == nullptr) {
        out[0] = '\0';
        return;
    }
    static const char digits[] = "0123456789abcdef";
    // The bytes keep their file order, so 1.0 shows as 000000000000f03f; out needs 17 bytes.
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = digits[bytes8[i] >> 4];
        out[2 * i + 1] = digits[bytes8[i] & 0xF];
    }
    out[16] = '\0';
}

size_t SdbSessionDecodeText(const SdbSession* s, const uint8_t* bytes, size_t length, char* out, size_t outSize) {
    if (s == nullptr || (bytes == nullptr && length > 0)) return sdb::host::CopyOut(std::string(), out, outSize);
    // No exception may cross into a C caller, so a failed decode ends as an empty text.
    try {
        return sdb::host::CopyOut(s->decoder.Decode(bytes, length), out, outSize);
    } catch (...) {
        return sdb::host::CopyOut(std::string(), out, outSize);
    }
}

int64_t SdbSessionFormatValue(const SdbSession* s, const SdbField* field, const SdbValue* value, int32_t flags,
                              char* out, size_t outSize) {
    if (out != nullptr && outSize > 0) out[0] = '\0';
    // Returning -1 tells a missing value from an empty text, which is formatted normally.
    if (s == nullptr || field == nullptr || value == nullptr || value->bytes == nullptr ||
        !sdb::host::HasValues(field->type)) {
        return -1;
    }
    if (sdb::format::IsTextType(field->type)) {
        return static_cast<int64_t>(SdbSessionDecodeText(s, value->bytes, value->length, out, outSize));
    }
    char text[40];
    const double number = SdbValueDouble(value->bytes);
    bool shown = false;
    if ((flags & SDB_FORMAT_RAW) == 0) {
        if (field->type == sdb::format::kDateType) {
            shown = SdbFormatDate(number, s->dateBase, text) != 0;
        } else if (field->type == sdb::format::kTimeType) {
            shown = SdbFormatTime(number, text) != 0;
        } else {
            SdbFormatNumber(number, text);
            shown = true;
        }
    }
    // Hex is written over whatever a refusing date or time formatter left in text.
    if (!shown) SdbFormatHex(value->bytes, text);
    return static_cast<int64_t>(sdb::host::CopyOut(text, out, outSize));
}

}  // extern "C"
