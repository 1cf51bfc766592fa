// sdbdump --format sqlite: the records of each FILE as a table of an SQLite database.
//
// Compiled only where the build found SQLite (SDBDUMP_HAVE_SQLITE); the names
// below that need no SQLite (the table and column names) are there always.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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
    std::vector<std::string> inputs;  // every FILE, which OUT.db may not be
    std::string output;               // OUT.db
    std::string table;                // --table: the table of the one FILE
    std::string oneTable;             // --one-table: every FILE into this table, with a source column
    bool force = false;               // replace an OUT.db that is there, with all its tables
    bool append = false;              // add the tables to an OUT.db that is there, in place
    bool replaceTable = false;        // with append: a table of the same name is replaced
    bool keepPartial = false;         // a truncated input still gives a table of what was read
    bool raw = false;                 // 8-byte values as 8-byte BLOBs
    std::optional<uint32_t> limit;
};

// Where the export writes: OUT.db, never over a FILE.  With append an OUT.db
// that is there is written in place, so the publisher checks it as one it
// may replace.
inline sdb::tools::OutputTarget ExportTarget(const SqliteOptions& options) {
    return {options.output, options.force || options.append, options.inputs, "sdbdump"};
}

// The name of the column that names each record's FILE in --one-table.
inline constexpr const char* kSourceColumn = "source";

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

// The tables of several FILEs, one each, named after them: DefaultTableName,
// and a name an earlier FILE's table has (compared without regard to ASCII
// case, as SQLite compares them) gets _2, _3, ....  False, with the usage
// error, when a FILE's name makes none.
bool TableNamesOf(const std::vector<std::string>& inputs, std::vector<std::string>* names, std::string* why);

// An identifier for SQL text: in double quotes, each double quote doubled.
std::string QuotedIdentifier(const std::string& name);

enum class ExportResult {
    kDone,              // the table holds every record
    kTruncatedKept,     // the input is truncated; the table holds the records read (keepPartial)
    kTruncatedDropped,  // the input is truncated; no table made of it
    kReadError,         // the input could not be read; no table made of it
    kNoMemory,          // no table made of it
    kOutputError,       // OUT.db could not be written; the run ends
    kExists,            // OUT.db was made meanwhile and force is off; the run ends
    kInterrupted,       // a signal arrived; the run ends
};

struct ExportOutcome {
    ExportResult result = ExportResult::kDone;
    uint32_t records = 0;  // records written to the table
    int signal = 0;        // for kInterrupted
    std::string message;   // for kOutputError and kExists: what went wrong, beginning with OUT.db
};

#if SDBDUMP_HAVE_SQLITE
// SQLite loaded: the module beside sdbdump (or in the installed library
// folder) that holds it, once per process; every call below needs it.  False,
// with what went wrong in *why, when it cannot be loaded.
bool LoadSqlite(std::string* why);

// The most columns a table of the SQLite library in use takes: its column
// limit (SQLITE_LIMIT_COLUMN, 2000 unless SQLite was built otherwise), or
// the limit of an insert's parameters when that is lower.
size_t SqliteColumnLimit();

// One table of the export: its name, its columns (what ChooseColumns chose,
// the positions column an INTEGER) and, for --one-table, the FILE each of its
// records names in the first column (kSourceColumn).  create: the table is
// made (after a table of its name is dropped, with replace); otherwise the
// records go into the table made for an earlier FILE.
struct TableOfFile {
    std::string name;
    const std::vector<Column>* columns = nullptr;
    std::optional<std::string> source;
    bool create = true;
    bool replace = false;
};

// The database of a run.  A new OUT.db is written into a temporary file beside
// it and renamed into place by Finish once complete; on any failure, and on
// SIGINT, SIGTERM or SIGHUP, the temporary file is removed and OUT.db is left
// as it was.  With append an OUT.db that is there is written in place, with
// SQLite's own transactions (its journal, its locks), so that no other
// table of it changes and a failure leaves it as it was before the FILE.
// Each FILE is one transaction: a table is there whole or not at all.
class SqliteDatabase {
  public:
    explicit SqliteDatabase(const SqliteOptions& options);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Opens or makes OUT.db; a kOutputError or kInterrupted outcome when it cannot.
    ExportOutcome Open();
    // What OUT.db holds of that name (compared as SQLite compares names):
    // "table", "view", "index", "trigger", or empty for nothing.
    std::string TypeOfName(const std::string& name);
    // The records of the session as a table, in a transaction of their own.
    // progress is told the number of records read after every batch.  Nothing
    // is printed: the outcome says what happened.
    ExportOutcome AddTable(SdbSession* session, const TableOfFile& table,
                           const std::function<void(uint32_t)>& progress);
    // A new OUT.db put in place; OUT.db closed.
    ExportOutcome Finish();
    // OUT.db closed, a new one removed: what Finish would put in place is
    // given up (the tables already committed to an OUT.db written in place stay).
    void Abandon();
    // The signal that arrived while the database was open, or 0.
    int signal() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};
#endif

}  // namespace sdb::tools::dump
