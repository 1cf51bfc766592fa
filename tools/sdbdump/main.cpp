// sdbdump: shows what the Smart DataBase filter reads from a file, through
// the reference host's session.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define SDBDUMP_ISATTY _isatty
#define SDBDUMP_FILENO _fileno
#else
#include <unistd.h>
#define SDBDUMP_ISATTY isatty
#define SDBDUMP_FILENO fileno
#endif

#include "output.h"
#include "sdb/host/session.h"
#include "sqlite_export.h"

#ifndef SDBDUMP_VERSION
#define SDBDUMP_VERSION "0"
#endif

namespace {

using sdbdump::Format;
using sdbdump::Output;

enum Exit {
    kExitOk = 0,
    kExitUsage = 1,
    kExitFile = 2,
    kExitFilter = 3,
    kExitOutput = 4,
    kExitTruncated = 5,
    kExitMemory = 6,
    kExitNotDatabase = 7,
};

#if SDBDUMP_HAVE_SQLITE
#define SDBDUMP_FORMAT_HELP                                                       \
    "  --format F          table (default), csv (RFC 4180 quoting), jsonl (one\n" \
    "                      JSON object per record), or sqlite (below)\n"
#define SDBDUMP_SQLITE_HELP                                                           \
    "sqlite (--format sqlite --output OUT.db):\n"                                     \
    "  --output OUT.db     the database to make: one table, a column per field\n"     \
    "                      with values, named as the jsonl keys are (names that\n"    \
    "                      differ only in case count as one); text TEXT, numbers\n"   \
    "                      REAL, dates and times ISO 8601 TEXT, with --raw the 8\n"   \
    "                      bytes as a BLOB, with --encoding raw the text bytes as\n"  \
    "                      a BLOB; a missing value is NULL. A value its column's\n"   \
    "                      type cannot hold (a NaN, a date or time no calendar\n"     \
    "                      shows) is its 8 bytes, a BLOB. --positions (a first\n"     \
    "                      column _position), --limit, --raw, --encoding apply\n"     \
    "  --table NAME        the table's name (default: FILE's name without its\n"      \
    "                      extension); it and the column names are quoted, never\n"   \
    "                      pasted into SQL as they stand\n"                           \
    "  --force             replace an OUT.db that exists (else it is kept: exit 4)\n" \
    "  --keep-partial      a truncated FILE still gives an OUT.db of the records\n"   \
    "                      read (exit 5); without it nothing is written (exit 5)\n"   \
    "  OUT.db is written as a temporary file beside it, in one transaction, and\n"    \
    "  renamed into place once complete: a failure at any point, SIGINT, SIGTERM\n"   \
    "  or SIGHUP leave no OUT.db (and one that was there as it was).\n"               \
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
    "                      extra first column\n"
    "  --limit N           at most N records (the filter is stopped through its\n"
    "                      record break)\n"
    "  --at POSITION       only the record at POSITION (decimal or 0x hex), read\n"
    "                      directly\n"
    "  --raw               8-byte values (numbers, dates, times) as their 8 bytes in\n"
    "                      hex, in file order\n"
    "\n" SDBDUMP_SQLITE_HELP
    "reading:\n"
    "  --encoding NAME     the file's code page: 437 (default), 850, 1252, latin1,\n"
    "                      or raw (the bytes as they are; jsonl then writes each\n"
    "                      byte from 0x80 up as \\u00XX)\n"
    "  --buffer-kb N       the filter's input buffer in KB (host option 111)\n"
    "  --filter PATH       the filter library (default: the one beside sdbdump)\n"
    "\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "\n"
    "Fields whose type code is not 1 to 6 never have values: they show in --schema\n"
    "only. A table column is as wide as the field's display width, at most 40\n"
    "characters; a longer text is cut, its last character shown as '~'. A date or\n"
    "time that no calendar shows is given in hex.\n"
    "\n"
    "exit status:\n"
    "  0  done\n"
    "  1  bad usage (an unknown option, a bad value, an unknown encoding)\n"
    "  2  FILE cannot be opened or read\n"
    "  3  the filter cannot be loaded, lacks an entry point, or would not start\n"
    "  4  the output cannot be written\n"
    "  5  FILE is truncated or damaged: what could be read was shown, with a warning\n"
    "  6  out of memory\n"
    "  7  FILE is not a Smart DataBase file\n"
#if SDBDUMP_HAVE_SQLITE
    "  sqlite: 4 also when OUT.db exists and --force is not given; 5 with nothing\n"
    "  written unless --keep-partial; on SIGINT, SIGTERM or SIGHUP sdbdump ends\n"
    "  by that signal once the temporary file is removed\n"
#endif
    ;

struct Options {
    std::string file;
    std::string filterPath;
    bool schema = false;
    bool trace = false;
    sdbdump::FormatOptions format;
    SdbEncoding encoding = SDB_ENCODING_CP437;
    std::optional<uint32_t> limit;
    std::optional<uint32_t> at;
    int64_t bufferKb = -1;
    bool sqlite = false;  // --format sqlite
    sdbdump::SqliteOptions sqliteOptions;
};

int Usage(const std::string& message) {
    std::fprintf(stderr, "sdbdump: %s\nTry 'sdbdump --help'.\n", message.c_str());
    return kExitUsage;
}

// Decimal, or hex after 0x; the whole text, within `max`.
bool ParseNumber(const std::string& text, uint64_t max, bool hexAllowed, uint64_t* value) {
    if (text.empty()) return false;
    int base = 10;
    size_t start = 0;
    if (hexAllowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start = 2;
    }
    uint64_t v = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (v > max) return false;
    }
    *value = v;
    return true;
}

// 0 when parsed; else the exit status (after printing help or version, 0 is
// returned through *done).
int Parse(int argc, char** argv, Options* o, bool* done) {
    *done = false;
    std::vector<std::string> files;
    // What goes only with --format sqlite, and what does not go with it.
    std::vector<std::string> sqliteOnly;
    std::vector<std::string> notSqlite;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        auto value = [&](std::string* out) {
            if (inlineValue) {
                *out = *inlineValue;
                return true;
            }
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        auto flag = [&]() { return !inlineValue; };
        std::string v;
        uint64_t n = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            *done = true;
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitOk : kExitOutput;
        } else if (arg == "--version") {
            std::printf("sdbdump %s\n", SDBDUMP_VERSION);
            *done = true;
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitOk : kExitOutput;
        } else if (arg == "--schema" && flag()) {
            o->schema = true;
            notSqlite.push_back(arg);
        } else if (arg == "--trace" && flag()) {
            o->trace = true;
            notSqlite.push_back(arg);
        } else if (arg == "--raw" && flag()) {
            o->format.raw = true;
        } else if (arg == "--positions" && flag()) {
            o->format.positions = true;
        } else if (arg == "--no-header" && flag()) {
            o->format.header = false;
            notSqlite.push_back(arg);
        } else if (arg == "--format") {
            const char* known = sdbdump::kHaveSqlite ? "table, csv, jsonl or sqlite" : "table, csv or jsonl";
            if (!value(&v)) return Usage(std::string("--format needs a value: ") + known);
            o->sqlite = false;
            if (v == "table")
                o->format.format = Format::kTable;
            else if (v == "csv")
                o->format.format = Format::kCsv;
            else if (v == "jsonl")
                o->format.format = Format::kJsonl;
            else if (v == "sqlite" && sdbdump::kHaveSqlite)
                o->sqlite = true;
            else if (v == "sqlite")
                return Usage("this sdbdump was built without SQLite: --format sqlite is not in it");
            else
                return Usage("unknown format '" + v + "': " + known);
        } else if (arg == "--output" && sdbdump::kHaveSqlite) {
            if (!value(&v) || v.empty()) return Usage("--output needs the path of the database to make");
            o->sqliteOptions.output = v;
            sqliteOnly.push_back(arg);
        } else if (arg == "--table" && sdbdump::kHaveSqlite) {
            if (!value(&v)) return Usage("--table needs a name");
            std::string why;
            if (!sdbdump::UsableTableName(v, &why)) return Usage("--table '" + v + "': " + why);
            o->sqliteOptions.table = v;
            sqliteOnly.push_back(arg);
        } else if (arg == "--force" && flag() && sdbdump::kHaveSqlite) {
            o->sqliteOptions.force = true;
            sqliteOnly.push_back(arg);
        } else if (arg == "--keep-partial" && flag() && sdbdump::kHaveSqlite) {
            o->sqliteOptions.keepPartial = true;
            sqliteOnly.push_back(arg);
        } else if (arg == "--delimiter") {
            if (!value(&v)) return Usage("--delimiter needs a character");
            if (v == "tab" || v == "\\t") v.assign(1, '\t');
            if (v.size() != 1 || v[0] == '"' || v[0] == '\r' || v[0] == '\n')
                return Usage("the delimiter must be one character other than '\"' and a line end");
            o->format.delimiter = v[0];
            notSqlite.push_back(arg);
        } else if (arg == "--null") {
            if (!value(&v)) return Usage("--null needs a text");
            o->format.nullText = v;
            notSqlite.push_back(arg);
        } else if (arg == "--encoding") {
            if (!value(&v)) return Usage("--encoding needs a name");
            if (!SdbEncodingFromName(v.c_str(), &o->encoding))
                return Usage("unknown encoding '" + v + "': 437, 850, 1252, latin1 or raw");
        } else if (arg == "--limit") {
            if (!value(&v) || !ParseNumber(v, UINT32_MAX, false, &n)) return Usage("--limit needs a number of records");
            o->limit = static_cast<uint32_t>(n);
        } else if (arg == "--at") {
            if (!value(&v) || !ParseNumber(v, UINT32_MAX, true, &n))
                return Usage("--at needs a position (decimal, or hex after 0x) below 2^32");
            o->at = static_cast<uint32_t>(n);
            notSqlite.push_back(arg);
        } else if (arg == "--buffer-kb") {
            // The filter forms kilobytes times 1024 in 32 bits.
            if (!value(&v) || !ParseNumber(v, 4194303, false, &n))
                return Usage("--buffer-kb needs a number of kilobytes from 0 to 4194303");
            o->bufferKb = static_cast<int64_t>(n);
        } else if (arg == "--filter") {
            if (!value(&v) || v.empty()) return Usage("--filter needs the path of the filter library");
            o->filterPath = v;
        } else if (arg == "--") {
            for (++i; i < argc; ++i) files.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option '" + std::string(argv[i]) + "'");
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) return Usage("no FILE given");
    if (files.size() > 1) return Usage("one FILE at a time");
    if (o->at && o->limit) return Usage("--at reads one record; --limit does not go with it");
    o->file = files[0];
    if (o->sqlite) {
        if (!notSqlite.empty()) return Usage(notSqlite[0] + " does not go with --format sqlite");
        if (o->sqliteOptions.output.empty()) return Usage("--format sqlite needs --output OUT.db");
        if (o->sqliteOptions.table.empty()) {
            o->sqliteOptions.table = sdbdump::DefaultTableName(o->file);
            std::string why;
            if (!sdbdump::UsableTableName(o->sqliteOptions.table, &why))
                return Usage("no table name from '" + o->file + "': " + why + "; name one with --table");
        }
        o->sqliteOptions.raw = o->format.raw;
        o->sqliteOptions.positions = o->format.positions;
        o->sqliteOptions.limit = o->limit;
    } else if (!sqliteOnly.empty()) {
        return Usage(sqliteOnly[0] + " goes with --format sqlite only");
    }
    return kExitOk;
}

std::string BaseName(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// "12000 of 50000 records" on stderr, overwritten in place, when stderr is a
// terminal and the dump takes a while.
class Progress {
  public:
    explicit Progress(uint32_t announced)
        : shown_(SDBDUMP_ISATTY(SDBDUMP_FILENO(stderr)) != 0),
          announced_(announced),
          start_(std::chrono::steady_clock::now()),
          last_(start_) {}
    void Update(uint32_t records) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        char line[96];
        const int n = std::snprintf(line, sizeof line, "\rsdbdump: %u of %u records", records, announced_);
        if (n > 0) {
            width_ = std::max(width_, static_cast<size_t>(n));
            std::fputs(line, stderr);
            std::fflush(stderr);
            drawn_ = true;
        }
    }
    void Clear() {
        if (!drawn_) return;
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
        std::fflush(stderr);
        drawn_ = false;
    }

  private:
    bool shown_;
    uint32_t announced_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
    size_t width_ = 0;
    bool drawn_ = false;
};

void TraceLine(void* context, const char* line) {
    static_cast<Output*>(context)->Line(line);
}

int OpenFailure(SdbResult result, const std::string& file, const char* message) {
    if (result == SDB_ERROR_FORMAT) {
        std::fprintf(stderr, "sdbdump: error: %s: %s\n", file.c_str(), message);
        return kExitNotDatabase;
    }
    std::fprintf(stderr, "sdbdump: error: %s\n", message);
    switch (result) {
        case SDB_ERROR_ARGUMENT:
            return kExitUsage;
        case SDB_ERROR_FILE:
            return kExitFile;
        case SDB_ERROR_FILTER:
            return kExitFilter;
        default:
            return kExitMemory;
    }
}

const char* StatusName(SdbStatus status) {
    switch (status) {
        case SDB_STATUS_READY:
            return "nothing read";
        case SDB_STATUS_STOPPED:
            return "stopped";
        case SDB_STATUS_COMPLETE:
            return "complete";
        case SDB_STATUS_TRUNCATED:
            return "truncated";
        case SDB_STATUS_READ_ERROR:
            return "read error";
        case SDB_STATUS_NO_MEMORY:
            return "out of memory";
    }
    return "unknown";
}

// What is wrong with a truncated file, after its records were read.
std::string Truncation(const SdbSession* session, const std::string& file) {
    const uint32_t read = SdbSessionRecordsRead(session);
    const uint32_t announced = SdbSessionAnnouncedRecords(session);
    if (!SdbSessionHeaderComplete(session)) {
        return file + ": the file ends inside its header; " + std::to_string(read) + " records read";
    }
    if (read < announced) {
        return file + ": the data ends before the " + std::to_string(announced) + " records the header announces; " +
               std::to_string(read) + " records read";
    }
    return file + ": the data ends inside the last record (record " + std::to_string(read) + ")";
}

// Where records begin near a position where none does.
std::string NearestRecords(uint32_t before, uint32_t after) {
    if (before != UINT32_MAX && after != UINT32_MAX) {
        return "the records nearest to it begin at " + std::to_string(before) + " and " + std::to_string(after);
    }
    if (before != UINT32_MAX) return "the last record begins at " + std::to_string(before);
    if (after != UINT32_MAX) return "the first record begins at " + std::to_string(after);
    return "it has no records";
}

#if SDBDUMP_HAVE_SQLITE
int RunSqlite(const Options& o) {
    using sdbdump::ExportResult;
    const sdbdump::SqliteOptions& so = o.sqliteOptions;
    const ExportResult target = sdbdump::CheckSqliteTarget(so);
    if (target != ExportResult::kDone) return kExitOutput;

    SdbSessionOptions options;
    SdbSessionOptionsInit(&options);
    options.filterPath = o.filterPath.empty() ? nullptr : o.filterPath.c_str();
    options.bufferKb = o.bufferKb;
    options.encoding = o.encoding;
    SdbSession* session = nullptr;
    char message[1024];
    const SdbResult opened = SdbSessionOpen(o.file.c_str(), &options, &session, message, sizeof message);
    if (opened != SDB_OK) return OpenFailure(opened, o.file, message);
    if (sdbdump::SqliteColumnNames(session, so.positions).empty()) {
        if (!SdbSessionHeaderComplete(session)) {
            std::fprintf(stderr, "sdbdump: error: %s; nothing written\n", Truncation(session, o.file).c_str());
            SdbSessionClose(session);
            return kExitTruncated;
        }
        std::fprintf(stderr,
                     "sdbdump: error: %s has no field with values, and a table needs a column "
                     "(--positions gives one)\n",
                     o.file.c_str());
        SdbSessionClose(session);
        return kExitUsage;
    }

    const uint32_t announced = SdbSessionAnnouncedRecords(session);
    Progress progress(o.limit ? std::min(*o.limit, announced) : announced);
    const sdbdump::ExportOutcome outcome =
        sdbdump::ExportSqlite(session, so, [&](uint32_t records) { progress.Update(records); });
    progress.Clear();
    int status = kExitOk;
    const uint32_t read = SdbSessionRecordsRead(session);
    switch (outcome.result) {
        case ExportResult::kDone:
            break;
        case ExportResult::kTruncatedKept:
            std::fprintf(stderr, "sdbdump: warning: %s; %s holds the %u records read\n",
                         Truncation(session, o.file).c_str(), so.output.c_str(), outcome.records);
            status = kExitTruncated;
            break;
        case ExportResult::kTruncatedDropped:
            std::fprintf(stderr, "sdbdump: error: %s; nothing written (--keep-partial exports the records read)\n",
                         Truncation(session, o.file).c_str());
            status = kExitTruncated;
            break;
        case ExportResult::kReadError:
            std::fprintf(stderr, "sdbdump: error: %s: the file could not be read after %u records; nothing written\n",
                         o.file.c_str(), read);
            status = kExitFile;
            break;
        case ExportResult::kNoMemory:
            std::fprintf(stderr, "sdbdump: error: out of memory after %u records; nothing written\n", read);
            status = kExitMemory;
            break;
        case ExportResult::kOutputError:
        case ExportResult::kExists:
            status = kExitOutput;
            break;
        case ExportResult::kInterrupted:
            std::fprintf(stderr, "sdbdump: interrupted after %u records; nothing written\n", read);
            break;
    }
    SdbSessionClose(session);
    if (outcome.result == ExportResult::kInterrupted) {
        // End as the signal ends a program, so that the caller sees it.
        std::fflush(stderr);
        std::signal(outcome.signal, SIG_DFL);
        std::raise(outcome.signal);
        return 128 + outcome.signal;
    }
    return status;
}
#endif

int Run(const Options& o) {
    Output out(stdout);
    SdbSessionOptions options;
    SdbSessionOptionsInit(&options);
    options.filterPath = o.filterPath.empty() ? nullptr : o.filterPath.c_str();
    options.bufferKb = o.bufferKb;
    options.encoding = o.encoding;
    if (o.trace) {
        options.trace = &TraceLine;
        options.traceContext = &out;
        out.Line("# sdbdump trace of " + BaseName(o.file) + ", text encoding " + SdbEncodingName(o.encoding));
    }
    SdbSession* session = nullptr;
    char message[1024];
    const SdbResult opened = SdbSessionOpen(o.file.c_str(), &options, &session, message, sizeof message);
    if (opened != SDB_OK) {
        const int status = OpenFailure(opened, o.file, message);
        return out.Finish() ? status : kExitOutput;
    }

    int status = kExitOk;
    if (o.schema && !o.trace) {
        sdbdump::PrintSchema(session, o.file, &out);
    } else if (o.at) {
        uint32_t before = 0;
        uint32_t after = 0;
        const int32_t found = SdbSessionFindRecord(session, *o.at, &before, &after);
        const SdbRecord* record = found == 1 ? SdbSessionReadAt(session, *o.at) : nullptr;
        if (found == 0) {
            std::fprintf(stderr, "sdbdump: error: --at %u: no record of %s begins there; %s\n", *o.at, o.file.c_str(),
                         NearestRecords(before, after).c_str());
            status = kExitUsage;
        } else if (record == nullptr) {
            std::fprintf(stderr, "sdbdump: error: %s: the record at %u could not be read\n", o.file.c_str(), *o.at);
            status = kExitFile;
        } else if (!o.trace) {
            sdbdump::RecordPrinter printer(session, o.format, &out);
            printer.Header();
            printer.Record(*record);
        }
    } else {
        sdbdump::RecordPrinter printer(session, o.format, &out);
        if (!o.trace) printer.Header();
        const uint32_t announced = SdbSessionAnnouncedRecords(session);
        Progress progress(o.limit ? std::min(*o.limit, announced) : announced);
        uint32_t shown = 0;
        while (!out.failed()) {
            uint32_t want = 256;
            if (o.limit) want = std::min(want, *o.limit - shown);
            if (want == 0) break;
            const uint32_t got = SdbSessionReadBatch(session, want);
            for (uint32_t i = 0; i < got && !o.trace; ++i) printer.Record(*SdbSessionBatchRecord(session, i));
            shown += got;
            progress.Update(shown);
            const SdbStatus s = SdbSessionStatus(session);
            if (got == 0 || (s != SDB_STATUS_READY && s != SDB_STATUS_STOPPED)) break;
        }
        progress.Clear();
        const SdbStatus s = SdbSessionStatus(session);
        const uint32_t read = SdbSessionRecordsRead(session);
        if (o.trace) {
            out.Line("# end: " + std::string(StatusName(s)) + "; " + std::to_string(read) + " records read of " +
                     std::to_string(announced) + " announced");
        }
        if (s == SDB_STATUS_TRUNCATED) {
            std::fprintf(stderr, "sdbdump: warning: %s\n", Truncation(session, o.file).c_str());
            status = kExitTruncated;
        } else if (s == SDB_STATUS_READ_ERROR) {
            std::fprintf(stderr, "sdbdump: error: %s: the file could not be read; %u records read\n", o.file.c_str(),
                         read);
            status = kExitFile;
        } else if (s == SDB_STATUS_NO_MEMORY) {
            std::fprintf(stderr, "sdbdump: error: out of memory after %u records\n", read);
            status = kExitMemory;
        }
    }
    SdbSessionClose(session);  // traced too: the trace ends with the release
    if (!out.Finish()) {
        std::fprintf(stderr, "sdbdump: error: cannot write the output\n");
        return kExitOutput;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    if (_isatty(_fileno(stdout))) SetConsoleOutputCP(CP_UTF8);
#endif
    Options options;
    bool done = false;
    const int parsed = Parse(argc, argv, &options, &done);
    if (done || parsed != kExitOk) return parsed;
#if SDBDUMP_HAVE_SQLITE
    if (options.sqlite) return RunSqlite(options);
#endif
    return Run(options);
}
