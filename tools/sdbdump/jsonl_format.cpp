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
        for (const Column& c : columns_)
            keys_.push_back(JsonString(c.name, rawText() ? JsonHigh::kCodePoints : JsonHigh::kAsTheyAre));
    }

    void Header() override {}

    void Record(const SdbRecord& record) override {
        std::string line = "{";
        for (size_t i = 0; i < columns_.size(); ++i) {
            const Column& c = columns_[i];
            const std::optional<std::string> value = Cell(c, record);
            line += (i == 0 ? "" : ",") + keys_[i] + ":";
            if (!value) {
                line += "null";
            } else if (c.field == nullptr || (IsNumberColumn(c) && !options_.cells.raw && *value != "nan" &&
                                              *value != "inf" && *value != "-inf")) {
                line += *value;
            } else if (rawText() && sdb::format::IsTextType(c.field->type)) {
                line += JsonString(*value, JsonHigh::kBytes);
            } else {
                line += JsonString(*value, JsonHigh::kAsTheyAre);
            }
        }
        out_->Line(line + "}");
    }

  private:
    std::vector<std::string> keys_;  // of each column, escaped
};

}  // namespace

extern constinit const FormatRow kJsonlFormat =
    RecordFormatRow<JsonlFormat>("jsonl", "jsonl (one JSON object per record)");

}  // namespace sdb::tools::dump
