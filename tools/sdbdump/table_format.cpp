// --format table (the default): one line per record, a column per field as
// wide as its display width (at most 40 characters), a long text cut with
// its last character shown as '~', numbers to the right.

#include "formats.h"
#include "record_format.h"
#include "sdb/field_types.h"
#include "text_width.h"

namespace sdb::tools::dump {

namespace {

class TableFormat : public RecordFormat {
  public:
    TableFormat(const SdbSession* session, const FormatOptions& options, std::vector<Column> columns, Output* out)
        : RecordFormat(session, options, std::move(columns), out) {
        for (const Column& c : columns_) widths_.push_back(ColumnWidth(c, options_.cells, rawText()));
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
    std::vector<size_t> widths_;  // of each column, in characters
};

}  // namespace

extern constinit const FormatRow kTableFormat =
    RecordFormatRow<TableFormat>("table", "table (default)", "--date-format --time-format");

}  // namespace sdb::tools::dump
