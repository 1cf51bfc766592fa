#include "record_format.h"

namespace sdb::tools::dump {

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

RecordFormat::RecordFormat(const SdbSession* session, const FormatOptions& options, std::vector<Column> columns,
                           Output* out)
    : session_(session), options_(options), columns_(std::move(columns)), out_(out) {}

std::unique_ptr<RecordFormat> MakeRecordFormat(const SdbSession* session, const FormatOptions& options,
                                               std::vector<Column> columns, Output* out) {
    switch (options.format) {
        case Format::kTable:
            return MakeTableFormat(session, options, std::move(columns), out);
        case Format::kCsv:
            return MakeCsvFormat(session, options, std::move(columns), out);
        case Format::kJsonl:
            return MakeJsonlFormat(session, options, std::move(columns), out);
    }
    return nullptr;
}

}  // namespace sdb::tools::dump
