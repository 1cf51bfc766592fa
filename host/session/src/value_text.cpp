// Values as text: numbers, dates, times and hex, and one value of a field
// as SdbSessionFormatValue shows it.

#include <charconv>
#include <cmath>
#include <cstring>

#include "sdb/calendar.h"
#include "sdb/field_types.h"
#include "sdb/host/session.h"
#include "session_impl.h"

namespace {

// The `count` last decimal digits of value (0 or more), leading zeros kept.
void PutDigits(int32_t value, int count, char* out) {
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// A whole number below 2^53 in magnitude as std::to_chars shows it, written
// at out with its zero byte, without to_chars's search for the shortest
// digits (a whole number's are its own): false for any other value, and for
// one whose exponent form is the shorter (1e+05), which to_chars then writes.
bool PutWholeNumber(double value, char* out) {
    if (!(std::fabs(value) < 9007199254740992.0) || value != std::trunc(value)) return false;
    if (value == 0) {
        std::strcpy(out, std::signbit(value) ? "-0" : "0");
        return true;
    }
    uint64_t n = static_cast<uint64_t>(std::fabs(value));
    char reversed[20];
    int digits = 0;
    int zeros = 0;  // at the end
    for (bool trailing = true; n != 0; n /= 10) {
        const int digit = static_cast<int>(n % 10);
        trailing = trailing && digit == 0;
        zeros += trailing ? 1 : 0;
        reversed[digits++] = static_cast<char>('0' + digit);
    }
    // d.ddde+XX: the significant digits, a point after the first of several,
    // and an exponent of at least two digits; the plain form wins a tie.
    const int significant = digits - zeros;
    const int exponentForm = significant + (significant > 1 ? 1 : 0) + 2 + (digits - 1 < 100 ? 2 : 3);
    if (exponentForm < digits) return false;
    if (value < 0) *out++ = '-';
    while (digits > 0) *out++ = reversed[--digits];
    *out = '\0';
    return true;
}

// The text of an 8-byte value in `text` (room for 32 bytes and a zero byte);
// its length.
size_t EightByteText(const SdbSession* s, const SdbField* field, const SdbValue* value, int32_t flags, char* text) {
    const double number = SdbValueDouble(value->bytes);
    if ((flags & SDB_FORMAT_RAW) == 0) {
        switch (sdb::format::ValueMeaningOf(field->type)) {
            case sdb::format::ValueMeaning::kDate:
                if (SdbFormatDate(number, s->dateBase, text) != 0) return 10;
                break;
            case sdb::format::ValueMeaning::kTime:
                if (SdbFormatTime(number, text) != 0) return 8;
                break;
            default:
                SdbFormatNumber(number, text);
                return std::strlen(text);
        }
    }
    SdbFormatHex(value->bytes, text);
    return 2 * sdb::format::kEightByteValueSize;
}

}  // namespace

extern "C" {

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
    if (PutWholeNumber(value, out)) return;
    const std::to_chars_result r = std::to_chars(out, out + 31, value);
    *r.ptr = '\0';
}

int32_t SdbFormatDate(double days, int32_t julianBase, char* out) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    int64_t julian = 0;
    if (!sdb::calendar::CalendarDay(days, julianBase, &julian)) return 0;
    const sdb::calendar::CivilDate date = sdb::calendar::CivilDateOf(julian);
    // yyyy-mm-dd: CalendarDay keeps the year within 1 to 9999.
    PutDigits(date.year, 4, out);
    out[4] = '-';
    PutDigits(date.month, 2, out + 5);
    out[7] = '-';
    PutDigits(date.day, 2, out + 8);
    out[10] = '\0';
    return 1;
}

int32_t SdbFormatTime(double fraction, char* out) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    int32_t seconds = 0;
    if (!sdb::calendar::SecondOfDay(fraction, &seconds)) return 0;
    // hh:mm:ss of a second of the day, 0 to 86399.
    PutDigits(seconds / 3600, 2, out);
    out[2] = ':';
    PutDigits(seconds / 60 % 60, 2, out + 3);
    out[5] = ':';
    PutDigits(seconds % 60, 2, out + 6);
    out[8] = '\0';
    return 1;
}

void SdbFormatHex(const uint8_t* bytes8, char* out) {
    if (out == nullptr) return;
    if (bytes8 == nullptr) {
        out[0] = '\0';
        return;
    }
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = digits[bytes8[i] >> 4];
        out[2 * i + 1] = digits[bytes8[i] & 0xF];
    }
    out[16] = '\0';
}

int64_t SdbSessionFormatValue(const SdbSession* s, const SdbField* field, const SdbValue* value, int32_t flags,
                              char* out, size_t outSize) {
    if (out != nullptr && outSize > 0) out[0] = '\0';
    if (s == nullptr || field == nullptr || value == nullptr || value->bytes == nullptr ||
        !sdb::format::HasValues(field->type)) {
        return -1;
    }
    if (sdb::format::IsTextType(field->type)) {
        return static_cast<int64_t>(SdbSessionDecodeText(s, value->bytes, value->length, out, outSize));
    }
    char text[40];
    const size_t n = EightByteText(s, field, value, flags, text);
    if (out != nullptr && outSize > n) {
        std::memcpy(out, text, n + 1);
    } else if (out != nullptr && outSize > 0) {
        std::memcpy(out, text, outSize - 1);
        out[outSize - 1] = '\0';
    }
    return static_cast<int64_t>(n);
}

}  // extern "C"
