#include "record_format.h"

namespace sdbdump {

namespace {

constexpr FormatName kFormatNames[] = {
    {"table", Format::kTable},
    {"csv", Format::kCsv},
    {"jsonl", Format::kJsonl},
};

}  // namespace

std::span<const FormatName> FormatNames() {
    return kFormatNames;
}

RecordFormat::RecordFormat(const SdbSession* session, const FormatOptions& options, Output* out)
    : session_(session), options_(options), out_(out), columns_(ValueColumns(session)) {}

std::optional<std::string> RecordFormat::Cell(const Column& column, const SdbRecord& record) const {
    return CellText(session_, *column.field, record.values[column.field->valueIndex], options_.raw);
}

std::unique_ptr<RecordFormat> MakeRecordFormat(const SdbSession* session, const FormatOptions& options, Output* out) {
    switch (options.format) {
        case Format::kTable:
            return MakeTableFormat(session, options, out);
        case Format::kCsv:
            return MakeCsvFormat(session, options, out);
        case Format::kJsonl:
            return MakeJsonlFormat(session, options, out);
    }
    return nullptr;
}

}  // namespace sdbdump
