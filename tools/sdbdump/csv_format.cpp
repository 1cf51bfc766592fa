// --format csv: RFC 4180, a header row of the column names, a row per
// record.  With --typed-header each header cell is name:type:width with the
// field's own type code and width, as sdbmake takes it.

#include "formats.h"
#include "record_format.h"

namespace sdb::tools::dump {

namespace {

// A CSV cell: quoted when it holds a quote, a line end or the delimiter, or
// when forceQuotes.
std::string CsvQuoted(const std::string& text, char delimiter, bool forceQuotes) {
    const bool quote = forceQuotes || text.find_first_of(std::string("\"\r\n") + delimiter) != std::string::npos;
    if (!quote) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Whether a value's cell would read as a missing value's: its text is the
// one --null shows for a missing value (an empty text by default, "NULL"
// with --null NULL).  Such a value is quoted, so the two differ.
bool ReadsAsMissing(const std::string& cell, const std::string& nullText) {
    return cell == nullText;
}

class CsvFormat : public RecordFormat {
  public:
    using RecordFormat::RecordFormat;

    void Header() override {
        if (!options_.header || columns_.empty()) return;
        std::vector<std::string> cells;
        for (const Column& c : columns_) {
            std::string cell = c.text;
            if (options_.typedHeader && c.field != nullptr) {
                cell += ':';
                cell += std::to_string(c.field->type);
                cell += ':';
                cell += std::to_string(c.field->width);
            }
            cells.push_back(CsvQuoted(cell, options_.delimiter, false));
        }
        out_->Line(Joined(cells));
    }

    void Record(const SdbRecord& record) override {
        std::vector<std::string> cells;
        for (const Column& c : columns_) {
            const std::optional<std::string> value = Cell(c, record);
            if (!value) {
                cells.push_back(CsvQuoted(options_.nullText, options_.delimiter, false));
            } else {
                cells.push_back(CsvQuoted(*value, options_.delimiter, ReadsAsMissing(*value, options_.nullText)));
            }
        }
        out_->Line(Joined(cells));
    }

  private:
    std::string Joined(const std::vector<std::string>& cells) const {
        std::string line;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) line += options_.delimiter;
            line += cells[i];
        }
        return line;
    }
};

}  // namespace

extern constinit const FormatRow kCsvFormat =
    RecordFormatRow<CsvFormat>("csv", "csv (RFC 4180 quoting)", "--typed-header --date-format --time-format");

}  // namespace sdb::tools::dump
