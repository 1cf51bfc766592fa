// sdbdump's command line, read by the rows of its options and formats
// (option_rows.h, formats.h): what a run is asked to do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "formats.h"
#include "record_format.h"
#include "sdb/host/session.h"
#include "sqlite_export.h"

namespace sdb::tools::dump {

struct Options {
    std::vector<std::string> files;  // one, or with --check any number
    std::string filterPath;
    bool schema = false;
    bool trace = false;
    bool check = false;
    const FormatRow* formatRow = &DefaultFormat();  // --format
    FormatOptions format;
    bool positions = false;
    std::vector<std::string> columns;          // --columns: the names chosen, in order
    SdbEncoding encoding = SDB_ENCODING_AUTO;  // --encoding; auto: found from the file
    std::optional<uint32_t> limit;
    std::optional<uint32_t> at;
    int64_t bufferKb = -1;
    SqliteOptions sqliteOptions;
    bool encodingGiven = false;  // --encoding named one
    std::string reportPath;      // --report: empty for none
    bool salvage = false;        // --salvage
};

extern const sdb::tools::Tool kTool;

// Nothing: run with *options.  A status: the run ends with it (after --help,
// --version, or a usage error told on stderr).
std::optional<int> ParseArguments(const std::vector<std::string>& args, Options* options);

}  // namespace sdb::tools::dump
