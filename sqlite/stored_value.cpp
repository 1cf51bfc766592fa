#include "stored_value.h"

#include <cmath>

namespace sdb::sqlite {

namespace {

SdbValueMeaning MeaningOf(uint8_t type) {
    for (uint32_t i = 0; i < SdbTypeCount(); ++i) {
        const SdbTypeInfo* info = SdbTypeAt(i);
        if (info->code == type) return info->valueMeaning;
    }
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

void PutValue(sqlite3_context* context, const SdbSession* session, StoredKind kind, const SdbValue& value,
              std::string_view decoded) {
    if (value.bytes == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    if (kind == StoredKind::kText) {
        sqlite3_result_text(context, decoded.data(), static_cast<int>(decoded.size()), SQLITE_TRANSIENT);
        return;
    }
    if (kind == StoredKind::kTextBytes) {
        sqlite3_result_blob(context, value.bytes, static_cast<int>(value.length), SQLITE_TRANSIENT);
        return;
    }
    const double number = SdbValueDouble(value.bytes);
    char text[32];
    const bool shown = kind == StoredKind::kNumber ? !std::isnan(number)
                       : kind == StoredKind::kDate ? SdbFormatDate(number, SdbSessionDateBase(session), text) != 0
                                                   : SdbFormatTime(number, text) != 0;
    if (!shown) {
        sqlite3_result_blob(context, value.bytes, 8, SQLITE_TRANSIENT);
    } else if (kind == StoredKind::kNumber) {
        sqlite3_result_double(context, number == 0 ? 0.0 : number);  // -0 as 0, as a REAL column keeps it
    } else {
        sqlite3_result_text(context, text, -1, SQLITE_TRANSIENT);
    }
}

}  // namespace sdb::sqlite
