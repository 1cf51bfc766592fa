// --format table (the default): one line per record, a column per field as
// wide as its display width (at most 40 characters), a long text cut with
// its last character shown as '~', numbers to the right.

#include <algorithm>

#include "record_format.h"
#include "sdb/file_format.h"

namespace sdbdump {

namespace {

constexpr size_t kMaxColumnWidth = 40;  // a column never grows wider from its display width
constexpr size_t kPositionWidth = 10;   // a 32-bit position

class TableFormat : public RecordFormat {
  public:
    TableFormat(const SdbSession* session, const FormatOptions& options, Output* out)
        : RecordFormat(session, options, out) {
        for (const Column& c : columns_) {
            // The display width, bounded; never narrower than the name or
            // than a whole date, time or hex value.
            const int32_t display = c.field->displayWidth;
            size_t width = display < 1 ? 1 : std::min<size_t>(static_cast<size_t>(display), kMaxColumnWidth);
            width = std::max(width, std::min(DisplayLength(c.text, rawText()), kMaxColumnWidth));
            if (c.field->type == sdb::format::kDateType) width = std::max<size_t>(width, 10);
            if (c.field->type == sdb::format::kTimeType) width = std::max<size_t>(width, 8);
            if (options_.raw && !sdb::format::IsTextType(c.field->type)) width = std::max<size_t>(width, 16);
            widths_.push_back(width);
        }
    }

    void Header() override {
        if (!options_.header) return;
        if (columns_.empty() && !options_.positions) return;  // no column to name
        std::string line;
        std::string rule;
        if (options_.positions) {
            line += Padded(SDB_POSITION_COLUMN, kPositionWidth, true, false) + "  ";
            rule += std::string(kPositionWidth, '-') + "  ";
        }
        for (size_t i = 0; i < columns_.size(); ++i) {
            const bool right = IsNumberField(*columns_[i].field) && !options_.raw;
            const bool raw = rawText();
            std::string name = Visible(columns_[i].text);
            if (DisplayLength(name, raw) > widths_[i]) name = Prefix(name, widths_[i] - 1, raw) + "~";
            line += Padded(name, widths_[i], right, raw) + "  ";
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
        if (options_.positions) line += Padded(std::to_string(record.position), kPositionWidth, true, false) + "  ";
        for (size_t i = 0; i < columns_.size(); ++i) {
            const SdbField& f = *columns_[i].field;
            const std::optional<std::string> value = Cell(columns_[i], record);
            std::string cell = value.value_or(options_.nullText);
            const bool text = sdb::format::IsTextType(f.type);
            if (text) {
                // A long text is cut, the cut marked with '~': the filter shows
                // every tilde of a text as a space, so no text ends in one.
                cell = Visible(cell);
                if (DisplayLength(cell, raw) > widths_[i]) cell = Prefix(cell, widths_[i] - 1, raw) + "~";
            }
            const bool right = IsNumberField(f) && !options_.raw && value.has_value();
            line += Padded(cell, widths_[i], right, text && raw) + "  ";
        }
        TrimRight(&line);
        out_->Line(line);
    }

  private:
    std::vector<size_t> widths_;  // of each column, in characters
};

}  // namespace

std::unique_ptr<RecordFormat> MakeTableFormat(const SdbSession* session, const FormatOptions& options, Output* out) {
    return std::make_unique<TableFormat>(session, options, out);
}

}  // namespace sdbdump
