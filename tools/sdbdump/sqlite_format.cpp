// --format sqlite: the records as one table of an SQLite database file
// (sqlite_export.h), where the build has SQLite; its row says so either way.

#include <algorithm>
#include <cstdio>

#include "arguments.h"
#include "exit_status.h"
#include "formats.h"
#include "output_file.h"
#include "progress.h"
#include "run.h"
#include "sdb/host/text.h"
#include "signal_note.h"
#include "sqlite_export.h"

namespace sdb::tools::dump {

namespace {

// The export's options from the others, once every one is taken.
std::optional<std::string> CompleteSqlite(Options* o) {
    SqliteOptions& so = o->sqliteOptions;
    if (so.output.empty()) return "--format sqlite needs --output OUT.db";
    if (so.output == "-") return "--output must name a file: an SQLite database cannot go to stdout";
    if (std::string why; !ChooseTableName(so.table, o->files[0], &so.table, &why)) return why;
    so.input = o->files[0];
    so.raw = o->format.cells.raw;
    so.limit = o->limit;
    return std::nullopt;
}

#if SDBDUMP_HAVE_SQLITE
int RunSqlite(const Options& o) {
    const std::string& file = o.files[0];
    const SqliteOptions& so = o.sqliteOptions;
    if (const std::optional<OutputFailure> refused = CheckOutputTarget(ExportTarget(so))) {
        Error(refused->message);
        return refused->status;
    }
    int status = kExitOk;
    const ExportSource source = OpenExportSource(o, file, "a table", &status);
    if (source.session == nullptr) return status;
    SdbSession* session = source.session;
    const std::vector<Column>* columns = &source.columns;
    // Refused before anything is made, rather than by SQLite half-way.
    if (const size_t limit = SqliteColumnLimit(); columns->size() > limit) {
        Error(file + ": " + sdb::host::Counted(columns->size(), "column", "columns") + " to export, more than the " +
              std::to_string(limit) + " an SQLite table holds here: nothing is made (--columns chooses fewer)");
        SdbSessionClose(session);
        return kExitRefused;
    }

    const uint32_t announced = SdbSessionAnnouncedRecords(session);
    Progress progress(o.limit ? std::min(*o.limit, announced) : announced);
    const ExportOutcome outcome =
        ExportSqlite(session, so, *columns, [&](uint32_t records) { progress.Update(records); });
    progress.Clear();
    switch (outcome.result) {
        case ExportResult::kDone:
            break;
        case ExportResult::kTruncatedKept:
            status = Ending(
                session, file,
                "; " + so.output + " holds the " + sdb::host::Counted(outcome.records, "record", "records") + " read");
            break;
        case ExportResult::kTruncatedDropped:
            Error(file + ": " + StatusMessage(session) + "; nothing written (--keep-partial exports the records read)");
            status = kExitDamaged;
            break;
        case ExportResult::kReadError:
        case ExportResult::kNoMemory:
            status = Ending(session, file, "; nothing written");
            break;
        case ExportResult::kOutputError:
            Error(outcome.message);
            status = kExitOutput;
            break;
        case ExportResult::kExists:
            Error(outcome.message);
            status = kExitOutputExists;
            break;
        case ExportResult::kInterrupted:
            sdb::tools::Tell(kTool, "interrupted after " +
                                        sdb::host::Counted(SdbSessionRecordsRead(session), "record", "records") +
                                        "; nothing written");
            break;
    }
    SdbSessionClose(session);
    if (outcome.result == ExportResult::kInterrupted) {
        return sdb::tools::EndBySignal(outcome.signal);  // so that the caller sees it
    }
    return status;
}
#endif

}  // namespace

extern constinit const FormatRow kSqliteFormat = {
    .name = "sqlite",
    .summary = "sqlite (below)",
    .writesFile = true,
#if SDBDUMP_HAVE_SQLITE
    .run = &RunSqlite,
#else
    .builtWithout = "SQLite",
#endif
    .takes = "--output --table --force --keep-partial",
    .refuses =
        "--schema --trace --check --no-header --typed-header --delimiter --null --at --date-format "
        "--time-format",
    .complete = &CompleteSqlite,
    .sectionHeading = "sqlite (--format sqlite --output OUT.db):",
    .sectionNote =
        "OUT.db is written as a hidden temporary file beside it,\n"
        ".OUT.db.sdbdump-tmp-PID-XXXXXX, in one transaction, and renamed into place\n"
        "once complete: a failure at any point, SIGINT, SIGTERM or SIGHUP leave no\n"
        "OUT.db (and one that was there as it was). On SIGINT, SIGTERM or SIGHUP\n"
        "sdbdump ends by that signal once the temporary file is removed. Through a\n"
        "symbolic link the file it leads to is replaced; a replaced file keeps its\n"
        "permission bits, and its owner and group where the user may set them.\n"
        "A table holds at most as many columns as SQLite's column limit (2000\n"
        "unless SQLite was built otherwise; _position counts as one): a FILE with\n"
        "more is refused before anything is made (exit 7); --columns chooses fewer.",
};

}  // namespace sdb::tools::dump
