#include "cell_text.h"

#include "calendar_text.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"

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

}  // namespace sdb::tools::dump
