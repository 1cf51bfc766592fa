// The exit statuses of every tool (sdbdump, sdbmake, sdbinfo): one table,
// which every --help shows and README repeats.
#pragma once

namespace sdb::tools {

enum ExitStatus : int {
    kExitOk = 0,
    kExitUsage = 1,         // an unknown option, a bad or missing value, an unknown encoding
    kExitInput = 2,         // an input cannot be opened or read
    kExitFilter = 3,        // the filter cannot be loaded, lacks an entry point, or would not start
    kExitOutput = 4,        // the output cannot be written, or may not be
    kExitDamaged = 5,       // the input is truncated or damaged
    kExitMemory = 6,        // out of memory
    kExitRefused = 7,       // the input is not what the tool takes
    kExitOutputExists = 8,  // the output is there already and --force is not given
};

// The table as --help shows it, a line per status, with its heading.
const char* ExitStatusTable();

}  // namespace sdb::tools
