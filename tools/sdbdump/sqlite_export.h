// sdbdump --format sqlite: the records as one table of an SQLite database.
//
// Compiled only where the build found SQLite (SDBDUMP_HAVE_SQLITE); the names
// below that need no SQLite (the table and column names) are there always.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "columns.h"
#include "output_file.h"
#include "sdb/host/session.h"

namespace sdb::tools::dump {

#if SDBDUMP_HAVE_SQLITE
inline constexpr bool kHaveSqlite = true;
#else
inline constexpr bool kHaveSqlite = false;
#endif

struct SqliteOptions {
    std::string input;         // FILE, which OUT.db may not be
    std::string output;        // OUT.db
    std::string table;         // the table's name (the caller fills in the default)
    bool force = false;        // replace an OUT.db that exists
    bool keepPartial = false;  // a truncated input still gives a database of what was read
    bool raw = false;          // 8-byte values as 8-byte BLOBs
    std::optional<uint32_t> limit;
};

// Where the export writes: OUT.db, never over FILE.
inline sdb::tools::OutputTarget ExportTarget(const SqliteOptions& options) {
    return {options.output, options.force, {options.input}, "sdbdump"};
}

// The table named after the input: its file name without the last extension
// ("people.sdb" -> "people", ".sdb" -> ".sdb", as a file name that is all
// extension has none).
std::string DefaultTableName(const std::string& inputPath);

// Whether SQLite takes the name for a table of ours: not empty, no zero byte,
// and not beginning with "sqlite_" in any case (SQLite keeps those names for
// itself).  False with the reason.
bool UsableTableName(const std::string& name, std::string* why);

// The table's name: the one chosen (--table), else FILE's (DefaultTableName).
// False, with the usage error in *why, when FILE's name makes none.
bool ChooseTableName(const std::string& chosen, const std::string& inputPath, std::string* name, std::string* why);

// An identifier for SQL text: in double quotes, each double quote doubled.
std::string QuotedIdentifier(const std::string& name);

enum class ExportResult {
    kDone,              // OUT.db holds every record
    kTruncatedKept,     // the input is truncated; OUT.db holds the records read (keepPartial)
    kTruncatedDropped,  // the input is truncated; nothing written
    kReadError,         // the input could not be read; nothing written
    kNoMemory,          // nothing written
    kOutputError,       // OUT.db could not be written; nothing written
    kExists,            // OUT.db was made meanwhile and force is off; nothing written
    kInterrupted,       // a signal arrived; nothing written
};

struct ExportOutcome {
    ExportResult result = ExportResult::kDone;
    uint32_t records = 0;  // records written to the table
    int signal = 0;        // for kInterrupted
    std::string message;   // for kOutputError and kExists: what went wrong, beginning with OUT.db
};

#if SDBDUMP_HAVE_SQLITE
// The most columns a table of the SQLite library in use takes: its column
// limit (SQLITE_LIMIT_COLUMN, 2000 unless SQLite was built otherwise), or
// the limit of an insert's parameters when that is lower.
size_t SqliteColumnLimit();

// Writes the table into a temporary file beside OUT.db and renames it into
// place once it is complete; on any failure, and on SIGINT, SIGTERM or SIGHUP
// while it runs, the temporary file is removed and OUT.db is left as it was.
// progress is told the number of records read after every batch.  Nothing
// is printed: the outcome says what happened.
// columns: what ChooseColumns chose (the positions column an INTEGER).
ExportOutcome ExportSqlite(SdbSession* session, const SqliteOptions& options, const std::vector<Column>& columns,
                           const std::function<void(uint32_t)>& progress);
#endif

}  // namespace sdb::tools::dump
