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
        for (const Column& c : columns_) {
            widths_.push_back(ColumnWidth(c, options_.cells, rawText()));
            texts_.push_back(c.field != nullptr && sdb::format::IsTextType(c.field->type));
            numbers_.push_back(IsNumberColumn(c) && !options_.cells.raw);
        }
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
        line_.clear();
        for (size_t i = 0; i < columns_.size(); ++i) {
            const Column& c = columns_[i];
            const std::optional<std::string_view> value = Cell(c, record);
            const std::string_view cell = value ? *value : std::string_view(options_.nullText);
            const bool text = texts_[i];
            const bool right = c.field == nullptr || (numbers_[i] && value.has_value());
            const size_t length = DisplayLength(cell, text && raw);
            const size_t pad = length < widths_[i] ? widths_[i] - length : 0;
            if (right) line_.append(pad, ' ');
            if (!text) {
                line_ += cell;
            } else if (length <= widths_[i]) {
                AppendVisible(cell, &line_);
            } else {
                // A long text is cut, the cut marked with '~': the filter shows
                // every tilde of a text as a space, so no text ends in one.
                AppendVisible(cell.substr(0, PrefixBytes(cell, widths_[i] - 1, raw)), &line_);
                line_ += '~';
            }
            if (!right) line_.append(pad, ' ');
            line_ += "  ";
        }
        TrimRight(&line_);
        out_->Line(line_);
    }

  private:
    std::vector<size_t> widths_;  // of each column, in characters
    std::vector<bool> texts_;     // whether a column holds texts, which are cut to its width
    std::vector<bool> numbers_;   // whether a column's values go to the right
    std::string line_;            // the record's line, made again for each
};

}  // namespace

extern constinit const FormatRow kTableFormat =
    RecordFormatRow<TableFormat>("table", "table (default)", "--date-format --time-format");

}  // namespace sdb::tools::dump
