// --format jsonl: one JSON object per record, keyed by the column names;
// numbers and positions as JSON numbers, every other value as a string, a
// missing one as null.  With the raw encoding every byte from 0x80 up is
// written \u00XX.

#include "formats.h"
#include "json_text.h"
#include "record_format.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"

namespace sdb::tools::dump {

namespace {

class JsonlFormat : public RecordFormat {
  public:
    JsonlFormat(const SdbSession* session, const FormatOptions& options, std::vector<Column> columns, Output* out)
        : RecordFormat(session, options, std::move(columns), out) {
        for (size_t i = 0; i < columns_.size(); ++i) {
            const Column& c = columns_[i];
            std::string key(i == 0 ? "{" : ",");
            key += JsonString(c.name, rawText() ? JsonHigh::kCodePoints : JsonHigh::kAsTheyAre);
            key += ':';
            keys_.push_back(std::move(key));
            kinds_.push_back(c.field == nullptr || (IsNumberColumn(c) && !options_.cells.raw) ? Kind::kNumber
                             : rawText() && sdb::format::IsTextType(c.field->type)            ? Kind::kBytes
                                                                                              : Kind::kText);
        }
    }

    void Header() override {}

    void Record(const SdbRecord& record) override {
        if (columns_.empty()) out_->Put('{');
        for (size_t i = 0; i < columns_.size(); ++i) {
            out_->Write(keys_[i]);
            if (kinds_[i] == Kind::kNumber && PutNumber(columns_[i], record)) continue;
            const std::optional<std::string_view> value = Cell(columns_[i], record);
            if (!value) {
                out_->Write("null");
            } else if (kinds_[i] == Kind::kNumber && *value != "nan" && *value != "inf" && *value != "-inf") {
                out_->Write(*value);
            } else {
                const JsonHigh high = kinds_[i] == Kind::kBytes ? JsonHigh::kBytes : JsonHigh::kAsTheyAre;
                out_->Commit(WriteJsonString(*value, high, out_->Room(JsonRoom(value->size()))));
            }
        }
        out_->Put('}');
        out_->EndLine();
    }

  private:
    // A number written straight into the output, where the cell writer can
    // and it is one JSON has (not a NaN or an infinity); false where Record
    // makes it.
    bool PutNumber(const Column& column, const SdbRecord& record) {
        const size_t room = cells().DirectRoom(column, record);
        if (room == 0) return false;
        char* at = out_->Room(room);
        const std::string_view text(at, cells().WriteDirect(column, record, at, room));
        if (text == "nan" || text == "inf" || text == "-inf") return false;
        out_->Commit(at + text.size());
        return true;
    }

    // How a column's values are written: a number as it is (but for a NaN
    // or an infinity, which JSON has no number for), a text as a string.
    enum class Kind { kNumber, kText, kBytes };

    std::vector<std::string> keys_;  // of each column, escaped, with what goes before it and the colon
    std::vector<Kind> kinds_;
};

}  // namespace

extern constinit const FormatRow kJsonlFormat =
    RecordFormatRow<JsonlFormat>("jsonl", "jsonl (one JSON object per record)");

}  // namespace sdb::tools::dump
