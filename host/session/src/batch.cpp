// The batch read last, a column at a time, into the caller's buffers.

#include <cstring>

#include "calendar_numbers.h"
#include "session_impl.h"

namespace {

// The field of a column, or null when the session has no such column.
const SdbField* ColumnField(const SdbSession* s, uint32_t column) {
    // With valuesInTargets set, every column counts as absent, so the readers below return 0
    // before they index a record's values.
    if (s == nullptr || s->valuesInTargets || column >= s->valueFields.size()) return nullptr;
    return &s->fields[s->valueFields[column]];
}

// Checks no range: callers first pass the column through ColumnField and keep record below the
// batch's size.
const SdbValue& ValueOf(const SdbSession& s, size_t record, uint32_t column) {
    return s.batch[record].values[column];
}

uint32_t BatchSize(const SdbSession* s) {
    return s != nullptr ? static_cast<uint32_t>(s->batch.size()) : 0;
}

}  // namespace

extern "C" {

uint32_t SdbSessionBatchSize(const SdbSession* s) {
    return BatchSize(s);
}

uint32_t SdbSessionBatchPositions(const SdbSession* s, uint32_t* out, uint32_t outCount) {
    const uint32_t count = BatchSize(s);
    // All positions are written or none; the count comes back either way, so a call with a null
    // out asks for the size needed.
    if (out != nullptr && outCount >= count) {
        for (uint32_t r = 0; r < count; ++r) out[r] = s->batch[r].position;
    }
    return count;
}

uint32_t SdbSessionBatchMissing(const SdbSession* s, uint32_t column, uint32_t* out, uint32_t outCount) {
    if (ColumnField(s, column) == nullptr) return 0;
    // Counted before anything is written, so a buffer that is too small stays untouched. In a
    // batch of four where records 1 and 3 have no bytes, the result is 2 and out gets 1, 3.
    uint32_t missing = 0;
    for (size_t r = 0; r < s->batch.size(); ++r) missing += ValueOf(*s, r, column).bytes == nullptr ? 1 : 0;
    if (out != nullptr && outCount >= missing) {
        uint32_t n = 0;
        for (size_t r = 0; r < s->batch.size(); ++r) {
            if (ValueOf(*s, r, column).bytes == nullptr) out[n++] = static_cast<uint32_t>(r);
        }
    }
    return missing;
}

// Joins the column's texts in record order, each closed by a zero byte. A missing value gives just
// that zero byte, as an empty text does; SdbSessionBatchMissing tells them apart. A result above
// outSize means that nothing was written.
size_t SdbSessionBatchTexts(const SdbSession* s, uint32_t column, char* out, size_t outSize) {
    const SdbField* field = ColumnField(s, column);
    if (field == nullptr || !sdb::format::IsTextType(field->type)) return 0;
    sdb::host::FinishEncoding(*s);
    // A bound from the most a byte decodes to; the exact size is counted
    // only when the bound does not fit.
    size_t bound = 0;
    // Lengths 2 and 0 give a bound of 2 * kMostBytesPerByte + 2, the 2 being the closing zero
    // bytes.
    for (size_t r = 0; r < s->batch.size(); ++r) {
        bound += sdb::host::TextDecoder::kMostBytesPerByte * ValueOf(*s, r, column).length + 1;
    }
    if (out == nullptr || bound > outSize) {
        size_t exact = 0;
        for (size_t r = 0; r < s->batch.size(); ++r) {
            const SdbValue& v = ValueOf(*s, r, column);
            if (v.bytes != nullptr) exact += s->decoder.DecodedLength(v.bytes, v.length);
            ++exact;
        }
        // A buffer below the bound is still filled when the exact size fits, at the cost of a
        // second pass over the values.
        if (out == nullptr || exact > outSize) return exact;
    }
    char* cursor = out;
    for (size_t r = 0; r < s->batch.size(); ++r) {
        const SdbValue& v = ValueOf(*s, r, column);
        if (v.bytes != nullptr) cursor = s->decoder.Write(v.bytes, v.length, cursor);
        *cursor++ = '\0';
    }
    return static_cast<size_t>(cursor - out);
}

uint32_t SdbSessionBatchDoubles(const SdbSession* s, uint32_t column, double* out, uint32_t outCount) {
    const SdbField* field = ColumnField(s, column);
    if (field == nullptr || !sdb::format::IsEightByteType(field->type)) return 0;
    const uint32_t count = BatchSize(s);
    if (out != nullptr && outCount >= count) {
        for (uint32_t r = 0; r < count; ++r) {
            const SdbValue& v = ValueOf(*s, r, column);
            // A missing value reads as 0.0, the same as a stored zero, so callers need
            // SdbSessionBatchMissing to tell which it is.
            out[r] = v.bytes != nullptr ? SdbValueDouble(v.bytes) : 0.0;
        }
    }
    return count;
}

uint32_t SdbSessionBatchCalendar(const SdbSession* s, uint32_t column, int32_t* out, uint32_t outCount) {
    const SdbField* field = ColumnField(s, column);
    if (field == nullptr || !sdb::format::HasCalendarValues(field->type)) return 0;
    // Picks the number for a missing value too: 0 for a date, -1 for a time.
    const bool date = sdb::format::ValueMeaningOf(field->type) == sdb::format::ValueMeaning::kDate;
    const uint32_t count = BatchSize(s);
    if (out == nullptr || outCount < count) return count;
    for (uint32_t r = 0; r < count; ++r)
        out[r] = sdb::host::CalendarNumber(ValueOf(*s, r, column).bytes, date, s->dateBase);
    return count;
}

}  // extern "C"
