// --format sqlite: the records of each FILE as a table of an SQLite database
// file, or all in one (--one-table), added to one that is there with --append
// (sqlite_export.h), where the build has SQLite; its row says so either way.

#include <algorithm>
#include <cstdio>

#include "arguments.h"
#include "exit_status.h"
#include "formats.h"
#include "output_file.h"
#include "progress.h"
#include "report.h"
#include "run.h"
#include "sdb/field_types.h"
#include "sdb/host/text.h"
#include "signal_note.h"
#include "sqlite_export.h"

namespace sdb::tools::dump {

namespace {

// The export's options from the others, once every one is taken.
std::optional<std::string> CompleteSqlite(Options* o) {
    // Returns the text of the usage error, or nothing once the options fit together. The database
    // is not touched here; what depends on the contents of OUT.db waits for PlanTables.
    SqliteOptions& so = o->sqliteOptions;
    if (so.output.empty()) return "--format sqlite needs --output OUT.db";
    if (so.output == "-") return "--output must name a file: an SQLite database cannot go to stdout";
    if (so.force && so.append) return "--force replaces OUT.db with all its tables; --append does not go with it";
    if (so.replaceTable && !so.append) return "--replace-table goes with --append";
    if (!so.oneTable.empty() && !so.table.empty()) return "--one-table names the table; --table does not go with it";
    if (o->files.size() > 1 && so.oneTable.empty() && !so.table.empty()) {
        return "--table names the table of one FILE; each FILE makes a table of its own (--one-table NAME puts "
               "them into one)";
    }
    // With one FILE so.table goes in as the choice and comes back as the result, so PlanTables
    // finds the table's name there whether or not --table was given. With several FILEs it stays
    // empty and PlanTables makes the names.
    if (o->files.size() == 1 && so.oneTable.empty()) {
        if (std::string why; !ChooseTableName(so.table, o->files[0], &so.table, &why)) return why;
    }
    // ExportTarget hands these on as the files OUT.db may not be; raw and limit are read by the
    // database when it picks column types and reads records.
    so.inputs = o->files;
    so.raw = o->format.cells.raw;
    so.limit = o->limit;
    return std::nullopt;
}

#if SDBDUMP_HAVE_SQLITE

// What --one-table compares of a column: its name and what its values are
// (the field itself goes with its session).
struct ColumnShape {
    // Compared byte for byte, so "Age" and "age" count as different columns here, although SQLite
    // itself would take them for the same name.
    std::string name;
    std::string meaning;  // "text", "number", "date", "time" or "positions"
    bool operator==(const ColumnShape&) const = default;
};

// The strings are copies, so the shapes of the first FILE can still be compared after AddFile has
// closed its session.
std::vector<ColumnShape> ShapesOf(const std::vector<Column>& columns) {
    std::vector<ColumnShape> shapes;
    for (const Column& c : columns) {
        // A column without a field is the record's position, the same test KindOf makes.
        const char* meaning = "positions";
        if (c.field != nullptr) {
            switch (sdb::format::ValueMeaningOf(c.field->type)) {
                case sdb::format::ValueMeaning::kText:
                    meaning = "text";
                    break;
                case sdb::format::ValueMeaning::kDate:
                    meaning = "date";
                    break;
                case sdb::format::ValueMeaning::kTime:
                    meaning = "time";
                    break;
                // Grouped as KindOf groups them: what is neither text, date nor time is stored as
                // a number, so two such field types count as the same kind.
                default:
                    meaning = "number";
                    break;
            }
        }
        shapes.push_back({c.name, meaning});
    }
    return shapes;
}

// How the columns of a FILE differ from those of the table's first FILE, or
// nothing when they agree: the same names, in the same order, of the same
// kinds.
std::optional<std::string> ColumnsDiffer(const std::vector<ColumnShape>& first, const std::vector<ColumnShape>& these) {
    auto described = [](const ColumnShape& c) { return "'" + c.name + "' (" + c.meaning + ")"; };
    // Only the columns both have are compared here, and the first difference is the one told,
    // counted from 1. With (id number, name text) in the table and (id number, name date) in the
    // FILE, i = 1 gives "its column 2 is 'name' (date) where the table has 'name' (text)".
    for (size_t i = 0; i < std::min(first.size(), these.size()); ++i) {
        if (first[i] != these[i]) {
            return "its column " + std::to_string(i + 1) + " is " + described(these[i]) + " where the table has " +
                   described(first[i]);
        }
    }
    // The shared columns agree by now, so only the count can still differ: a FILE with one more
    // column at its end gets past the loop and is told here.
    if (first.size() == these.size()) return std::nullopt;
    return "it has " + sdb::host::Counted(these.size(), "column", "columns") + " where the table has " +
           std::to_string(first.size());
}

// One run of the export: the database and what it has made so far.
class SqliteRun {
  public:
    // The database keeps a reference to so_, which lies inside o, so o must outlive the run.
    // Members are initialized in the order they are declared, so database_ has to stay below so_.
    explicit SqliteRun(const Options& o) : o_(o), so_(o.sqliteOptions), database_(so_) {}
    int Run();

  private:
    // Needs the database open, since it looks names up in it, and must run before AddFile, which
    // takes its table from names_. Returns the reason for a refusal, or nothing.
    std::optional<std::string> PlanTables();
    int AddFile(size_t index, Progress* files);
    // Reports what became of one FILE and turns it into an exit status. It reads the session, so
    // it has to come before the session is closed.
    int Told(const ExportOutcome& outcome, SdbSession* session, const std::string& file, const std::string& table);

    const Options& o_;
    const SqliteOptions& so_;
    SqliteDatabase database_;
    std::vector<std::string> names_;         // each FILE's table
    std::vector<ColumnShape> firstColumns_;  // --one-table: of the FILE that made the table
    std::string tableMaker_;
    bool tableMade_ = false;  // --one-table: made by an earlier FILE
    // Raised once a FILE's transaction is committed. While it is zero Run returns without Finish,
    // so a new OUT.db is not put in place.
    uint32_t tablesAdded_ = 0;
};

// The table of each FILE, and whether OUT.db lets them be made.
std::optional<std::string> SqliteRun::PlanTables() {
    std::string why;
    // With --one-table each FILE gets the same name, so AddFile can use names_[index] without
    // asking which mode it is in.
    if (!so_.oneTable.empty()) {
        names_.assign(o_.files.size(), so_.oneTable);
    } else if (o_.files.size() == 1) {
        names_ = {so_.table};
    } else if (!TableNamesOf(o_.files, &names_, &why)) {
        return why;
    }
    // Every name is looked up before the first FILE is read, so a clash with the last one is
    // refused while OUT.db is still unchanged.
    for (size_t i = 0; i < names_.size(); ++i) {
        // With --one-table the remaining names equal the first, which has just been looked up.
        if (i > 0 && names_[i] == names_[0] && !so_.oneTable.empty()) break;
        const std::string type = database_.TypeOfName(names_[i]);
        if (type.empty()) continue;
        // Refused even with --replace-table, because BeginTable clears the name with DROP TABLE,
        // which does not remove a view, an index or a trigger.
        if (type != "table") return so_.output + ": the name '" + names_[i] + "' is taken by a " + type + " there";
        if (!so_.replaceTable) {
            return so_.output + ": a table '" + names_[i] +
                   "' is there already; nothing is added (--replace-table replaces it)";
        }
    }
    return std::nullopt;
}

int SqliteRun::Told(const ExportOutcome& outcome, SdbSession* session, const std::string& file,
                    const std::string& table) {
    switch (outcome.result) {
        case ExportResult::kDone:
            return Ending(session, file);  // a damaged file's records, as read, with its warnings
        case ExportResult::kTruncatedKept:
            return Ending(session, file,
                          "; " + (o_.files.size() > 1 ? "its table '" + table + "'" : so_.output) + " holds the " +
                              sdb::host::Counted(outcome.records, "record", "records") + " read");
        case ExportResult::kTruncatedDropped:
            // With several FILEs the run goes on to the next one, so this is a warning; with one
            // FILE nothing is left to write and it is an error. The status is the same in both
            // cases.
            if (o_.files.size() > 1) {
                Warning(file + ": " + StatusMessage(session) +
                        "; no table made of it (--keep-partial exports the records read)");
            } else {
                Error(file + ": " + StatusMessage(session) +
                      "; nothing written (--keep-partial exports the records read)");
            }
            TellDamage(session, file);
            return kExitDamaged;
        case ExportResult::kReadError:
        case ExportResult::kNoMemory:
            return Ending(session, file, o_.files.size() > 1 ? "; no table made of it" : "; nothing written");
        // The message already begins with OUT.db, so the FILE is not put before it. Run stops at
        // this status instead of trying the next FILE.
        case ExportResult::kOutputError:
            Error(outcome.message);
            return kExitOutput;
        case ExportResult::kExists:
            Error(outcome.message);
            return kExitOutputExists;
        case ExportResult::kInterrupted:
            break;
    }
    const std::string kept = so_.append && tablesAdded_ > 0
                                 ? "; the " + sdb::host::Counted(tablesAdded_, "table", "tables") + " added before stay"
                                 : "; nothing written";
    sdb::tools::Tell(kTool, "interrupted after " +
                                sdb::host::Counted(SdbSessionRecordsRead(session), "record", "records") +
                                (o_.files.size() > 1 ? " of " + file : "") + kept);
    // This status is not the one the process ends with: Run asks database_.signal() before it
    // looks at the status, and ends by the signal.
    return kExitOk;
}

// Takes one FILE from opening to closing. Each return after the session is open must first call
// NoteRead, which still needs the session, and then SdbSessionClose.
int SqliteRun::AddFile(size_t index, Progress* files) {
    const std::string& file = o_.files[index];
    int status = kExitOk;
    const ExportSource source = OpenExportSource(o_, file, "a table", &status);
    if (source.session == nullptr) return status;
    SdbSession* session = source.session;
    // TableOfFile keeps a pointer to these columns, so source has to live until AddTable has
    // returned.
    const std::vector<Column>& columns = source.columns;
    // Refused before anything is made, rather than by SQLite half-way.
    const size_t limit = SqliteColumnLimit();
    // The source column of --one-table takes a place of its own: at a limit of 2000, a FILE with
    // 2000 columns fits a table of its own but is refused here with --one-table, as 2001.
    if (columns.size() + (so_.oneTable.empty() ? 0 : 1) > limit) {
        Error(file + ": " + sdb::host::Counted(columns.size(), "column", "columns") + " to export, more than the " +
              std::to_string(limit) + " an SQLite table holds here: nothing is made" +
              (o_.files.size() > 1 ? " of it" : "") + " (--columns chooses fewer)");
        NoteRead(o_, session, file, 0, kExitRefused);
        SdbSessionClose(session);
        return kExitRefused;
    }
    // Set up as a table to be made. BeginTable drops an old one only when create and replace are
    // both set, so clearing create below also keeps --replace-table from dropping the rows of
    // earlier FILEs.
    TableOfFile table{names_[index], &columns, std::nullopt, true, so_.replaceTable};
    if (!so_.oneTable.empty()) {
        table.source = file;
        for (const Column& c : columns) {
            // SQLite compares column names without regard to case, so a field named "Source" would
            // clash with the added column and CREATE TABLE would fail.
            if (sdb::host::AsciiLower(c.name) == kSourceColumn) {
                Error(file + ": a column of it is named '" + c.name +
                      "', as --one-table names the column of the FILEs");
                NoteRead(o_, session, file, 0, kExitRefused);
                SdbSessionClose(session);
                return kExitRefused;
            }
        }
        // Still false when the FILEs before this one failed, since their CREATE TABLE was rolled
        // back with their rows; this FILE then makes the table and sets its columns.
        if (tableMade_) {
            table.create = false;
            // The insert names no columns and fills them by position, so the same columns in
            // another order would put values under the wrong names.
            if (const std::optional<std::string> differ = ColumnsDiffer(firstColumns_, ShapesOf(columns))) {
                Error(file + ": not added to the table '" + so_.oneTable + "' made of " + tableMaker_ + ": " + *differ);
                NoteRead(o_, session, file, 0, kExitRefused);
                SdbSessionClose(session);
                return kExitRefused;
            }
        }
    }
    const uint32_t announced = SdbSessionAnnouncedRecords(session);
    // The total for one FILE is the smaller of the limit and the announced count: a limit of 100
    // with 250 announced gives 100, a limit of 500 gives 250.
    Progress records(o_.files.size() > 1 ? 0 : (o_.limit ? std::min(*o_.limit, announced) : announced));
    // Called after each batch while AddTable runs, so capturing locals by reference is fine. With
    // several FILEs the count shown is of the FILEs before this one, not of records.
    const ExportOutcome outcome = database_.AddTable(session, table, [&](uint32_t read) {
        if (o_.files.size() > 1) {
            files->Update(static_cast<uint32_t>(index));
        } else {
            records.Update(read);
        }
    });
    // Both progress displays are cleared before Told writes its messages.
    records.Clear();
    files->Clear();
    // A truncated FILE that was kept has been committed like a whole one, so it counts as added
    // and may be the one that sets the columns.
    if (outcome.result == ExportResult::kDone || outcome.result == ExportResult::kTruncatedKept) {
        ++tablesAdded_;
        if (!tableMade_) {
            firstColumns_ = ShapesOf(columns);
            tableMaker_ = file;
        }
        tableMade_ = true;
    }
    // Comes after the count above, which Told reads for an interrupted run. An interrupted FILE
    // has not raised it, so it covers the FILEs before this one.
    status = Told(outcome, session, file, names_[index]);
    // outcome.records also counts records that were inserted and then rolled back, so a FILE whose
    // table was given up is noted with 0.
    const bool kept = outcome.result == ExportResult::kDone || outcome.result == ExportResult::kTruncatedKept;
    NoteRead(o_, session, file, kept ? outcome.records : 0, status);
    SdbSessionClose(session);
    return status;
}

int SqliteRun::Run() {
    // Checked before Open, so a target that is refused costs no temporary file and no FILE is
    // read.
    if (const std::optional<OutputFailure> refused = CheckOutputTarget(ExportTarget(so_))) {
        Error(refused->message);
        return refused->status;
    }
    if (const ExportOutcome opened = database_.Open(); opened.result != ExportResult::kDone) {
        if (opened.result == ExportResult::kInterrupted) return sdb::tools::EndBySignal(opened.signal);
        Error(opened.message);
        return kExitOutput;
    }
    // Returning without Finish is enough to clean up: the destructor of the database closes it and
    // removes the temporary file of a new OUT.db.
    if (const std::optional<std::string> refused = PlanTables()) {
        Error(*refused);
        return kExitOutputExists;
    }
    // The worst status of a FILE is the run's: the highest.
    int worst = kExitOk;
    Progress files(o_.files.size() > 1 ? static_cast<uint32_t>(o_.files.size()) : 0, "files");
    for (size_t i = 0; i < o_.files.size(); ++i) {
        files.Update(static_cast<uint32_t>(i));
        const int status = AddFile(i, &files);
        // Asked after each FILE, whatever its status, so a signal that came after the commit also
        // ends the run before the next FILE is opened.
        if (database_.signal() != 0) {
            database_.Abandon();  // before the end by the signal, which leaves no temporary file
            return sdb::tools::EndBySignal(database_.signal());
        }
        // Tables added before go with the temporary file of a new OUT.db; in one written in place
        // they are already committed and stay.
        if (status == kExitOutput || status == kExitOutputExists) return status;  // OUT.db cannot take more
        // FILEs that end with 0, 5 and 7 make the run end with 7, while the table of the first
        // still goes into OUT.db.
        worst = std::max(worst, status);
    }
    files.Clear();
    // No FILE made a table: no OUT.db is made (and one that was there stays as it was).
    if (tablesAdded_ == 0) return worst;
    const ExportOutcome finished = database_.Finish();
    // Finish has already removed the temporary file when it reports this, so Abandon is not needed
    // here.
    if (finished.result == ExportResult::kInterrupted) return sdb::tools::EndBySignal(finished.signal);
    if (finished.result != ExportResult::kDone) {
        Error(finished.message);
        return finished.result == ExportResult::kExists ? kExitOutputExists : kExitOutput;
    }
    return worst;
}

// LoadSqlite has to succeed before the run starts: the sqlite3_ calls go through a pointer that is
// null until then.
int RunSqlite(const Options& o) {
    std::string why;
    if (!LoadSqlite(&why)) {
        Error(why);
        return kExitOutput;
    }
    SqliteRun run(o);
    return run.Run();
}
#endif

}  // namespace

// The row is there in both builds, without SQLite with builtWithout in place of run, which is why
// CompleteSqlite stands outside the #if. A const object at namespace scope is local to its file
// unless declared extern, and constinit has it initialized at compile time, so its use does not
// depend on the order in which files are initialized.
extern constinit const FormatRow kSqliteFormat = {
    .name = "sqlite",
    .summary = "sqlite (below)",
    .writesFile = true,
#if SDBDUMP_HAVE_SQLITE
    .run = &RunSqlite,
#else
    .builtWithout = "SQLite",
#endif
    .takes = "--output --table --force --keep-partial --append --replace-table --one-table",
    .refuses =
        "--schema --trace --check --no-header --typed-header --delimiter --null --at --date-format "
        "--time-format",
    .complete = &CompleteSqlite,
    .severalFilesUsage = "--format sqlite --output OUT.db [options] FILE...",
    .sectionHeading = "sqlite (--format sqlite --output OUT.db FILE...):",
    .sectionNote =
        "A table per FILE, named after it (--table: the one FILE's), made unique\n"
        "without regard to case with _2, _3, ...; --one-table NAME puts them in\n"
        "one. Each FILE is one transaction: a FILE that is damaged (a warning,\n"
        "exit 5, unless --keep-partial), is no database or differs from the\n"
        "table leaves no row of its own, and the others go in; the highest\n"
        "status of a FILE is the exit status, and no FILE made a table leaves no\n"
        "OUT.db. A new OUT.db is written as a hidden temporary file beside it,\n"
        ".OUT.db.sdbdump-tmp-PID-XXXXXX, and renamed into place once complete: a\n"
        "failure at any point, SIGINT, SIGTERM or SIGHUP leave no OUT.db (and one\n"
        "that was there as it was). On SIGINT, SIGTERM or SIGHUP sdbdump ends by\n"
        "that signal once the temporary file is removed. Through a symbolic link\n"
        "the file it leads to is replaced; a replaced file keeps its permission\n"
        "bits, and its owner and group where the user may set them. --append\n"
        "writes an OUT.db that is there in place, through SQLite's own\n"
        "transactions and locks: a copy renamed over it would lose what another\n"
        "program writes to it meanwhile, and a WAL database's last transactions;\n"
        "a signal takes back the FILE being added, the ones before it stay.\n"
        "A table holds at most as many columns as SQLite's column limit (2000\n"
        "unless SQLite was built otherwise; _position counts as one): a FILE with\n"
        "more is refused before anything is made (exit 7); --columns chooses fewer.",
};

}  // namespace sdb::tools::dump
