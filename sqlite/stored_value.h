// How a value of a database file is handed to SQLite: the storage classes of
// sdbdump's --format sqlite export, so that a query of a file and a query of
// its export give the same values.
#pragma once

#include <cstdint>
#include <string_view>

#include "extension_api.h"
#include "sdb/host/session.h"

namespace sdb::sqlite {

enum class StoredKind {
    kText,       // TEXT, UTF-8
    kTextBytes,  // BLOB: the text's bytes as they are (the raw encoding)
    kNumber,     // REAL (-0 as 0); a NaN (which SQLite takes as NULL) as its 8 bytes
    kDate,       // TEXT yyyy-mm-dd; a day no calendar shows as its 8 bytes
    kTime,       // TEXT hh:mm:ss; a fraction that is not finite as its 8 bytes
};

// The kind of a field that has values, read with the encoding.
StoredKind StoredKindOf(const SdbField& field, SdbEncoding encoding);

// The declared type of a column of the kind: TEXT, REAL or BLOB.
const char* DeclaredType(StoredKind kind);

// Sets the result to a value that is there.  A text of kind kText, decoded:
// its UTF-8; of kind kTextBytes: its bytes as they are.
void PutText(sqlite3_context* context, StoredKind kind, std::string_view text);
// A number (kNumber) by its double.
void PutNumber(sqlite3_context* context, double number);
// A date or time (kDate, kTime) by its double and its calendar number
// (SdbSessionBatchCalendar): a date's ordinal, 0 for a day no calendar
// shows; a time's second of the day, -1 for one no clock shows.
void PutCalendar(sqlite3_context* context, StoredKind kind, double value, int32_t calendar);

}  // namespace sdb::sqlite
