// --format csv: RFC 4180, a header row of the column names, a row per
// record.  With --typed-header each header cell is name:type:width with the
// field's own type code and width, as sdbmake takes it.

#include <array>
#include <cstring>

#include "formats.h"
#include "record_format.h"

namespace sdb::tools::dump {

namespace {

// The bytes that make a CSV cell quoted: a quote, a line end, the delimiter.
class QuotedBytes {
  public:
    explicit QuotedBytes(char delimiter) {
        for (const char c : {'"', '\r', '\n', delimiter}) quoted_[static_cast<unsigned char>(c)] = true;
    }
    bool operator()(char c) const { return quoted_[static_cast<unsigned char>(c)]; }

  private:
    std::array<bool, 256> quoted_{};
};

// A CSV cell: quoted when it holds a byte that needs it, or when
// forceQuotes.  The text is copied as it stands and its bytes looked at with
// one table load each; it is written again, quoted, only when one needs it.
void PutCsvCell(std::string_view text, const QuotedBytes& quoted, bool forceQuotes, Output* out) {
    char* room = out->Room(2 * text.size() + 2);
    std::memcpy(room, text.data(), text.size());
    bool quote = forceQuotes;
    for (const char c : text) quote |= quoted(c);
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

// Whether a value's cell would read as a missing value's: its text is the
// one --null shows for a missing value (an empty text by default, "NULL"
// with --null NULL).  Such a value is quoted, so the two differ.
bool ReadsAsMissing(std::string_view cell, std::string_view nullText) {
    return cell == nullText;
}

class CsvFormat : public RecordFormat {
  public:
    CsvFormat(const SdbSession* session, const FormatOptions& options, std::vector<Column> columns, Output* out)
        : RecordFormat(session, options, std::move(columns), out), quoted_(options.delimiter) {
        // A number, date, time or position has no byte that needs quotes,
        // unless the delimiter is one of its own.
        const bool delimiterInNumbers = kEightByteTextBytes.find(options.delimiter) != std::string_view::npos;
        for (const Column& c : columns_) plain_.push_back(!delimiterInNumbers && HoldsEightByteTexts(c, options.cells));
    }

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
            PutCsvCell(cell, quoted_, false, out_);
        }
        out_->EndLine();
    }

    void Record(const SdbRecord& record) override {
        for (size_t i = 0; i < columns_.size(); ++i) {
            if (i > 0) out_->Put(options_.delimiter);
            if (PutDirect(i, record)) continue;
            const std::optional<std::string_view> value = Cell(columns_[i], record);
            if (value && plain_[i] && !ReadsAsMissing(*value, options_.nullText)) {
                out_->Write(*value);
            } else if (!value) {
                PutCsvCell(options_.nullText, quoted_, false, out_);
            } else {
                PutCsvCell(*value, quoted_, ReadsAsMissing(*value, options_.nullText), out_);
            }
        }
        out_->EndLine();
    }

  private:
    // The cell of column i written straight into the output where the cell
    // writer can, and it needs no quotes (or is quoted from a copy); false
    // where Record makes it.
    bool PutDirect(size_t i, const SdbRecord& record) {
        const size_t room = cells().DirectRoom(columns_[i], record);
        if (room == 0) return false;
        char* at = out_->Room(room);
        const std::string_view text(at, cells().WriteDirect(columns_[i], record, at, room));
        bool quote = ReadsAsMissing(text, options_.nullText);
        if (!plain_[i]) {
            for (const char c : text) quote |= quoted_(c);
        }
        if (!quote) {
            out_->Commit(at + text.size());
            return true;
        }
        quotedCopy_.assign(text);
        PutCsvCell(quotedCopy_, quoted_, ReadsAsMissing(quotedCopy_, options_.nullText), out_);
        return true;
    }

    QuotedBytes quoted_;
    std::string quotedCopy_;   // a cell written again quoted
    std::vector<bool> plain_;  // of each column: whether its values are never quoted
};

}  // namespace

extern constinit const FormatRow kCsvFormat =
    RecordFormatRow<CsvFormat>("csv", "csv (RFC 4180 quoting)", "--typed-header --date-format --time-format");

}  // namespace sdb::tools::dump
