#include "cell_text.h"

#include <algorithm>

#include "calendar_text.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"
#include "text_width.h"

namespace sdb::tools::dump {

std::optional<std::string> CellText(const SdbSession* session, const Column& column, const SdbRecord& record,
                                    const CellOptions& options) {
    if (column.field == nullptr) return std::to_string(record.position);
    const SdbField& field = *column.field;
    const SdbValue& value = record.values[field.valueIndex];
    const int32_t flags = options.raw ? SDB_FORMAT_RAW : 0;
    // Formatted on the stack, and only the text itself copied into the cell.
    char buffer[SDB_FORMATTED_VALUE_SIZE];
    const int64_t n = SdbSessionFormatValue(session, &field, &value, flags, buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    std::string out;
    if (static_cast<size_t>(n) < sizeof buffer) {
        out.assign(buffer, static_cast<size_t>(n));
    } else {
        out.assign(static_cast<size_t>(n) + 1, '\0');
        SdbSessionFormatValue(session, &field, &value, flags, out.data(), out.size());
        out.resize(static_cast<size_t>(n));
    }
    // A date or a time the calendar shows (hex otherwise) in the format asked for.
    if (!options.raw && out.size() != 2 * sdb::format::kEightByteValueSize) {
        const sdb::format::ValueMeaning meaning = sdb::format::ValueMeaningOf(field.type);
        if (meaning == sdb::format::ValueMeaning::kDate && !options.dateFormat.empty()) {
            return FormatCalendar(out, options.dateFormat, CalendarKind::kDate);
        }
        if (meaning == sdb::format::ValueMeaning::kTime && !options.timeFormat.empty()) {
            return FormatCalendar(out, options.timeFormat, CalendarKind::kTime);
        }
    }
    return out;
}

namespace {

constexpr size_t kMaxColumnWidth = 40;  // a column never grows wider from its display width
constexpr size_t kPositionWidth = 10;   // a 32-bit position

}  // namespace

size_t ColumnWidth(const Column& c, const CellOptions& o, bool rawText) {
    if (c.field == nullptr) return kPositionWidth;
    const int32_t display = c.field->displayWidth;
    size_t width = display < 1 ? 1 : std::min<size_t>(static_cast<size_t>(display), kMaxColumnWidth);
    width = std::max(width, std::min(DisplayLength(c.text, rawText), kMaxColumnWidth));
    // A whole date or time as the host library shows it: the type's
    // smallest display width.
    const sdb::format::FieldType* type = sdb::format::FindFieldType(c.field->type);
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
