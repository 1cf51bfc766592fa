// --format table (the default): one line per record, a column per field as
// wide as its display width (at most 40 characters), a long text cut with
// its last character shown as '~', numbers to the right.

#include <algorithm>

#include "calendar_text.h"
#include "formats.h"
#include "record_format.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"
#include "text_width.h"

namespace sdb::tools::dump {

namespace {

constexpr size_t kMaxColumnWidth = 40;  // a column never grows wider from its display width
constexpr size_t kPositionWidth = 10;   // a 32-bit position

class TableFormat : public RecordFormat {
  public:
    TableFormat(const SdbSession* session, const FormatOptions& options, std::vector<Column> columns, Output* out)
        : RecordFormat(session, options, std::move(columns), out) {
        for (const Column& c : columns_) widths_.push_back(Width(c));
    }

    void Header() override {
        if (!options_.header || columns_.empty()) return;
        const bool raw = rawText();
        std::string line;
        std::string rule;
        for (size_t i = 0; i < columns_.size(); ++i) {
            const bool right = IsNumberColumn(columns_[i]) && !options_.cells.raw;
            std::string name = Visible(columns_[i].text);
            if (DisplayLength(name, raw) > widths_[i]) name = Prefix(name, widths_[i] - 1, raw) + "~";
            line += Padded(name, widths_[i], right || columns_[i].field == nullptr, raw) + "  ";
            rule += std::string(widths_[i], '-') + "  ";
        }
        TrimRight(&line);
        TrimRight(&rule);
        out_->Line(line);
        out_->Line(rule);
    }

    void Record(const SdbRecord& record) override {
        const bool raw = rawText();
        std::string line;
        for (size_t i = 0; i < columns_.size(); ++i) {
            const Column& c = columns_[i];
            const std::optional<std::string> value = Cell(c, record);
            std::string cell = value.value_or(options_.nullText);
            const bool text = c.field != nullptr && sdb::format::IsTextType(c.field->type);
            if (text) {
                // A long text is cut, the cut marked with '~': the filter shows
                // every tilde of a text as a space, so no text ends in one.
                cell = Visible(cell);
                if (DisplayLength(cell, raw) > widths_[i]) cell = Prefix(cell, widths_[i] - 1, raw) + "~";
            }
            const bool right = c.field == nullptr || (IsNumberColumn(c) && !options_.cells.raw && value.has_value());
            line += Padded(cell, widths_[i], right, text && raw) + "  ";
        }
        TrimRight(&line);
        out_->Line(line);
    }

  private:
    // The display width, bounded; never narrower than the name or than a
    // whole date, time or hex value.
    size_t Width(const Column& c) const {
        if (c.field == nullptr) return kPositionWidth;
        const int32_t display = c.field->displayWidth;
        size_t width = display < 1 ? 1 : std::min<size_t>(static_cast<size_t>(display), kMaxColumnWidth);
        width = std::max(width, std::min(DisplayLength(c.text, rawText()), kMaxColumnWidth));
        const CellOptions& o = options_.cells;
        // A whole date or time as the host library shows it: the type's
        // smallest display width.
        const sdb::format::FieldType* type = sdb::format::FindFieldType(c.field->type);
        if (type != nullptr && type->valueMeaning == sdb::format::ValueMeaning::kDate) {
            width =
                std::max<size_t>(width, o.dateFormat.empty() ? type->smallestDisplayWidth
                                                             : LongestCalendarText(o.dateFormat, CalendarKind::kDate));
        }
        if (type != nullptr && type->valueMeaning == sdb::format::ValueMeaning::kTime) {
            width =
                std::max<size_t>(width, o.timeFormat.empty() ? type->smallestDisplayWidth
                                                             : LongestCalendarText(o.timeFormat, CalendarKind::kTime));
        }
        if (o.raw && !sdb::format::IsTextType(c.field->type)) {
            width = std::max<size_t>(width, 2 * sdb::format::kEightByteValueSize);  // the bytes in hex
        }
        return width;
    }

    std::vector<size_t> widths_;  // of each column, in characters
};

}  // namespace

extern constinit const FormatRow kTableFormat =
    RecordFormatRow<TableFormat>("table", "table (default)", "--date-format --time-format");

}  // namespace sdb::tools::dump
