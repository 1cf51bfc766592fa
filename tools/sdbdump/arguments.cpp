#include "arguments.h"

#include "calendar_text.h"
#include "sdb/host/text.h"

#ifndef SDBDUMP_VERSION
#define SDBDUMP_VERSION "0"
#endif

namespace sdb::tools::dump {

namespace {

using sdb::tools::OptionRule;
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
    "                      8); never FILE itself, a folder, a FIFO, a device or a\n"  \
    "                      read-only file (exit 4)\n"                                 \
    "  --keep-partial      a truncated FILE still gives an OUT.db of the records\n"   \
    "                      read (exit 5); without it nothing is written (exit 5)\n"   \
    "  OUT.db is written as a hidden temporary file beside it,\n"                     \
    "  .OUT.db.sdbdump-tmp-PID-XXXXXX, in one transaction, and renamed into place\n"  \
    "  once complete: a failure at any point, SIGINT, SIGTERM or SIGHUP leave no\n"   \
    "  OUT.db (and one that was there as it was). On SIGINT, SIGTERM or SIGHUP\n"     \
    "  sdbdump ends by that signal once the temporary file is removed. Through a\n"   \
    "  symbolic link the file it leads to is replaced; a replaced file keeps its\n"   \
    "  permission bits, and its owner and group where the user may set them.\n"       \
    "  A table holds at most as many columns as SQLite's column limit (2000\n"        \
    "  unless SQLite was built otherwise; _position counts as one): a FILE with\n"    \
    "  more is refused before anything is made (exit 7); --columns chooses fewer.\n"  \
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
    "       sdbdump --check [options] FILE...\n"
    "\n"
    "Shows what the Smart DataBase filter reads from FILE: its field descriptions\n"
    "or its records; or checks files. Data go to stdout, messages to stderr.\n"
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
    "  --check FILE...     instead: an integrity check of each FILE. Every block and\n"
    "                      record is walked, and what does not add up is told on\n"
    "                      stdout, one line each with its offset: a type code\n"
    "                      outside 1 to 6, a width its field cannot use, a block or\n"
    "                      a record that runs past the end, a record block whose\n"
    "                      length differs from what its flag bytes and values take,\n"
    "                      fewer records than the header announces, a record block\n"
    "                      or bytes after them. Exit 0 when every FILE is sound, 5\n"
    "                      when one is damaged. It cannot see a byte changed inside\n"
    "                      a text or a value, or a flag byte changed from one\n"
    "                      \"there is a value\" to another: the record then takes as\n"
    "                      many bytes as before. --encoding, --buffer-kb, --filter\n"
    "                      apply\n"
    "\n"
    "records:\n" SDBDUMP_FORMAT_HELP
    "  --columns A,B,...   these columns, in this order (every format); a name\n"
    "                      matches without regard to case, and _position is the\n"
    "                      positions column; a name that is not there is bad usage\n"
    "                      and the message lists the names\n"
    "  --no-header         no header row (table, csv)\n"
    "  --typed-header      csv: each header cell as name:type:width, the field's own\n"
    "                      type code and width, so that sdbmake makes the file again:\n"
    "                      sdbdump --format csv --typed-header X.sdb | sdbmake Y.sdb\n"
    "                      (with sdbmake's --layout and --encoding as X.sdb has them)\n"
    "  --date-format F     table, csv: dates in the strftime style F (default\n"
    "                      %Y-%m-%d): %Y %y %C %m %d %e %j %b %h %B %a %A %u %w %F %D\n"
    "                      %%, English names whatever the system's language\n"
    "  --time-format F     table, csv: times likewise (default %H:%M:%S): %H %I %p\n"
    "                      %M %S %T %R %%\n"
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

// The names --format takes, for the messages that list them.
constexpr const char* kFormatChoices = kHaveSqlite ? "table, csv, jsonl or sqlite" : "table, csv or jsonl";

const OptionRule kOptions[] = {
    {"--schema", false},
    {"--trace", false},
    {"--check", false},
    {"--raw", false},
    {"--positions", false},
    {"--no-header", false},
    {"--typed-header", false},
    {"--columns", true, "names of columns, split by commas"},
    {"--date-format", true, "a format like %d.%m.%Y"},
    {"--time-format", true, "a format like %H:%M"},
    {"--format", true, kFormatChoices},
    {"--output", true, "the path of the database to make"},
    {"--table", true, "a name"},
    {"--force", false},
    {"--keep-partial", false},
    {"--delimiter", true, "a character"},
    {"--null", true, "a text"},
    {"--encoding", true, sdb::host::EncodingChoices()},
    {"--limit", true, "a number of records"},
    {"--at", true, "a position"},
    {"--buffer-kb", true, "a number of kilobytes"},
    {"--filter", true, "the path of the filter library"},
};

// The names split at the commas; an empty one is kept, to be refused.
std::vector<std::string> SplitNames(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        names.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return names;
        start = comma + 1;
    }
}

// One option into *o; a usage error's status when its value will not do.
std::optional<int> Take(const sdb::tools::Option& option, Options* o) {
    const std::string& name = option.name;
    const std::string& v = option.value;
    unsigned long long n = 0;
    std::string why;
    if (name == "--schema") {
        o->schema = true;
    } else if (name == "--trace") {
        o->trace = true;
    } else if (name == "--check") {
        o->check = true;
    } else if (name == "--raw") {
        o->format.cells.raw = true;
    } else if (name == "--positions") {
        o->positions = true;
    } else if (name == "--no-header") {
        o->format.header = false;
    } else if (name == "--typed-header") {
        o->format.typedHeader = true;
    } else if (name == "--columns") {
        for (const std::string& column : SplitNames(v)) {
            if (column.empty()) return UsageError(kTool, "--columns '" + v + "' names an empty column");
            o->columns.push_back(column);
        }
    } else if (name == "--date-format") {
        if (v.empty() || !CheckCalendarFormat(v, CalendarKind::kDate, &why))
            return UsageError(kTool, "--date-format '" + v + "': " + (v.empty() ? "it is empty" : why));
        o->format.cells.dateFormat = v;
    } else if (name == "--time-format") {
        if (v.empty() || !CheckCalendarFormat(v, CalendarKind::kTime, &why))
            return UsageError(kTool, "--time-format '" + v + "': " + (v.empty() ? "it is empty" : why));
        o->format.cells.timeFormat = v;
    } else if (name == "--format") {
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
            return UsageError(kTool, "unknown format '" + v + "': " + kFormatChoices);
        }
    } else if (name == "--output") {
        if (v.empty()) return UsageError(kTool, "--output needs the path of the database to make");
        if (v == "-") return UsageError(kTool, "--output must name a file: an SQLite database cannot go to stdout");
        o->sqliteOptions.output = v;
    } else if (name == "--table") {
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

// The options that go with one way of running only, and those that do not
// go with it: the first option given against the rule is the one told.
struct Rule {
    const char* what;  // "--format sqlite"
    bool applies;
    std::vector<std::string> onlyWith;  // these go with it only
    std::vector<std::string> notWith;   // these do not go with it
};

std::optional<int> CheckCombinations(const std::vector<sdb::tools::Option>& given, const Options& o) {
    const bool csv = !o.sqlite && o.format.format == Format::kCsv;
    const bool textFormat = !o.sqlite && (o.format.format == Format::kTable || csv);
    const Rule rules[] = {
        {"--format sqlite",
         o.sqlite,
         {"--output", "--table", "--force", "--keep-partial"},
         {"--schema", "--trace", "--check", "--no-header", "--typed-header", "--delimiter", "--null", "--at",
          "--date-format", "--time-format"}},
        {"--check",
         o.check,
         {},
         {"--schema", "--trace", "--format", "--raw", "--positions", "--no-header", "--typed-header", "--columns",
          "--date-format", "--time-format", "--delimiter", "--null", "--limit", "--at"}},
        {"--format csv", csv, {"--typed-header"}, {}},
        {"--format table or csv", textFormat, {"--date-format", "--time-format"}, {}},
        {"--typed-header",
         o.format.typedHeader,
         {},
         {"--no-header", "--null", "--delimiter", "--raw", "--positions", "--date-format", "--time-format"}},
        {"--schema", o.schema, {}, {"--columns", "--positions", "--at", "--limit"}},
        {"--trace", o.trace, {}, {"--columns"}},
        {"--raw", o.format.cells.raw, {}, {"--date-format", "--time-format"}},
    };
    for (const sdb::tools::Option& option : given) {
        for (const Rule& rule : rules) {
            const auto has = [&](const std::vector<std::string>& names) {
                for (const std::string& n : names) {
                    if (n == option.name) return true;
                }
                return false;
            };
            if (!rule.applies && has(rule.onlyWith)) {
                return UsageError(kTool, option.name + " goes with " + rule.what + " only");
            }
            if (rule.applies && has(rule.notWith)) {
                return UsageError(kTool, option.name + " does not go with " + rule.what);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

const sdb::tools::Tool kTool = {"sdbdump", SDBDUMP_VERSION, kHelp};

std::optional<int> ParseArguments(const std::vector<std::string>& args, Options* o) {
    sdb::tools::CommandLine line;
    if (const std::optional<int> ended = sdb::tools::ParseCommandLine(kTool, kOptions, args, &line)) return ended;
    for (const sdb::tools::Option& option : line.options) {
        if (const std::optional<int> refused = Take(option, o)) return refused;
    }
    if (const std::optional<int> refused = CheckCombinations(line.options, *o)) return refused;
    if (line.operands.empty()) return UsageError(kTool, o->check ? "no FILE given to check" : "no FILE given");
    if (line.operands.size() > 1 && !o->check) return UsageError(kTool, "one FILE at a time (--check takes several)");
    if (o->at && o->limit) return UsageError(kTool, "--at reads one record; --limit does not go with it");
    if (o->format.typedHeader) {
        for (const std::string& c : o->columns) {
            if (sdb::host::AsciiLower(c) == SDB_POSITION_COLUMN)
                return UsageError(kTool, "--typed-header names fields only; the positions column is none");
        }
    }
    o->files = line.operands;
    if (o->sqlite) {
        if (o->sqliteOptions.output.empty()) return UsageError(kTool, "--format sqlite needs --output OUT.db");
        if (o->sqliteOptions.table.empty()) {
            o->sqliteOptions.table = DefaultTableName(o->files[0]);
            std::string why;
            if (!UsableTableName(o->sqliteOptions.table, &why))
                return UsageError(kTool,
                                  "no table name from '" + o->files[0] + "': " + why + "; name one with --table");
        }
        o->sqliteOptions.input = o->files[0];
        o->sqliteOptions.raw = o->format.cells.raw;
        o->sqliteOptions.limit = o->limit;
    }
    return std::nullopt;
}

}  // namespace sdb::tools::dump
