/*
 * Chooses how a field's values are stored in SQLite and sets them as results. StoredKindOf derives
 * a kind from the field's type and the encoding, and DeclaredType and the Put functions all work
 * from that kind, so a column's declaration and its values agree. Numbers, dates and times with no
 * usable form leave through PutBytes as blobs.
 */
#include "stored_value.h"

#include <cmath>
#include <cstring>

#include "sdb/calendar.h"

namespace sdb::sqlite {

namespace {

SdbValueMeaning MeaningOf(uint8_t type) {
    for (uint32_t i = 0; i < SdbTypeCount(); ++i) {
        const SdbTypeInfo* info = SdbTypeAt(i);
        if (info->code == type) return info->valueMeaning;
    }
    // A type code absent from the table ends up as kNumber, through the default case of
    // StoredKindOf.
    return SDB_MEANING_NONE;
}

}  // namespace

StoredKind StoredKindOf(const SdbField& field, SdbEncoding encoding) {
    switch (MeaningOf(field.type)) {
        case SDB_MEANING_TEXT:
            return encoding == SDB_ENCODING_RAW ? StoredKind::kTextBytes : StoredKind::kText;
        case SDB_MEANING_DATE:
            return StoredKind::kDate;
        case SDB_MEANING_TIME:
            return StoredKind::kTime;
        default:
            return StoredKind::kNumber;
    }
}

const char* DeclaredType(StoredKind kind) {
    switch (kind) {
        case StoredKind::kText:
        case StoredKind::kDate:
        case StoredKind::kTime:
            return "TEXT";
        case StoredKind::kNumber:
            return "REAL";
        case StoredKind::kTextBytes:
            return "BLOB";
    }
    return "BLOB";
}

namespace {

// The digits of n, count of them, at out.
void PutDigits(int32_t n, int count, char* out) {
    // Fills from the right, so 7 with count 2 becomes 07. Digits beyond count are dropped, and n
    // must not be negative.
    for (int i = count - 1; i >= 0; --i, n /= 10) out[i] = static_cast<char>('0' + n % 10);
}

// A value no calendar or clock shows, or a NaN: its 8 bytes, in the file's
// order (least significant first), from the double SdbValueDouble made of
// them.
void PutBytes(sqlite3_context* context, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    uint8_t bytes[8];
    // Shifting takes the low byte first whatever the machine's own byte order.
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(bits);
        bits >>= 8;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the array is gone on
    // return.
    sqlite3_result_blob(context, bytes, sizeof bytes, SQLITE_TRANSIENT);
}

}  // namespace

void PutText(sqlite3_context* context, StoredKind kind, std::string_view text) {
    if (kind == StoredKind::kTextBytes) {
        sqlite3_result_blob(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
}

void PutNumber(sqlite3_context* context, double number) {
    if (std::isnan(number)) {
        PutBytes(context, number);
    } else {
        // -0 == 0 is true, so the comparison catches both zeros.
        sqlite3_result_double(context, number == 0 ? 0.0 : number);  // -0 as 0, as a REAL column keeps it
    }
}

void PutCalendar(sqlite3_context* context, StoredKind kind, double value, int32_t calendar) {
    char text[10];
    if (kind == StoredKind::kDate) {
        if (calendar == 0) return PutBytes(context, value);
        const sdb::calendar::CivilDate date =
            sdb::calendar::CivilDateOf(calendar + sdb::calendar::kJulianDayBeforeOrdinalOne);
        PutDigits(date.year, 4, text);
        PutDigits(date.month, 2, text + 5);
        PutDigits(date.day, 2, text + 8);
        text[4] = text[7] = '-';
        sqlite3_result_text(context, text, 10, SQLITE_TRANSIENT);
    } else {
        // Second 0 is midnight, a real time, so the mark here is negative, unlike the 0 of dates.
        // 3725 gives 01:02:05.
        if (calendar < 0) return PutBytes(context, value);
        PutDigits(calendar / 3600, 2, text);
        PutDigits(calendar / 60 % 60, 2, text + 3);
        PutDigits(calendar % 60, 2, text + 6);
        text[2] = text[5] = ':';
        sqlite3_result_text(context, text, 8, SQLITE_TRANSIENT);
    }
}

}  // namespace sdb::sqlite
