// sdbdump's formats, one row each: what --format takes, what --help says of
// it, what makes its output, and which options go with it.  Each row lives
// in the file of its format (table_format.cpp, csv_format.cpp,
// jsonl_format.cpp, sqlite_format.cpp, xlsx_format.cpp) and is listed in formats.cpp, in the
// order --help and the messages name them; the first is the default.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "columns.h"
#include "output.h"
#include "record_format.h"
#include "sdb/host/session.h"

namespace sdb::tools::dump {

struct Options;

using MakeRecordFormat = std::unique_ptr<RecordFormat> (*)(const SdbSession* session, const FormatOptions& options,
                                                           std::vector<Column> columns, Output* out);
// A run that writes a file of its own; its exit status.
using RunExport = int (*)(const Options& options);
// Once every option is taken: what the format makes of them, or the message
// of the usage error they make.
using CompleteOptions = std::optional<std::string> (*)(Options* options);

struct FormatRow {
    const char* name;     // as --format takes it
    const char* summary;  // its words in the help of --format: "csv (RFC 4180 quoting)"
    // The records on stdout through a RecordFormat, or, when writesFile, the
    // run that exports them into a file.
    bool writesFile = false;
    MakeRecordFormat make = nullptr;
    RunExport run = nullptr;
    // Not null when this build lacks the format: what it was built without.
    const char* builtWithout = nullptr;
    // The options, split by spaces, that go with the formats that name them
    // here only, and those that do not go with this one.
    const char* takes = nullptr;
    const char* refuses = nullptr;
    CompleteOptions complete = nullptr;
    // --schema shows the format's Header() alone (sql: the CREATE TABLE)
    // rather than the table of the fields.
    bool schemaIsHeader = false;
    // Not null for a format that takes several FILEs: its usage line after
    // "sdbdump " in --help.  The others take one FILE.
    const char* severalFilesUsage = nullptr;
    // A section of --help of its own, or nullptr: its heading, then the
    // options it takes whose help stands in it (OptionRow::kFormatSection),
    // then the note (its lines, each indented by two spaces).
    const char* sectionHeading = nullptr;
    const char* sectionNote = nullptr;
    // Each record's text is made from that record alone (nothing carries
    // over from one to the next): the records may be formatted on several
    // threads (format_ahead.h).
    bool recordsApart = false;

    bool available() const { return builtWithout == nullptr; }
};

// The maker of a record format's row.
template <class Format>
std::unique_ptr<RecordFormat> MakeFormat(const SdbSession* session, const FormatOptions& options,
                                         std::vector<Column> columns, Output* out) {
    return std::make_unique<Format>(session, options, std::move(columns), out);
}

// The row of a format whose records go to stdout through a Format, each
// made from that record alone, with the options that go with it alone (as
// `takes`).
template <class Format>
constexpr FormatRow RecordFormatRow(const char* name, const char* summary, const char* takes = nullptr) {
    return {.name = name, .summary = summary, .make = &MakeFormat<Format>, .takes = takes, .recordsApart = true};
}

// Every format, available in this build or not.
std::span<const FormatRow* const> Formats();
const FormatRow& DefaultFormat();
const FormatRow* FindFormat(std::string_view name);
// The names of the formats of this build, as the messages list them:
// "table, csv, jsonl, sqlite or xlsx".
const char* FormatChoices();

// Whether the list of option names split by spaces holds name.
bool NamesOption(const char* names, std::string_view name);

// "a", "a or b", "a, b or c"; with serialComma "a, b, c, or d".
std::string ChoiceList(const std::vector<std::string>& items, bool serialComma);

}  // namespace sdb::tools::dump
