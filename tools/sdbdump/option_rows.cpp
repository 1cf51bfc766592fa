/*
 * Pairs each command-line option's name and help text with the code that carries it out on an
 * Options. An option without a value has a set function. One with a value has a take function,
 * which returns nothing when it accepts the value and otherwise the text of the usage error.
 * OptionRows builds the table on its first call, together with the help texts put together at run
 * time, and FindOption searches that same table by name.
 */
#include "option_rows.h"

#include "arguments.h"
#include "calendar_text.h"
#include "columns.h"
#include "command_line.h"
#include "formats.h"
#include "help.h"
#include "sdb/host/text.h"
#include "sql_dialects.h"
#include "sqlite_export.h"

namespace sdb::tools::dump {

namespace {

using Refusal = std::optional<std::string>;

// The list is parsed into a local first and moved into the options only when it is good, so a
// refused value leaves o->columns as it was. A second --columns replaces the first list and does
// not add to it. Whether the names exist in a FILE is not asked here, since no FILE is at hand.
Refusal TakeColumns(const std::string& v, Options* o) {
    std::string why;
    std::optional<std::vector<std::string>> names = ParseColumnList(v, &why);
    // ParseColumnList's reason is put after the quoted value, so it has to read as the rest of
    // that sentence.
    if (!names) return "--columns " + sdb::host::Quoted(v) + " " + why;
    o->columns = std::move(*names);
    return std::nullopt;
}

// --date-format and --time-format.
Refusal TakeCalendarFormat(const char* option, CalendarKind kind, const std::string& v, std::string* format) {
    // Shared by both options: the option's name is only for the message, the kind says which
    // conversions are checked, and format is the place to store the result. That place is written
    // only after the check, so a refused format leaves the one before it.
    std::string why;
    // The empty value is tested first, so CheckCalendarFormat is not called for it and why stays
    // empty. That is why the message below chooses its own words for that case.
    if (v.empty() || !CheckCalendarFormat(v, kind, &why)) {
        return std::string(option) + " '" + v + "': " + (v.empty() ? "it is empty" : why);
    }
    *format = v;
    return std::nullopt;
}

// Checked as kDate, the same kind whose conversions dateHelp lists, so the help and the check must
// go on using one kind.
Refusal TakeDateFormat(const std::string& v, Options* o) {
    return TakeCalendarFormat("--date-format", CalendarKind::kDate, v, &o->format.cells.dateFormat);
}

// Checked as kTime, the kind timeHelp lists, and kept apart from the date format so that either
// can be given alone.
Refusal TakeTimeFormat(const std::string& v, Options* o) {
    return TakeCalendarFormat("--time-format", CalendarKind::kTime, v, &o->format.cells.timeFormat);
}

// A name nobody knows and a format left out of this build are refused with different messages, so
// that a user can tell a typing error from a missing library.
Refusal TakeFormat(const std::string& v, Options* o) {
    const FormatRow* format = FindFormat(v);
    if (format == nullptr) return "unknown format '" + v + "': " + FormatChoices();
    // Asked only after the null test above, as it goes through the row. The row's builtWithout
    // names what the build lacks and is read only in this case.
    if (!format->available()) {
        return std::string("this sdbdump was built without ") + format->builtWithout + ": --format " + v +
               " is not in it";
    }
    // The options keep a pointer to the row, not a copy, so the row FindFormat returns has to live
    // as long as the options do.
    o->formatRow = format;
    return std::nullopt;
}

// Only an empty path is refused at this point. Nothing is opened or made while the command line is
// read, so a path that cannot be written passes here.
Refusal TakeOutput(const std::string& v, Options* o) {
    if (v.empty()) return "--output needs the path of the file to make";
    o->sqliteOptions.output = v;
    return std::nullopt;
}

Refusal TakeTable(const std::string& v, Options* o) {
    std::string why;
    // The same test as for --one-table, so both options accept the same names. It runs before the
    // name is stored, and the reason it gives ends the message.
    if (!UsableTableName(v, &why)) return "--table '" + v + "': " + why;
    o->sqliteOptions.table = v;
    return std::nullopt;
}

// Works on a copy, since a tab may be given by name and the value itself is const. Only the single
// byte left at the end reaches the options.
Refusal TakeDelimiter(const std::string& v, Options* o) {
    std::string d = v;
    // A tab is hard to type in a shell, so the word tab and the two characters backslash and t
    // both stand for it. Either becomes one byte here, before the length is tested; after that
    // test they would be refused as too long.
    if (d == "tab" || d == "\\t") d.assign(1, '\t');
    // The size counts bytes, so an empty value and a character that UTF-8 writes in two or more
    // bytes are both refused. A quote or a line end would be taken for CSV's own quoting or row
    // ends, and the cells could no longer be told apart.
    if (d.size() != 1 || d[0] == '"' || d[0] == '\r' || d[0] == '\n') {
        return "the delimiter must be one character other than '\"' and a line end";
    }
    o->format.delimiter = d[0];
    return std::nullopt;
}

// The name is looked up and the encoding stored in one call, and a name that is not found is
// answered with the list of choices that --help shows as well.
Refusal TakeEncoding(const std::string& v, Options* o) {
    if (!SdbEncodingFromName(v.c_str(), &o->encoding)) {
        return "unknown encoding '" + v + "': " + sdb::host::EncodingChoices();
    }
    // Set for every name that is accepted, so that an encoding the user asked for can be told from
    // the default even where the two are equal.
    o->encodingGiven = true;
    return std::nullopt;
}

// --limit and --at: a number below 2^32.
Refusal TakeCount(const std::string& v, bool hexAllowed, const char* refusal, std::optional<uint32_t>* count) {
    // Wider than the 32 bits that are kept, so that the limit can be tested before the value is
    // narrowed.
    unsigned long long n = 0;
    // The bound makes the cast below lossless: 4294967295 is let through and 4294967296 is
    // refused. On refusal count is not touched. As count is an optional, a given 0 stays distinct
    // from an option that was not given.
    if (!ParseUnsigned(v, UINT32_MAX, hexAllowed, &n)) return refusal;
    *count = static_cast<uint32_t>(n);
    return std::nullopt;
}

// Decimal only: a count of records has no use for the hex form that --at takes.
Refusal TakeLimit(const std::string& v, Options* o) {
    return TakeCount(v, false, "--limit needs a number of records", &o->limit);
}

// Hex is allowed because a position is an offset, often noted that way: 0x1F and 31 name the same
// place. Whether a record begins there cannot be known until the FILE is read.
Refusal TakeAt(const std::string& v, Options* o) {
    return TakeCount(v, true, "--at needs a position (decimal, or hex after 0x) below 2^32", &o->at);
}

Refusal TakeBufferKb(const std::string& v, Options* o) {
    unsigned long long n = 0;
    // ParseUnsigned is given only an upper bound, so the lower one, 1, is tested here. The message
    // takes its maximum from the same constant as the test, so the two cannot drift apart.
    if (!ParseUnsigned(v, SDB_BUFFER_KB_MAX, false, &n) || n == 0) {
        return "--buffer-kb needs a number of kilobytes from 1 to " + std::to_string(SDB_BUFFER_KB_MAX);
    }
    // Nothing is lost by the signed type, as the value has just been held to SDB_BUFFER_KB_MAX.
    o->bufferKb = static_cast<int64_t>(n);
    return std::nullopt;
}

// An empty name is refused while the options are read, before any FILE has been worked on for a
// report that could not be named.
Refusal TakeReport(const std::string& v, Options* o) {
    if (v.empty()) return "--report needs the name of the report to write";
    o->reportPath = v;
    return std::nullopt;
}

// Only emptiness is tested; the library is not loaded here, so a wrong path is not noticed at this
// point.
Refusal TakeFilter(const std::string& v, Options* o) {
    if (v.empty()) return "--filter needs the path of the filter library";
    o->filterPath = v;
    return std::nullopt;
}

Refusal TakeDialect(const std::string& v, Options* o) {
    // The result is stored before it is tested, so after an unknown name the dialect is null. The
    // caller has to stop at the refusal and not go on with these options.
    o->format.sql.dialect = FindSqlDialect(v);
    if (o->format.sql.dialect == nullptr) return "unknown dialect '" + v + "': " + SqlDialectChoices();
    return std::nullopt;
}

using S = OptionRow;

}  // namespace

// The rows in a function, so that they are there whenever they are first
// asked for, by the help text (kTool) as well.
std::span<const OptionRow> OptionRows() {
    // The rows hold only the c_str() of this text, so the string must last as long as they do and
    // must not change. Being static and declared before the rows, it is made before them and
    // destroyed after them.
    static const std::string dateHelp =
        "table, csv, xlsx: dates in the strftime style F (default\n"
        "%Y-%m-%d), English names whatever the system's language:\n" +
        CalendarConversionList(CalendarKind::kDate);
    // Held in a static for the same reason as dateHelp: a temporary string would leave the row's
    // pointer dangling.
    static const std::string timeHelp =
        "table, csv, xlsx: times likewise (default %H:%M:%S):\n" + CalendarConversionList(CalendarKind::kTime);
    // The names come from EncodingChoices, as in TakeEncoding's refusal, so a new encoding shows
    // up in both without an edit here. WrappedHelp is applied to that list alone; the text around
    // it carries its own line breaks.
    static const std::string encodingHelp =
        "the file's code page: auto (default: the one the file's\n"
        "own text fits best; --schema tells which, and over\n"
        "what), or one by any of its names (1252, cp1252,\n"
        "windows-1252, ibm850, koi8_r; any case):\n" +
        WrappedHelp(sdb::host::EncodingChoices()) +
        ".\nA byte the code page leaves undefined is shown as\n"
        "U+FFFD. raw: the bytes as they are (jsonl then writes\n"
        "each byte from 0x80 up as \\u00XX)";
    // The values follow the order of OptionRow's members, and what a row leaves out at its end
    // takes the member's default. So a row that names refused options must write nullptr for take
    // and valueHint first. --salvage gives no rule order and therefore has kRuleOrderOfFormat, the
    // first one asked. The array is static because pointers and spans into it are handed out.
    static const S rows[] = {
        {"--schema", nullptr, S::kWhatToShow,
         "the fields: name, type code and meaning, width, display\n"
         "width, every word of the field description, and the\n"
         "encoding used",
         [](Options* o) { o->schema = true; }, nullptr, nullptr, "--columns --positions --at --limit",
         kRuleOrderOfSchema},
        {"--trace", nullptr, S::kWhatToShow,
         "instead: every call of an output routine the filter\n"
         "makes (id, name, arguments, the data pointed to) and\n"
         "every entry point called with its result, one line\n"
         "each; --at, --limit, --encoding and --buffer-kb apply",
         [](Options* o) { o->trace = true; }, nullptr, nullptr, "--columns", kRuleOrderOfTrace},
        {"--check", "FILE...", S::kWhatToShow,
         "instead: an integrity check of each FILE. Every block and\n"
         "record is walked, and what does not add up is told on\n"
         "stdout, one line each with its offset: a type code\n"
         "outside 1 to 6, a width its field cannot use, a block or\n"
         "a record that runs past the end, a record block whose\n"
         "length differs from what its flag bytes and values take,\n"
         "fewer records than the header announces, a record block\n"
         "or bytes after them. Exit 0 when every FILE is sound, 5\n"
         "when one is damaged; of several FILEs the worst status\n"
         "wins (a FILE that cannot be read, before one that is no\n"
         "database, before a damaged one), and the last lines sum\n"
         "them up: how many are sound, damaged, not checked, and\n"
         "each kind of damage with its files and places. The\n"
         "other modes find the same as they read, and warn.\n"
         "It cannot see a byte changed inside a text or a value,\n"
         "or a flag byte changed from one \"there is a value\" to\n"
         "another: the record then takes as many bytes as before.\n"
         "--encoding, --buffer-kb, --filter apply",
         [](Options* o) { o->check = true; }, nullptr, nullptr,
         "--schema --trace --format --raw --positions --no-header --typed-header --columns --date-format --time-format "
         "--delimiter --null --limit --at",
         kRuleOrderOfCheck},
        // Its help lists the formats (help.cpp).
        {"--format", "F", S::kRecords, nullptr, nullptr, &TakeFormat, FormatChoices()},
        {"--columns", "A,B,...", S::kRecords,
         "these columns, in this order (every format); a name\n"
         "matches without regard to case, and _position is the\n"
         "positions column; a name that is not there is bad usage\n"
         "and the message lists the names. As in a CSV row, a\n"
         "name in double quotes may hold commas, \"\" a quote:\n"
         "--columns '\"last, first\",city'",
         nullptr, &TakeColumns, "names of columns, split by commas"},
        {"--no-header", nullptr, S::kRecords, "no header row (table, csv)",
         [](Options* o) { o->format.header = false; }},
        {"--typed-header", nullptr, S::kRecords,
         "csv: each header cell as name:type:width, the field's own\n"
         "type code and width, so that sdbmake makes the file again:\n"
         "sdbdump --format csv --typed-header X.sdb | sdbmake Y.sdb\n"
         "(with sdbmake's --layout and --encoding as X.sdb has them)",
         [](Options* o) { o->format.typedHeader = true; }, nullptr, nullptr,
         "--no-header --null --delimiter --raw --positions --date-format --time-format", kRuleOrderOfTypedHeader},
        {"--date-format", "F", S::kRecords, dateHelp.c_str(), nullptr, &TakeDateFormat, "a format like %d.%m.%Y"},
        {"--time-format", "F", S::kRecords, timeHelp.c_str(), nullptr, &TakeTimeFormat, "a format like %H:%M"},
        {"--delimiter", "C", S::kRecords, "the csv delimiter (default ','; 'tab' for a tab)", nullptr, &TakeDelimiter,
         "a character"},
        {"--null", "TEXT", S::kRecords,
         "what a missing value shows as in table and csv (default\n"
         "empty); csv quotes a value that reads as TEXT (an empty\n"
         "text as \"\", a text NULL with --null NULL as \"NULL\"), the\n"
         "table shows it as it is; jsonl: null",
         nullptr,
         [](const std::string& v, Options* o) -> Refusal {
             // Any text is accepted, the empty one too, which is the default the help names; so
             // this function has no refusal.
             o->format.nullText = v;
             return std::nullopt;
         },
         "a text"},
        {"--positions", nullptr, S::kRecords,
         "each record's position, from its record break, as an\n"
         "extra first column, _position",
         [](Options* o) { o->positions = true; }},
        {"--limit", "N", S::kRecords,
         "at most N records (the filter is stopped through its\n"
         "record break)",
         nullptr, &TakeLimit, "a number of records"},
        {"--at", "POSITION", S::kRecords,
         "only the record that begins at POSITION (decimal or 0x\n"
         "hex), read directly; a position --positions lists (the\n"
         "positions are found by a read of their own, which\n"
         "--trace does not show)",
         nullptr, &TakeAt, "a position"},
        {"--raw", nullptr, S::kRecords,
         "8-byte values (numbers, dates, times) as their 8 bytes in\n"
         "hex, in file order",
         [](Options* o) { o->format.cells.raw = true; }, nullptr, nullptr, "--date-format --time-format",
         kRuleOrderOfRaw},
        {"--output", "OUT.db", S::kFormatSection,
         "the database to make: one table, a column per field\n"
         "with values, named as the jsonl keys are; text TEXT,\n"
         "numbers REAL, dates and times ISO 8601 TEXT, with --raw\n"
         "the 8 bytes as a BLOB, with --encoding raw the text\n"
         "bytes as a BLOB; a missing value is NULL. A value its\n"
         "column's type cannot hold (a NaN, a date or time no\n"
         "calendar shows) is its 8 bytes, a BLOB. --positions (a\n"
         "first column _position), --limit, --raw, --encoding\n"
         "apply",
         nullptr, &TakeOutput, "the path of the database to make"},
        {"--table", "NAME", S::kFormatSection,
         "the table's name (default: FILE's name without its\n"
         "extension); it and the column names are quoted, never\n"
         "pasted into SQL as they stand",
         nullptr, &TakeTable, "a name"},
        {"--force", nullptr, S::kFormatSection,
         "replace an OUT.db that is there (else it is kept: exit\n"
         "8), with every table it holds; never FILE itself, a\n"
         "folder, a FIFO, a device or a read-only file (exit 4)",
         [](Options* o) { o->sqliteOptions.force = true; }},
        {"--append", nullptr, S::kFormatSection,
         "add the tables to an OUT.db that is there (else made),\n"
         "leaving every other table of it as it was; written in\n"
         "place, each FILE in a transaction of its own. A table\n"
         "of a FILE's name that is there already is refused (exit\n"
         "8, nothing added) unless --replace-table",
         [](Options* o) { o->sqliteOptions.append = true; }},
        {"--replace-table", nullptr, S::kFormatSection, "with --append: a table of the same name is replaced",
         [](Options* o) { o->sqliteOptions.replaceTable = true; }},
        {"--one-table", "NAME", S::kFormatSection,
         "every FILE into the one table NAME, with a first\n"
         "column source that names each record's FILE; the\n"
         "FILEs' columns must agree (names, order, kinds), or the\n"
         "FILE that differs is left out (exit 7)",
         nullptr,
         [](const std::string& v, Options* o) -> Refusal {
             std::string why;
             // Tested as --table's name is, but with its own message, so that the user sees which
             // of the two options was wrong.
             if (!UsableTableName(v, &why)) return "--one-table '" + v + "': " + why;
             // Kept in a field apart from --table's, so that giving one does not overwrite the
             // other.
             o->sqliteOptions.oneTable = v;
             return std::nullopt;
         },
         "a name"},
        {"--keep-partial", nullptr, S::kFormatSection,
         "a truncated FILE still gives the records read: its\n"
         "table or sheet, in sql a COMMIT (exit 5); without it\n"
         "nothing of it is written (exit 5)",
         [](Options* o) { o->sqliteOptions.keepPartial = true; }},
        {"--dialect", "D", S::kFormatSection,
         "the database the SQL is for: sqlite (default), postgres\n"
         "(or postgresql) or mysql (or mariadb)",
         nullptr, &TakeDialect, SqlDialectChoices()},
        {"--encoding", "NAME", S::kReading, encodingHelp.c_str(), nullptr, &TakeEncoding, sdb::host::EncodingChoices()},
        {"--buffer-kb", "N", S::kReading,
         "the filter's input buffer in KB (host option 111), 1 to\n"
         "4194303",
         nullptr, &TakeBufferKb, "a number of kilobytes"},
        {"--filter", "PATH", S::kReading, "the filter library (default: the one beside sdbdump)", nullptr, &TakeFilter,
         "the path of the filter library"},
        {"--report", "FILE.json", S::kWhatToShow,
         "also writes, whatever the mode, a JSON report of each\n"
         "FILE read: file, size, sha256, encoding and\n"
         "encoding_chosen (given or found, with the runner-up and\n"
         "confidence of a found one), records_announced,\n"
         "records_read, records_written (the records output),\n"
         "incomplete, salvaged, damage (each place: offset, kind,\n"
         "message) and exit_status; of several FILEs one report,\n"
         "{\"files\": [...], \"exit_status\": ...}. Written whole\n"
         "or not at all, as OUT.db is; never over a FILE",
         nullptr, &TakeReport, "the name of the report to write"},
        {"--salvage", nullptr, S::kReading,
         "read the records that still stand where the block chain\n"
         "breaks (a block length that does not fit, a run of zero\n"
         "bytes, a cut, two files spliced), to the end of the file\n"
         "whatever its record count: each record block whose record\n"
         "ends where the next block begins, read directly at its\n"
         "position (--positions shows it). A record the damage may\n"
         "have reached is left out; each range of bytes that gave no\n"
         "record is told (offset, length, why), and the exit is 5.\n"
         "A damaged field table (a type code outside 1 to 6) is told\n"
         "and not guessed: the file is then read as without\n"
         "--salvage. Every format",
         [](Options* o) { o->salvage = true; }, nullptr, nullptr, "--check"},
    };
    // The span takes its length from the array, so a new row needs no count changed elsewhere.
    return rows;
}

// The match is exact and minds case: --limit is found, while --Limit, --lim and --limit=5 are not.
// The row returned is static and stays valid, so callers may keep the pointer.
const OptionRow* FindOption(std::string_view name) {
    for (const OptionRow& row : OptionRows()) {
        if (name == row.name) return &row;
    }
    // An unknown name gives null, which the caller has to test before using the row.
    return nullptr;
}

}  // namespace sdb::tools::dump
