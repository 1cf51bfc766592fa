// --format csv: RFC 4180, a header row of the column names, a row per
// record.  With --typed-header each header cell is name:type:width with the
// field's own type code and width, as sdbmake takes it.

#include "formats.h"
#include "record_format.h"

namespace sdb::tools::dump {

namespace {

// A CSV cell: quoted when it holds a quote, a line end or the delimiter, or
// when forceQuotes.  The text is copied as it stands while its bytes are
// looked at, and written again quoted only when one of them needs it.
void PutCsvCell(std::string_view text, char delimiter, bool forceQuotes, Output* out) {
    char* room = out->Room(2 * text.size() + 2);
    bool quote = forceQuotes;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        room[i] = c;
        quote |= (c == '"') | (c == '\r') | (c == '\n') | (c == delimiter);
    }
    if (!quote) {
        out->Commit(room + text.size());
        return;
    }
    char* end = room;
    *end++ = '"';
    for (const char c : text) {
        if (c == '"') *end++ = '"';
        *end++ = c;
    }
    *end++ = '"';
    out->Commit(end);
}

class CsvFormat : public RecordFormat {
  public:
    using RecordFormat::RecordFormat;

    void Header() override {
        if (!options_.header || columns_.empty()) return;
        for (size_t i = 0; i < columns_.size(); ++i) {
            const Column& c = columns_[i];
            std::string cell = c.text;
            if (options_.typedHeader && c.field != nullptr) {
                cell += ':';
                cell += std::to_string(c.field->type);
                cell += ':';
                cell += std::to_string(c.field->width);
            }
            if (i > 0) out_->Put(options_.delimiter);
            PutCsvCell(cell, options_.delimiter, false, out_);
        }
        out_->EndLine();
    }

    void Record(const SdbRecord& record) override {
        for (size_t i = 0; i < columns_.size(); ++i) {
            if (i > 0) out_->Put(options_.delimiter);
            const std::optional<std::string_view> value = Cell(columns_[i], record);
            if (!value) {
                PutCsvCell(options_.nullText, options_.delimiter, false, out_);
            } else {
                // An empty text is quoted when missing values are empty, so the two differ.
                PutCsvCell(*value, options_.delimiter, value->empty() && options_.nullText.empty(), out_);
            }
        }
        out_->EndLine();
    }
};

}  // namespace

extern constinit const FormatRow kCsvFormat =
    RecordFormatRow<CsvFormat>("csv", "csv (RFC 4180 quoting)", "--typed-header --date-format --time-format");

}  // namespace sdb::tools::dump
