// SdbSessionReadColumns: a read whose values go straight into the caller's
// columns, and the sink that puts them there.

#include "column_reading.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "calendar_numbers.h"
#include "document.h"
#include "sdb/calendar.h"
#include "session_impl.h"

namespace sdb::host {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;
constexpr int64_t kNanosecondsPerDay = sdb::calendar::kSecondsPerDay * kNanosecondsPerSecond;

// Proleptic Gregorian ordinals: 1970-01-01, and the first and last days that
// 64-bit nanoseconds from it hold whole (the division rounds toward 1970).
constexpr int32_t kOrdinalOf1970 = static_cast<int32_t>(sdb::calendar::OrdinalOf(sdb::calendar::kJulianDayOf1970));
// 2^63 nanoseconds are about 106751.99 days, so both quotients come to 106751 days and the
// midnight of either end day fits into 64 bits.
constexpr int32_t kFirstWholeOrdinal = static_cast<int32_t>(kOrdinalOf1970 + INT64_MIN / kNanosecondsPerDay);
constexpr int32_t kLastWholeOrdinal = static_cast<int32_t>(kOrdinalOf1970 + INT64_MAX / kNanosecondsPerDay);
static_assert(kFirstWholeOrdinal == sdb::calendar::OrdinalOf(sdb::calendar::JulianDayOf(1677, 9, 22)) &&
                  kLastWholeOrdinal == sdb::calendar::OrdinalOf(sdb::calendar::JulianDayOf(2262, 4, 11)),
              "64-bit nanoseconds from 1970 hold the days 1677-09-22 to 2262-04-11");
// No real value collides with this mark: the earliest date accepted lies above INT64_MIN, and
// times are not negative.
constexpr int64_t kNoNanoseconds = INT64_MIN;

// A date's or time's nanoseconds (SDB_COLUMN_NANOSECONDS); false when there
// are none.
bool Nanoseconds(const uint8_t* bytes, bool date, int32_t julianBase, int64_t* out) {
    const int32_t n = CalendarNumber(bytes, date, julianBase);
    // The numbers PutInLine reads as none, 0 for a date and -1 for a time, fall outside these
    // ranges. The test also keeps the multiplication below from overflowing; on false, out is left
    // untouched.
    if (date ? n < kFirstWholeOrdinal || n > kLastWholeOrdinal : n < 0) return false;
    *out = date ? (n - kOrdinalOf1970) * kNanosecondsPerDay : n * kNanosecondsPerSecond;
    return true;
}

// Begin refuses a target whose kind does not suit the field's type. Since unknown kinds are
// refused too, the default branch of PutInLine is left to texts alone.
bool Fits(int32_t kind, uint8_t type) {
    switch (kind) {
        case SDB_COLUMN_DOUBLES:
            return sdb::format::IsEightByteType(type);
        case SDB_COLUMN_NANOSECONDS:
        case SDB_COLUMN_CALENDAR:
            return sdb::format::HasCalendarValues(type);
        case SDB_COLUMN_TEXTS:
            return sdb::format::IsTextType(type);
        default:
            return false;
    }
}

}  // namespace

// The first loop checks all targets and changes local variables only, so a refusal leaves the sink
// as it was. byValue turns the targets round, from value index to target: targets for columns 2
// and 0 of three value fields give {1, -1, 0}.
bool ColumnSink::Begin(const SdbSession& s, SdbColumnTarget* targets, uint32_t count, uint32_t capacity) {
    std::vector<int32_t> byValue(s.valueFields.size(), -1);
    size_t textColumns = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const SdbColumnTarget& t = targets[i];
        // The column counts value fields, not all fields. A second target for the same column is
        // refused, as byValue has room for one; the values array is required, while the missing
        // flags may be null.
        if (t.column >= byValue.size() || byValue[t.column] >= 0 || t.values == nullptr) return false;
        if (!Fits(t.kind, s.fields[s.valueFields[t.column]].type)) return false;
        byValue[t.column] = static_cast<int32_t>(i);
        if (t.kind == SDB_COLUMN_TEXTS) ++textColumns;
    }
    // Resized before any column takes a pointer into texts_, since growing the vector later would
    // move its elements and leave those pointers dangling.
    if (texts_.size() < textColumns) texts_.resize(textColumns);
    columns_.clear();
    size_t nextTexts = 0;
    for (uint32_t i = 0; i < count; ++i) {
        SdbColumnTarget& t = targets[i];
        const uint8_t type = s.fields[s.valueFields[t.column]].type;
        Column c{&t,       sdb::format::ValueMeaningOf(type) == sdb::format::ValueMeaning::kDate,
                 nullptr,  t.kind,
                 t.values, t.missing};
        if (t.kind == SDB_COLUMN_TEXTS) {
            c.texts = &texts_[nextTexts++];
            c.texts->Clear();
        }
        columns_.push_back(c);
    }
    values_.clear();
    for (size_t i = 0; i < byValue.size(); ++i) {
        const SdbField& field = s.fields[s.valueFields[i]];
        const uint32_t present = sdb::format::PackedValueBytes(field.type, field.width, true, 0);
        // Value fields without a target are entered too, because Value accounts for their bytes in
        // a sequential read. Whether a text's length adds to its packed size is found by comparing
        // the sizes for lengths 0 and 1.
        values_.push_back({byValue[i], sdb::format::IsTextType(field.type),
                           sdb::format::PackedValueBytes(field.type, field.width, true, 1) != present,
                           sdb::format::PackedValueBytes(field.type, field.width, false, 0), present});
    }
    byValue_ = std::move(byValue);
    // PutInLine takes the date base and the decoder through this pointer, so the session must
    // outlive the read.
    session_ = &s;
    countsReplacements_ = s.decoder.MakesReplacements();
    capacity_ = capacity;
    row_ = 0;
    valuesInRecord_ = 0;
    return true;
}

// Does not check row_ itself: Value and Take compare it with capacity_ first. A missing value
// still writes its row, as NaN, kNoNanoseconds or the calendar or text mark, so no row keeps old
// contents.
inline void ColumnSink::PutInLine(Column& c, const uint8_t* bytes, size_t length) {
    if (c.missingFlags != nullptr) c.missingFlags[row_] = bytes == nullptr ? 1 : 0;
    if (bytes == nullptr) ++c.missing;
    switch (c.kind) {
        case SDB_COLUMN_DOUBLES:
            static_cast<double*>(c.values)[row_] =
                bytes != nullptr ? SdbValueDouble(bytes) : std::numeric_limits<double>::quiet_NaN();
            break;
        case SDB_COLUMN_NANOSECONDS: {
            int64_t nanoseconds = kNoNanoseconds;
            // A missing value is already counted in missing; outOfRange counts values that are
            // there but have no representable number.
            if (!Nanoseconds(bytes, c.date, session_->dateBase, &nanoseconds) && bytes != nullptr) ++c.outOfRange;
            static_cast<int64_t*>(c.values)[row_] = nanoseconds;
            break;
        }
        case SDB_COLUMN_CALENDAR: {
            const int32_t number = CalendarNumber(bytes, c.date, session_->dateBase);
            if (number == (c.date ? 0 : -1) && bytes != nullptr) ++c.outOfRange;
            static_cast<int32_t*>(c.values)[row_] = number;
            break;
        }
        default:
            static_cast<int32_t*>(c.values)[row_] =
                bytes != nullptr ? static_cast<int32_t>(c.texts->Add(session_->decoder, bytes, length)) : -1;
            break;
    }
}

void ColumnSink::Value(SdbSession& s, const void* value) {
    const uint32_t index = valuesInRecord_++;
    if (index >= values_.size()) return;  // a value no field expects: only counted
    const ValueOf& v = values_[index];
    // A sequential read must go on even for a value without a target, as the damage watch needs
    // its size.
    if (!s.sequential && v.column < 0) return;
    const auto* bytes = static_cast<const uint8_t*>(value);
    size_t length = 0;
    if (bytes != nullptr) {
        // The limit bounds the scan when a text has no terminating zero.
        length = v.text ? strnlen(static_cast<const char*>(value), sdb::format::kTextLimit)
                        : sdb::format::kEightByteValueSize;
    }
    if (s.sequential) {
        s.damage.Took(bytes == nullptr ? v.missingBytes
                                       : v.presentBytes + (v.addsLength ? static_cast<uint32_t>(length) : 0));
    }
    if (v.column < 0) return;
    if (bytes != nullptr && v.text && countsReplacements_) s.replacements += s.decoder.Replacements(bytes, length);
    // Values of rows beyond the capacity are dropped here, since the caller's arrays end there.
    if (row_ < capacity_) PutInLine(columns_[static_cast<size_t>(v.column)], bytes, length);
}

// Take stands in the header, where PutInLine has no body, and so needs this ordinary function to
// call.
void ColumnSink::Put(Column& c, const uint8_t* bytes, size_t length) {
    PutInLine(c, bytes, length);
}

// Each Take moves valuesInRecord_ on by one, which ends the loop. The values filled in this way do
// not reach the damage watch.
void ColumnSink::EndRecord() {
    while (valuesInRecord_ < byValue_.size()) Take(nullptr, 0);
    valuesInRecord_ = 0;
    ++row_;
}

// Writes through the target pointers kept since Begin, so the caller's array must still be there.
// The text data stays the sink's own, and the next Begin that accepts its targets clears the sets
// it reuses.
void ColumnSink::Finish() {
    for (Column& c : columns_) {
        SdbColumnTarget& t = *c.target;
        t.missingCount = c.missing;
        t.outOfRange = c.outOfRange;
        t.textCount = c.texts != nullptr ? c.texts->count() : 0;
        t.texts = c.texts != nullptr ? c.texts->data() : nullptr;
        t.textsSize = c.texts != nullptr ? c.texts->size() : 0;
    }
}

}  // namespace sdb::host

extern "C" {

SdbResult SdbSessionReadColumns(SdbSession* s, uint32_t maxRecords, SdbColumnTarget* targets, uint32_t targetCount,
                                uint32_t* recordsRead) {
    // Set before any check, so a refused or failed read reports no records.
    if (recordsRead != nullptr) *recordsRead = 0;
    if (s == nullptr || recordsRead == nullptr || (targets == nullptr && targetCount > 0)) return SDB_OK;
    // A maximum of 0 reads one record, so the target arrays need room for at least one row.
    const uint32_t capacity = maxRecords == 0 ? 1 : maxRecords;
    try {
        // The sink decodes as it reads, and counts the U+FFFD itself.
        if (s->textsAside) s->search->TakeUp(*s);
        // Checked before the flag is set, so a refusal leaves the session in its ordinary reading
        // mode.
        if (!s->columnSink.Begin(*s, targets, targetCount, capacity)) return SDB_ERROR_ARGUMENT;
        s->readingColumns = true;
        const uint32_t read = sdb::host::ReadBatch(*s, capacity);
        s->readingColumns = false;
        s->valuesInTargets = true;
        s->columnSink.Finish();
        *recordsRead = read;
    } catch (...) {
        // Left set, the flag would send the values of a later ordinary read into these targets.
        // The failure is told through the status, while the result stays SDB_OK and the record
        // count 0.
        s->readingColumns = false;
        s->batch.clear();
        s->status = SDB_STATUS_NO_MEMORY;
    }
    return SDB_OK;
}

}  // extern "C"
