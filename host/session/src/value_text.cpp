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

// The two digits of each number from 0 to 99.
constexpr char kTwoDigits[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// 0 to 99 as two digits.
void PutTwoDigits(int32_t value, char* out) {
    std::memcpy(out, kTwoDigits + 2 * value, 2);
}

// The digits of n at the end of the 20 bytes at `end`, two at a time; their start.
char* PutDecimalPairs(uint64_t n, char* end) {
    while (n >= 100) {
        end -= 2;
        PutTwoDigits(static_cast<int32_t>(n % 100), end);
        n /= 100;
    }
    if (n >= 10) {
        end -= 2;
        PutTwoDigits(static_cast<int32_t>(n), end);
    } else {
        *--end = static_cast<char>('0' + n);
    }
    return end;
}

// A whole number below 2^53 in magnitude as std::to_chars shows it, written
// at out with its zero byte (the end of the text returned), without to_chars's search for the shortest
// digits (a whole number's are its own): false for any other value, and for
// one whose exponent form is the shorter (1e+05), which to_chars then writes
// (nullptr for these).
char* PutWholeNumber(double value, char* out) {
    if (!(std::fabs(value) < 9007199254740992.0) || value != std::trunc(value)) return nullptr;
    if (value == 0) {
        if (std::signbit(value)) *out++ = '-';
        *out++ = '0';
        *out = '\0';
        return out;
    }
    char text[20];
    char* const end = text + sizeof text;
    const char* first = PutDecimalPairs(static_cast<uint64_t>(std::fabs(value)), end);
    const int digits = static_cast<int>(end - first);
    int zeros = 0;  // at the end
    while (first[digits - 1 - zeros] == '0') ++zeros;
    // d.ddde+XX: the significant digits, a point after the first of several,
    // and an exponent of at least two digits; the plain form wins a tie.
    const int significant = digits - zeros;
    const int exponentForm = significant + (significant > 1 ? 1 : 0) + 2 + (digits - 1 < 100 ? 2 : 3);
    if (exponentForm < digits) return nullptr;
    if (value < 0) *out++ = '-';
    std::memcpy(out, first, static_cast<size_t>(digits));
    out += digits;
    *out = '\0';
    return out;
}

// The whole number nearest x (0 <= x), a tie to the even one, as
// std::nearbyint gives it in the default rounding: below 2^52, adding 2^52
// leaves no bit below the point, and taking it away again is exact; from
// 2^52 up every double is whole.
double NearestWhole(double x) {
    constexpr double kTwoTo52 = 4503599627370496.0;
    return x < kTwoTo52 ? (x + kTwoTo52) - kTwoTo52 : x;
}

// A number that is not whole, and whose shortest digits are at most 15, as
// std::to_chars shows it, written at out with its zero byte (the end of the
// text returned); nullptr for any other (to_chars then writes it).  With the most places p that keep R, the
// number times 10^p rounded, below 10^15, both R and 10^p are exact doubles:
// R / 10^p rounds as reading the text R e-p back does, and no other integer
// of so few digits lies that near the number.  So the number has a text of
// at most 15 digits exactly when R / 10^p is the number, and the shortest is
// R without its zeros at the end.
char* PutShortDecimal(double value, char* out) {
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int kMostDigits = 15;
    constexpr int kMostPlaces = 22;  // 10^22 is the last exact power of ten
    const double magnitude = std::fabs(value);
    if (magnitude == std::trunc(magnitude)) return nullptr;
    int places = 0;
    if (magnitude >= 1) {
        int whole = 1;  // digits before the point
        while (whole <= kMostDigits && magnitude >= kPowersOfTen[whole]) ++whole;
        places = kMostDigits - whole;
    } else {
        int zeros = 0;  // after the point, before the first digit
        while (zeros < kMostPlaces && magnitude * kPowersOfTen[zeros + 1] < 1) ++zeros;
        places = kMostDigits + zeros;
    }
    if (places < 1 || places > kMostPlaces) return nullptr;
    const double scaled = NearestWhole(magnitude * kPowersOfTen[places]);
    if (!(scaled < kPowersOfTen[kMostDigits]) || scaled / kPowersOfTen[places] != magnitude) return nullptr;
    uint64_t digits = static_cast<uint64_t>(scaled);
    for (const int step : {8, 4, 2, 1}) {  // the zeros at the end, in halving steps
        const uint64_t unit = static_cast<uint64_t>(kPowersOfTen[step]);
        while (digits % unit == 0) {
            digits /= unit;
            places -= step;
        }
    }
    char text[20];
    char* const end = text + sizeof text;
    const char* first = PutDecimalPairs(digits, end);
    const int count = static_cast<int>(end - first);
    const int exponent = count - 1 - places;  // of the first digit
    // The plain form (a point, and zeros after it for a number below 1)
    // unless the exponent form d.ddde-XX is shorter.
    const int plain = exponent >= 0 ? count + 1 : count + 1 - exponent;
    const int exponentForm = count + (count > 1 ? 1 : 0) + 2 + (exponent > -100 && exponent < 100 ? 2 : 3);
    if (value < 0) *out++ = '-';
    if (plain <= exponentForm) {
        if (exponent >= 0) {
            std::memcpy(out, first, static_cast<size_t>(exponent + 1));
            out += exponent + 1;
            *out++ = '.';
            std::memcpy(out, first + exponent + 1, static_cast<size_t>(count - exponent - 1));
            out += count - exponent - 1;
        } else {
            *out++ = '0';
            *out++ = '.';
            for (int i = -1; i > exponent; --i) *out++ = '0';
            std::memcpy(out, first, static_cast<size_t>(count));
            out += count;
        }
    } else {
        *out++ = first[0];
        if (count > 1) {
            *out++ = '.';
            std::memcpy(out, first + 1, static_cast<size_t>(count - 1));
            out += count - 1;
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int e = exponent < 0 ? -exponent : exponent;
        if (e >= 100) *out++ = static_cast<char>('0' + e / 100);
        PutTwoDigits(e % 100, out);
        out += 2;
    }
    *out = '\0';
    return out;
}

// 128-bit integers, which GCC and Clang have on 64-bit targets.
__extension__ typedef unsigned __int128 U128;

// A number from 1 up to 10^15, not whole, whose shortest digits are more
// than 15 (16 or 17), as std::to_chars shows it, written at out with its zero
// byte (the end of the text returned); nullptr for any other.  The number is
// m 2^e exactly (m of 53 bits; not a power of two, which here is whole), and
// what reads back as it lies strictly within half a last bit of it.  Times
// 10^p, for the p places that give 17 digits, these are m 5^p 2^(e+p) and
// (2m -+ 1) 5^p 2^(e+p-1): with 2m 5^p < 2^92 and e + p < 0, integers of 128
// bits over a power of two, and the bounds never an integer (odd over a
// power of two), so no digits lie on them.  The digits are the multiple of
// the largest power of ten between the bounds that lies nearest the number
// (a tie to the even one): to_chars's rule, the fewest digits and then the
// nearest.
char* PutLongDecimal(double value, char* out) {
    static constexpr uint64_t kPowersOfTen[] = {1,
                                                10,
                                                100,
                                                1000,
                                                10000,
                                                100000,
                                                1000000,
                                                10000000,
                                                100000000,
                                                1000000000,
                                                10000000000,
                                                100000000000,
                                                1000000000000,
                                                10000000000000,
                                                100000000000000,
                                                1000000000000000,
                                                10000000000000000,
                                                100000000000000000};
    static constexpr uint64_t kPowersOfFive[] = {1,         5,          25,         125,         625,         3125,
                                                 15625,     78125,      390625,     1953125,     9765625,     48828125,
                                                 244140625, 1220703125, 6103515625, 30517578125, 152587890625};
    constexpr int kDigits = 17;
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1 && magnitude < 1e15) || magnitude == std::trunc(magnitude)) return nullptr;
    int whole = 1;  // digits before the point
    while (magnitude >= static_cast<double>(kPowersOfTen[whole])) ++whole;
    const int places = kDigits - whole;
    uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);  // normal: 1 <= magnitude
    const int e = static_cast<int>(bits >> 52) - 1075;
    const int shift = -(e + places) + 1;  // the bounds in halves of the last bit
    if (shift < 2 || shift > 60) return nullptr;
    const U128 five = kPowersOfFive[places];
    const U128 centre = U128{2 * m} * five;
    const U128 upper = U128{2 * m + 1} * five;
    const U128 lower = U128{2 * m - 1} * five;
    const U128 mask = (U128{1} << shift) - 1;
    if ((lower & mask) == 0 || (upper & mask) == 0) return nullptr;
    // The 17-digit integers that read back as the number.
    const uint64_t low = static_cast<uint64_t>(lower >> shift) + 1;
    const uint64_t high = static_cast<uint64_t>(upper >> shift);
    // 16 digits where a multiple of 10 lies between them; fewer are to_chars's.
    if (high / 100 * 100 >= low) return nullptr;
    const int k = high / 10 * 10 >= low ? 1 : 0;  // digits left out
    const uint64_t unit = k == 1 ? 10 : 1;
    const uint64_t integer = static_cast<uint64_t>(centre >> shift);
    const U128 fraction = centre & mask;
    const uint64_t below = integer / unit * unit;
    const uint64_t above = below + unit;
    // Twice the distance to `below` against the unit, both in halves of the last bit.
    const U128 twice = (U128{integer - below} << (shift + 1)) + 2 * fraction;
    const U128 unitHalves = U128{unit} << shift;
    // The bounds lie alike on both sides of the number, so the nearer of the
    // two is within them, as one multiple is.
    const bool up = twice > unitHalves || (twice == unitHalves && (below / unit) % 2 == 1);
    const uint64_t digits = (up ? above : below) / unit;
    const int count = whole + places - k;
    if (places - k < 1 || digits >= kPowersOfTen[count] || digits < kPowersOfTen[count - 1]) return nullptr;
    char text[20];
    char* const end = text + sizeof text;
    PutDecimalPairs(digits, end);
    const char* first = end - count;
    if (value < 0) *out++ = '-';
    std::memcpy(out, first, static_cast<size_t>(whole));
    out += whole;
    *out++ = '.';
    std::memcpy(out, first + whole, static_cast<size_t>(count - whole));
    out += count - whole;
    *out = '\0';
    return out;
}

// A number as SdbFormatNumber shows it, at out (room for 32 bytes); its length.
size_t NumberText(double value, char* out) {
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 4);
        return 3;
    }
    if (std::isinf(value)) {
        std::memcpy(out, value < 0 ? "-inf" : "inf", value < 0 ? 5 : 4);
        return value < 0 ? 4 : 3;
    }
    char* end = PutWholeNumber(value, out);
    if (end == nullptr) end = PutShortDecimal(value, out);
    if (end == nullptr) end = PutLongDecimal(value, out);
    if (end == nullptr) {
        end = std::to_chars(out, out + 31, value).ptr;
        *end = '\0';
    }
    return static_cast<size_t>(end - out);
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
                return NumberText(number, text);
        }
    }
    SdbFormatHex(value->bytes, text);
    return 2 * sdb::format::kEightByteValueSize;
}

}  // namespace

extern "C" {

void SdbFormatNumber(double value, char* out) {
    if (out != nullptr) NumberText(value, out);
}

int32_t SdbFormatDate(double days, int32_t julianBase, char* out) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    int64_t julian = 0;
    if (!sdb::calendar::CalendarDay(days, julianBase, &julian)) return 0;
    const sdb::calendar::CivilDate date = sdb::calendar::CivilDateOf(julian);
    // yyyy-mm-dd: CalendarDay keeps the year within 1 to 9999.
    PutTwoDigits(date.year / 100, out);
    PutTwoDigits(date.year % 100, out + 2);
    out[4] = '-';
    PutTwoDigits(date.month, out + 5);
    out[7] = '-';
    PutTwoDigits(date.day, out + 8);
    out[10] = '\0';
    return 1;
}

int32_t SdbFormatTime(double fraction, char* out) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    int32_t seconds = 0;
    if (!sdb::calendar::SecondOfDay(fraction, &seconds)) return 0;
    // hh:mm:ss of a second of the day, 0 to 86399.
    PutTwoDigits(seconds / 3600, out);
    out[2] = ':';
    PutTwoDigits(seconds / 60 % 60, out + 3);
    out[5] = ':';
    PutTwoDigits(seconds % 60, out + 6);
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
    // Straight into out where it has room for any of these texts.
    constexpr size_t kRoom = 40;
    if (out != nullptr && outSize >= kRoom) return static_cast<int64_t>(EightByteText(s, field, value, flags, out));
    char text[kRoom];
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
