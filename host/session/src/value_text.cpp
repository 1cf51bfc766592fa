// Values as text: numbers, dates, times and hex, and one value of a field
// as SdbSessionFormatValue shows it.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sdb/calendar.h"
#include "sdb/field_types.h"
#include "sdb/host/session.h"
#include "session_impl.h"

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
    const std::to_chars_result r = std::to_chars(out, out + 31, value);
    *r.ptr = '\0';
}

int32_t SdbFormatDate(double days, int32_t julianBase, char* out) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    int64_t julian = 0;
    if (!sdb::calendar::CalendarDay(days, julianBase, &julian)) return 0;
    const sdb::calendar::CivilDate date = sdb::calendar::CivilDateOf(julian);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    std::memcpy(out, text, 11);
    return 1;
}

int32_t SdbFormatTime(double fraction, char* out) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    int32_t seconds = 0;
    if (!sdb::calendar::SecondOfDay(fraction, &seconds)) return 0;
    char text[80];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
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
    const double number = SdbValueDouble(value->bytes);
    bool shown = false;
    if ((flags & SDB_FORMAT_RAW) == 0) {
        switch (sdb::format::ValueMeaningOf(field->type)) {
            case sdb::format::ValueMeaning::kDate:
                shown = SdbFormatDate(number, s->dateBase, text) != 0;
                break;
            case sdb::format::ValueMeaning::kTime:
                shown = SdbFormatTime(number, text) != 0;
                break;
            default:
                SdbFormatNumber(number, text);
                shown = true;
                break;
        }
    }
    if (!shown) SdbFormatHex(value->bytes, text);
    return static_cast<int64_t>(sdb::host::CopyOut(text, out, outSize));
}

}  // extern "C"
