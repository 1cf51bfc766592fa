#include "arguments.h"

#include "sdb/host/text.h"

#ifndef SDBDUMP_VERSION
#define SDBDUMP_VERSION "0"
#endif

namespace sdbdump {

namespace {

using sdb::tools::OptionSpec;
using sdb::tools::UsageError;

#if SDBDUMP_HAVE_SQLITE
#define SDBDUMP_FORMAT_HELP                                                       \
    "  --format F          table (default), csv (RFC 4180 quoting), jsonl (one\n" \
    "                      JSON object per record), or sqlite (below)\n"
#define SDBDUMP_SQLITE_HELP                                                           \
    "sqlite (--format sqlite --output OUT.db):\n"                                     \
    "  --output OUT.db     the database to make: one table, a column per field\n"     \
    "                      with values, named as the jsonl keys are; text TEXT,\n"    \
    "                      numbers REAL, dates and times ISO 8601 TEXT, with --raw\n" \
    "                      the 8 bytes as a BLOB, with --encoding raw the text\n"     \
    "                      bytes as a BLOB; a missing value is NULL. A value its\n"   \
    "                      column's type cannot hold (a NaN, a date or time no\n"     \
    "                      calendar shows) is its 8 bytes, a BLOB. --positions (a\n"  \
    "                      first column _position), --limit, --raw, --encoding\n"     \
    "                      apply\n"                                                   \
    "  --table NAME        the table's name (default: FILE's name without its\n"      \
    "                      extension); it and the column names are quoted, never\n"   \
    "                      pasted into SQL as they stand\n"                           \
    "  --force             replace an OUT.db that is there (else it is kept: exit\n"  \
    "                      8)\n"                                                      \
    "  --keep-partial      a truncated FILE still gives an OUT.db of the records\n"   \
    "                      read (exit 5); without it nothing is written (exit 5)\n"   \
    "  OUT.db is written as a temporary file beside it, in one transaction, and\n"    \
    "  renamed into place once complete: a failure at any point, SIGINT, SIGTERM\n"   \
    "  or SIGHUP leave no OUT.db (and one that was there as it was). On SIGINT,\n"    \
    "  SIGTERM or SIGHUP sdbdump ends by that signal once the temporary file is\n"    \
    "  removed.\n"                                                                    \
    "\n"
#else
#define SDBDUMP_FORMAT_HELP                                                         \
    "  --format F          table (default), csv (RFC 4180 quoting) or jsonl (one\n" \
    "                      JSON object per record); sqlite is not in this build,\n" \
    "                      which was made without SQLite\n"
#define SDBDUMP_SQLITE_HELP ""
#endif

const char kHelp[] =
    "usage: sdbdump [options] FILE\n"
    "\n"
    "Shows what the Smart DataBase filter reads from FILE: its field descriptions\n"
    "or its records. Data go to stdout, messages to stderr.\n"
    "\n"
    "what to show:\n"
    "  (default)           the records\n"
    "  --schema            the fields: name, type code and meaning, width, display\n"
    "                      width, every word of the field description, and the\n"
    "                      encoding used\n"
    "  --trace             instead: every call of an output routine the filter\n"
    "                      makes (id, name, arguments, the data pointed to) and\n"
    "                      every entry point called with its result, one line\n"
    "                      each; --at, --limit, --encoding and --buffer-kb apply\n"
    "\n"
    "records:\n" SDBDUMP_FORMAT_HELP
    "  --no-header         no header row (table, csv)\n"
    "  --delimiter C       the csv delimiter (default ','; 'tab' for a tab)\n"
    "  --null TEXT         what a missing value shows as in table and csv (default\n"
    "                      empty; csv then quotes an empty text as \"\"); jsonl: null\n"
    "  --positions         each record's position, from its record break, as an\n"
    "                      extra first column, _position\n"
    "  --limit N           at most N records (the filter is stopped through its\n"
    "                      record break)\n"
    "  --at POSITION       only the record that begins at POSITION (decimal or 0x\n"
    "                      hex), read directly; a position --positions lists (the\n"
    "                      positions are found by a read of their own, which\n"
    "                      --trace does not show)\n"
    "  --raw               8-byte values (numbers, dates, times) as their 8 bytes in\n"
    "                      hex, in file order\n"
    "\n" SDBDUMP_SQLITE_HELP
    "reading:\n"
    "  --encoding NAME     the file's code page: 437 (default), 850, 1252, latin1,\n"
    "                      or raw (the bytes as they are; jsonl then writes each\n"
    "                      byte from 0x80 up as \\u00XX)\n"
    "  --buffer-kb N       the filter's input buffer in KB (host option 111), 1 to\n"
    "                      4194303\n"
    "  --filter PATH       the filter library (default: the one beside sdbdump)\n"
    "\n"
    "  -h, --help          this text\n"
    "  --version           the version\n"
    "\n"
    "Fields whose type code is not 1 to 6 never have values: they show in --schema\n"
    "only. Every output names the columns alike: a field's name, made unique (a\n"
    "name an earlier field has, compared without regard to case, gets _2, _3, ...),\n"
    "field_N for a field without a name (N its field number, from 1). A table\n"
    "column is as wide as the field's display width, at most 40 characters; a\n"
    "longer text is cut, its last character shown as '~'. A date or time that no\n"
    "calendar shows is given in hex. A FILE that cannot be a database (shorter\n"
    "than a header, field definitions past its first block, a first block past\n"
    "its end) is refused before it is read (exit 7).\n";

const OptionSpec kOptions[] = {
    {"--schema", false},
    {"--trace", false},
    {"--raw", false},
    {"--positions", false},
    {"--no-header", false},
    {"--format", true, "table, csv, jsonl or sqlite"},
    {"--output", true, "the path of the database to make"},
    {"--table", true, "a name"},
    {"--force", false},
    {"--keep-partial", false},
    {"--delimiter", true, "a character"},
    {"--null", true, "a text"},
    {"--encoding", true, "437, 850, 1252, latin1 or raw"},
    {"--limit", true, "a number of records"},
    {"--at", true, "a position"},
    {"--buffer-kb", true, "a number of kilobytes"},
    {"--filter", true, "the path of the filter library"},
};

bool SqliteOnly(const std::string& name) {
    return name == "--output" || name == "--table" || name == "--force" || name == "--keep-partial";
}
bool NotWithSqlite(const std::string& name) {
    return name == "--schema" || name == "--trace" || name == "--no-header" || name == "--delimiter" ||
           name == "--null" || name == "--at";
}

// One option into *o; a usage error's status when its value will not do.
std::optional<int> Take(const sdb::tools::Option& option, Options* o) {
    const std::string& name = option.name;
    const std::string& v = option.value;
    unsigned long long n = 0;
    if (name == "--schema") {
        o->schema = true;
    } else if (name == "--trace") {
        o->trace = true;
    } else if (name == "--raw") {
        o->format.raw = true;
    } else if (name == "--positions") {
        o->format.positions = true;
    } else if (name == "--no-header") {
        o->format.header = false;
    } else if (name == "--format") {
        const char* known = kHaveSqlite ? "table, csv, jsonl or sqlite" : "table, csv or jsonl";
        o->sqlite = false;
        bool found = false;
        for (const FormatName& f : FormatNames()) {
            if (v == f.name) {
                o->format.format = f.format;
                found = true;
            }
        }
        if (v == "sqlite" && kHaveSqlite) {
            o->sqlite = true;
        } else if (v == "sqlite") {
            return UsageError(kTool, "this sdbdump was built without SQLite: --format sqlite is not in it");
        } else if (!found) {
            return UsageError(kTool, "unknown format '" + v + "': " + known);
        }
    } else if (name == "--output") {
        if (v.empty()) return UsageError(kTool, "--output needs the path of the database to make");
        o->sqliteOptions.output = v;
    } else if (name == "--table") {
        std::string why;
        if (!UsableTableName(v, &why)) return UsageError(kTool, "--table '" + v + "': " + why);
        o->sqliteOptions.table = v;
    } else if (name == "--force") {
        o->sqliteOptions.force = true;
    } else if (name == "--keep-partial") {
        o->sqliteOptions.keepPartial = true;
    } else if (name == "--delimiter") {
        std::string d = v;
        if (d == "tab" || d == "\\t") d.assign(1, '\t');
        if (d.size() != 1 || d[0] == '"' || d[0] == '\r' || d[0] == '\n')
            return UsageError(kTool, "the delimiter must be one character other than '\"' and a line end");
        o->format.delimiter = d[0];
    } else if (name == "--null") {
        o->format.nullText = v;
    } else if (name == "--encoding") {
        if (!SdbEncodingFromName(v.c_str(), &o->encoding))
            return UsageError(kTool, "unknown encoding '" + v + "': " + sdb::host::EncodingChoices());
    } else if (name == "--limit") {
        if (!sdb::tools::ParseUnsigned(v, UINT32_MAX, false, &n))
            return UsageError(kTool, "--limit needs a number of records");
        o->limit = static_cast<uint32_t>(n);
    } else if (name == "--at") {
        if (!sdb::tools::ParseUnsigned(v, UINT32_MAX, true, &n))
            return UsageError(kTool, "--at needs a position (decimal, or hex after 0x) below 2^32");
        o->at = static_cast<uint32_t>(n);
    } else if (name == "--buffer-kb") {
        if (!sdb::tools::ParseUnsigned(v, SDB_BUFFER_KB_MAX, false, &n) || n == 0)
            return UsageError(kTool,
                              "--buffer-kb needs a number of kilobytes from 1 to " + std::to_string(SDB_BUFFER_KB_MAX));
        o->bufferKb = static_cast<int64_t>(n);
    } else if (name == "--filter") {
        if (v.empty()) return UsageError(kTool, "--filter needs the path of the filter library");
        o->filterPath = v;
    }
    return std::nullopt;
}

}  // namespace

const sdb::tools::Tool kTool = {"sdbdump", SDBDUMP_VERSION, kHelp};

std::optional<int> ParseArguments(const std::vector<std::string>& args, Options* o) {
    sdb::tools::CommandLine line;
    if (const std::optional<int> ended = sdb::tools::ParseCommandLine(kTool, kOptions, args, &line)) return ended;
    // What goes only with --format sqlite, and what does not go with it.
    std::vector<std::string> sqliteOnly;
    std::vector<std::string> notSqlite;
    for (const sdb::tools::Option& option : line.options) {
        if (const std::optional<int> refused = Take(option, o)) return refused;
        if (SqliteOnly(option.name)) sqliteOnly.push_back(option.name);
        if (NotWithSqlite(option.name)) notSqlite.push_back(option.name);
    }
    if (line.operands.empty()) return UsageError(kTool, "no FILE given");
    if (line.operands.size() > 1) return UsageError(kTool, "one FILE at a time");
    if (o->at && o->limit) return UsageError(kTool, "--at reads one record; --limit does not go with it");
    o->file = line.operands[0];
    if (o->sqlite) {
        if (!notSqlite.empty()) return UsageError(kTool, notSqlite[0] + " does not go with --format sqlite");
        if (o->sqliteOptions.output.empty()) return UsageError(kTool, "--format sqlite needs --output OUT.db");
        if (o->sqliteOptions.table.empty()) {
            o->sqliteOptions.table = DefaultTableName(o->file);
            std::string why;
            if (!UsableTableName(o->sqliteOptions.table, &why))
                return UsageError(kTool, "no table name from '" + o->file + "': " + why + "; name one with --table");
        }
        o->sqliteOptions.raw = o->format.raw;
        o->sqliteOptions.positions = o->format.positions;
        o->sqliteOptions.limit = o->limit;
    } else if (!sqliteOnly.empty()) {
        return UsageError(kTool, sqliteOnly[0] + " goes with --format sqlite only");
    }
    return std::nullopt;
}

}  // namespace sdbdump
