/*
 * Turns a record's value into the text of a cell and works out how wide a column has to be. Text
 * builds the cell in the writer's own buffers; a caller with an output buffer asks DirectRoom
 * first and, for a result above 0, has WriteDirect format the value in place. HoldsEightByteTexts
 * tells DirectRoom which dates and times need a calendar format, so its rule has to match the one
 * in Text.
 */
#include "cell_text.h"

#include <algorithm>
#include <charconv>

#include "calendar_text.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"
#include "text_width.h"

namespace sdb::tools::dump {

std::optional<std::string_view> CellWriter::Text(const Column& column, const SdbRecord& record) {
    if (column.field == nullptr) {
        const std::to_chars_result r = std::to_chars(buffer_.data(), buffer_.data() + buffer_.size(), record.position);
        return std::string_view(buffer_.data(), static_cast<size_t>(r.ptr - buffer_.data()));
    }
    const SdbField& field = *column.field;
    const SdbValue& value = record.values[field.valueIndex];
    const int32_t flags = options_.raw ? SDB_FORMAT_RAW : 0;
    const int64_t n = SdbSessionFormatValue(session_, &field, &value, flags, buffer_.data(), buffer_.size());
    if (n < 0) return std::nullopt;
    std::string_view out(buffer_.data(), static_cast<size_t>(n));
    // The length leaves out the zero byte, so a text of exactly buffer_.size() bytes does not fit
    // either. The first call has told the length, and the second writes the text in full.
    if (static_cast<size_t>(n) >= buffer_.size()) {
        longer_.assign(static_cast<size_t>(n) + 1, '\0');
        SdbSessionFormatValue(session_, &field, &value, flags, longer_.data(), longer_.size());
        out = std::string_view(longer_.data(), static_cast<size_t>(n));
    }
    // A date or a time the calendar shows (hex otherwise) in the format asked for.
    if (!options_.raw && out.size() != 2 * sdb::format::kEightByteValueSize) {
        const sdb::format::ValueMeaning meaning = sdb::format::ValueMeaningOf(field.type);
        if (meaning == sdb::format::ValueMeaning::kDate && !options_.dateFormat.empty()) {
            calendar_ = FormatCalendar(std::string(out), options_.dateFormat, CalendarKind::kDate);
            return calendar_;
        }
        if (meaning == sdb::format::ValueMeaning::kTime && !options_.timeFormat.empty()) {
            calendar_ = FormatCalendar(std::string(out), options_.timeFormat, CalendarKind::kTime);
            return calendar_;
        }
    }
    return out;
}

size_t CellWriter::DirectRoom(const Column& column, const SdbRecord& record) const {
    // Room for any 8-byte value's text, which SdbSessionFormatValue then
    // writes at once.
    constexpr size_t kEightByteRoom = 40;
    if (column.field == nullptr) return 0;
    const SdbValue& value = record.values[column.field->valueIndex];
    if (value.bytes == nullptr) return 0;
    if (sdb::format::IsTextType(column.field->type)) {
        // The added byte is for the closing zero. It also keeps an empty text's room above 0,
        // which would otherwise send the cell to Text.
        return (size_t{value.length} + 1) * SDB_MOST_UTF8_BYTES_PER_BYTE;  // decoded at once
    }
    return HoldsEightByteTexts(column, options_) ? kEightByteRoom : 0;
}

// Call this only after DirectRoom gave more than 0 for the same cell: the field is used without a
// null check, and a negative result comes back as length 0, just like an empty text.
size_t CellWriter::WriteDirect(const Column& column, const SdbRecord& record, char* room, size_t roomSize) const {
    const SdbField& field = *column.field;
    const int32_t flags = options_.raw ? SDB_FORMAT_RAW : 0;
    const int64_t n = SdbSessionFormatValue(session_, &field, &record.values[field.valueIndex], flags, room, roomSize);
    return n < 0 ? 0 : static_cast<size_t>(n);
}

bool HoldsEightByteTexts(const Column& column, const CellOptions& options) {
    if (column.field == nullptr) return true;
    switch (sdb::format::ValueMeaningOf(column.field->type)) {
        case sdb::format::ValueMeaning::kText:
            return false;
        case sdb::format::ValueMeaning::kDate:
            // Raw counts first because Text then skips the calendar formats, whatever dateFormat
            // holds.
            return options.raw || options.dateFormat.empty();
        case sdb::format::ValueMeaning::kTime:
            return options.raw || options.timeFormat.empty();
        default:
            return true;
    }
}

std::optional<std::string> CellText(const SdbSession* session, const Column& column, const SdbRecord& record,
                                    const CellOptions& options) {
    CellWriter writer(session, options);
    const std::optional<std::string_view> text = writer.Text(column, record);
    if (!text) return std::nullopt;
    // A copy, because the view points into the writer, which ends with this function.
    return std::string(*text);
}

namespace {

constexpr size_t kMaxColumnWidth = 40;  // a column never grows wider from its display width
// The largest, 4294967295, has ten digits.
constexpr size_t kPositionWidth = 10;   // a 32-bit position

}  // namespace

size_t ColumnWidth(const Column& c, const CellOptions& o, bool rawText) {
    if (c.field == nullptr) return kPositionWidth;
    const int32_t display = c.field->displayWidth;
    // The sign is tested before the cast: -1 as a size_t would be huge and come out as 40 instead
    // of 1. A display width of 60 gives 40.
    size_t width = display < 1 ? 1 : std::min<size_t>(static_cast<size_t>(display), kMaxColumnWidth);
    width = std::max(width, std::min(DisplayLength(c.text, rawText), kMaxColumnWidth));
    // A whole date or time as the host library shows it: the type's
    // smallest display width.
    const sdb::format::FieldType* type = sdb::format::FindFieldType(c.field->type);
    // The limit of 40 no longer applies from here on, so a longer calendar format still gets its
    // full width. A type that is not found adds nothing.
    if (type != nullptr && type->valueMeaning == sdb::format::ValueMeaning::kDate) {
        width = std::max<size_t>(width, o.dateFormat.empty() ? type->smallestDisplayWidth
                                                             : LongestCalendarText(o.dateFormat, CalendarKind::kDate));
    }
    if (type != nullptr && type->valueMeaning == sdb::format::ValueMeaning::kTime) {
        width = std::max<size_t>(width, o.timeFormat.empty() ? type->smallestDisplayWidth
                                                             : LongestCalendarText(o.timeFormat, CalendarKind::kTime));
    }
    if (o.raw && !sdb::format::IsTextType(c.field->type)) {
        width = std::max<size_t>(width, 2 * sdb::format::kEightByteValueSize);  // the bytes in hex
    }
    return width;
}

}  // namespace sdb::tools::dump
