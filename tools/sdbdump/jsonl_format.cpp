// --format jsonl: one JSON object per record, keyed by the column names;
// numbers as JSON numbers, every other value as a string, a missing one as
// null.  With the raw encoding every byte from 0x80 up is written \u00XX.

#include "record_format.h"
#include "sdb/file_format.h"

namespace sdbdump {

namespace {

class JsonlFormat : public RecordFormat {
  public:
    JsonlFormat(const SdbSession* session, const FormatOptions& options, Output* out)
        : RecordFormat(session, options, out) {
        for (const Column& c : columns_) keys_.push_back(rawText() ? JsonStringInAscii(c.name) : JsonString(c.name));
    }

    void Header() override {}

    void Record(const SdbRecord& record) override {
        std::string line = "{";
        bool first = true;
        if (options_.positions) {
            line += JsonString(SDB_POSITION_COLUMN) + ":" + std::to_string(record.position);
            first = false;
        }
        for (size_t i = 0; i < columns_.size(); ++i) {
            const SdbField& f = *columns_[i].field;
            const std::optional<std::string> value = Cell(columns_[i], record);
            line += (first ? "" : ",") + keys_[i] + ":";
            first = false;
            if (!value) {
                line += "null";
            } else if (IsNumberField(f) && !options_.raw && *value != "nan" && *value != "inf" && *value != "-inf") {
                line += *value;
            } else if (rawText() && sdb::format::IsTextType(f.type)) {
                line += JsonStringOfBytes(*value);
            } else {
                line += JsonString(*value);
            }
        }
        out_->Line(line + "}");
    }

  private:
    std::vector<std::string> keys_;  // of each column, unique, escaped
};

}  // namespace

std::unique_ptr<RecordFormat> MakeJsonlFormat(const SdbSession* session, const FormatOptions& options, Output* out) {
    return std::make_unique<JsonlFormat>(session, options, out);
}

}  // namespace sdbdump
