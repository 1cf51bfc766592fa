// --format csv: RFC 4180, a header row of the column names (the positions
// column first with --positions), a row per record.

#include "record_format.h"

namespace sdbdump {

namespace {

class CsvFormat : public RecordFormat {
  public:
    using RecordFormat::RecordFormat;

    void Header() override {
        if (!options_.header) return;
        if (columns_.empty() && !options_.positions) return;  // no column to name
        std::vector<std::string> cells;
        if (options_.positions) cells.push_back(CsvQuoted(SDB_POSITION_COLUMN, options_.delimiter, false));
        for (const Column& c : columns_) cells.push_back(CsvQuoted(c.text, options_.delimiter, false));
        out_->Line(Joined(cells));
    }

    void Record(const SdbRecord& record) override {
        std::vector<std::string> cells;
        if (options_.positions) cells.push_back(std::to_string(record.position));
        for (const Column& c : columns_) {
            const std::optional<std::string> value = Cell(c, record);
            if (!value) {
                cells.push_back(CsvQuoted(options_.nullText, options_.delimiter, false));
            } else {
                // An empty text is quoted when missing values are empty, so the two differ.
                cells.push_back(CsvQuoted(*value, options_.delimiter, value->empty() && options_.nullText.empty()));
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

std::unique_ptr<RecordFormat> MakeCsvFormat(const SdbSession* session, const FormatOptions& options, Output* out) {
    return std::make_unique<CsvFormat>(session, options, out);
}

}  // namespace sdbdump
