// sdbdump --format sqlite: the records of each FILE as a table of an SQLite
// database, each FILE in a transaction of its own.  A new OUT.db is written
// into a temporary file beside it and renamed into place only once it is
// complete, so that OUT.db is never there half-written; with --append one
// that is there is written in place through SQLite's own transactions.

#include <sqlite3ext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "columns.h"
#include "exit_status.h"
#include "output_file.h"
#include "read_ahead.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"
#include "sdb/host/files.h"
#include "sdb/host/module_library.h"
#include "signal_note.h"
#include "sqlite_export.h"
#include "sqlite_module.h"

namespace {

// SQLite's routines as the module hands them (LoadSqlite); every sqlite3_
// call of this file goes through them (sqlite3ext.h).
const sqlite3_api_routines* sqlite3_api = nullptr;
SdbdumpSqliteCountNoMemoryFn countNoMemory = nullptr;

}  // namespace

namespace sdb::tools::dump {

namespace {

// ---------------------------------------------------------------------------
// The table.
// ---------------------------------------------------------------------------

enum class Kind {
    kPosition,    // INTEGER: the record's position
    kText,        // TEXT, UTF-8
    kTextBytes,   // BLOB: the text's bytes as they are (the raw encoding)
    kNumber,      // REAL; a NaN (which SQLite would store as NULL) as its 8 bytes
    kDate,        // TEXT yyyy-mm-dd; a day no calendar shows as its 8 bytes
    kTime,        // TEXT hh:mm:ss; a fraction outside a day as its 8 bytes
    kEightBytes,  // BLOB: the 8 bytes in file order (--raw)
};

const char* DeclaredType(Kind kind) {
    switch (kind) {
        case Kind::kPosition:
            return "INTEGER";
        case Kind::kText:
        case Kind::kDate:
        case Kind::kTime:
            return "TEXT";
        case Kind::kNumber:
            return "REAL";
        case Kind::kTextBytes:
        case Kind::kEightBytes:
            return "BLOB";
    }
    return "BLOB";
}

// Records inserted by one statement: the statement's start and end, and
// SQLite's search for the table's last row, paid once for them all.
constexpr int kRowsPerInsert = 32;

// A column of the table: its field, how its values are stored, and the text
// bound for it in each row of the insert.
struct SqlColumn {
    Column column;
    Kind kind;
    std::vector<std::string> buffers;  // a row's each
};

Kind KindOf(const Column& column, bool rawBytes, bool rawText) {
    if (column.field == nullptr) return Kind::kPosition;
    switch (sdb::format::ValueMeaningOf(column.field->type)) {
        case sdb::format::ValueMeaning::kText:
            return rawText ? Kind::kTextBytes : Kind::kText;
        case sdb::format::ValueMeaning::kDate:
            return rawBytes ? Kind::kEightBytes : Kind::kDate;
        case sdb::format::ValueMeaning::kTime:
            return rawBytes ? Kind::kEightBytes : Kind::kTime;
        default:
            return rawBytes ? Kind::kEightBytes : Kind::kNumber;
    }
}

// SQLite without its count of the memory it takes, which costs a lock
// around every allocation.  Set once, before the export's first connection
// and while no other is open (sqlite3_shutdown requires it): sdbdump's one
// user of SQLite is this thread, and SqliteColumnLimit's connection is
// closed by then.
void CountNoMemory() {
    static const bool set = countNoMemory() != 0;
    (void)set;
}

}  // namespace

// The database being written, the table being filled, and everything to undo.
struct SqliteDatabase::State {
    explicit State(const SqliteOptions& options) : options_(options) {}
    ~State() { Discard(); }

    // The first failure is the one told.
    bool Fail(const std::string& what) {
        if (message_.empty()) message_ = options_.output + ": " + what;
        return false;
    }
    bool FailSqlite(const std::string& what) {
        return Fail(what + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"));
    }
    bool Exec(const std::string& sql, const char* what) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
        Fail(std::string(what) + ": " + (message != nullptr ? message : sqlite3_errmsg(db_)));
        sqlite3_free(message);
        return false;
    }
    ExportOutcome Failed(ExportResult result) {
        ExportOutcome outcome;
        outcome.result = signals_.received() != 0 ? ExportResult::kInterrupted : result;
        outcome.signal = signals_.received();
        outcome.message = message_;
        return outcome;
    }
    bool OpenNew();
    bool OpenInPlace();
    bool BeginTable(const TableOfFile& table, bool rawText);
    // A record's values bound as the parameters of a row of the insert.
    int BindRecord(sqlite3_stmt* insert, int row, const SdbRecord& record);
    bool Insert(const SdbRecord& record);
    // The records first to first + rowsPerInsert_ - 1 of a batch, by one
    // statement.
    bool InsertRows(const RecordBatch& batch, uint32_t first);
    void EndStatement() {
        if (insert_ != nullptr) sqlite3_finalize(insert_);
        if (insertRows_ != nullptr) sqlite3_finalize(insertRows_);
        insert_ = nullptr;
        insertRows_ = nullptr;
    }
    // The transaction of a table given up; the database as it was before it.
    void RollBack() {
        EndStatement();
        if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void CloseDatabase() {
        EndStatement();
        if (db_ != nullptr) sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    void Discard();

    const SqliteOptions& options_;
    sdb::tools::SignalNote signals_;  // before the temporary file exists, so that no signal can leave it behind
    sdb::tools::OutputFile file_;
    bool inPlace_ = false;  // an OUT.db that is there, written with append
    SdbSession* session_ = nullptr;
    std::vector<SqlColumn> columns_;
    std::optional<std::string> source_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;      // a row
    sqlite3_stmt* insertRows_ = nullptr;  // rowsPerInsert_ rows, where that is more than one
    int rowsPerInsert_ = 1;
    int parametersPerRow_ = 0;
    std::string message_;
};

bool SqliteDatabase::State::OpenNew() {
    if (const std::optional<sdb::tools::OutputFailure> failed = file_.Begin(ExportTarget(options_))) {
        message_ = failed->message;
        return false;
    }
    // Empty, the temporary file is an empty database to SQLite, which takes
    // the name as UTF-8 on every system.
    const std::string temp = file_.temporary();
    CountNoMemory();
    if (sqlite3_open_v2(temp.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        return FailSqlite("cannot open " + temp);
    }
    // The file is a scratch copy until it is renamed into place, and a failed
    // export removes it: no flush to disk but the publisher's at the end.  The
    // journal is kept in memory, so that a FILE that fails takes back its
    // own table alone (the pages of a new table are not journaled).  Pages
    // of 64 KiB, SQLite's largest, fill a table that only grows at its end in
    // about an eighth less time than the default 4 KiB (docs/bench); the
    // cache stays SQLite's default size, so that memory does not grow with
    // the records.  The connection is this thread's alone
    // (SQLITE_OPEN_NOMUTEX): no lock is taken around each call.
    return Exec(
        "PRAGMA page_size=65536; PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; "
        "PRAGMA locking_mode=EXCLUSIVE;",
        "cannot set up the database");
}

bool SqliteDatabase::State::OpenInPlace() {
    inPlace_ = true;
    // The database as it is, with its own journal mode: SQLite's transactions
    // keep every other table as it was, and its locks keep out a writer that
    // would otherwise lose its changes to a copy put back over them.
    CountNoMemory();
    if (sqlite3_open_v2(options_.output.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        return FailSqlite("cannot open the database");
    }
    sqlite3_busy_timeout(db_, 10000);
    // Asked of the file now, so that one that is no database is refused before any FILE is read.
    return Exec("SELECT count(*) FROM sqlite_master", "is not a database SQLite can add to");
}

bool SqliteDatabase::State::BeginTable(const TableOfFile& table, bool rawText) {
    source_ = table.source;
    parametersPerRow_ = static_cast<int>(table.columns->size()) + (source_ ? 1 : 0);
    // As many rows as the parameters of one statement allow, up to kRowsPerInsert.
    const int parameterLimit = sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    rowsPerInsert_ = std::clamp(parameterLimit / std::max(parametersPerRow_, 1), 1, kRowsPerInsert);
    columns_.clear();
    for (const Column& c : *table.columns) {
        columns_.push_back({c, KindOf(c, options_.raw, rawText),
                            std::vector<std::string>(static_cast<size_t>(rowsPerInsert_),
                                                     std::string(SDB_FORMATTED_VALUE_SIZE, '\0'))});
    }
    const std::string name = QuotedIdentifier(table.name);
    std::string create = "CREATE TABLE " + name + " (";
    std::string row = "(";
    if (source_) {
        create += QuotedIdentifier(kSourceColumn) + " TEXT" + (columns_.empty() ? "" : ", ");
        row += columns_.empty() ? "?" : "?, ";
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
        create +=
            (i == 0 ? "" : ", ") + QuotedIdentifier(columns_[i].column.name) + " " + DeclaredType(columns_[i].kind);
        row += i == 0 ? "?" : ", ?";
    }
    create += ")";
    row += ")";
    const std::string insert = "INSERT INTO " + name + " VALUES " + row;
    std::string insertRows = insert;
    for (int r = 1; r < rowsPerInsert_; ++r) insertRows += ", " + row;
    if (!Exec("BEGIN", "cannot begin the transaction")) return false;
    if (table.create && table.replace && !Exec("DROP TABLE IF EXISTS " + name, "cannot drop the table to replace")) {
        return false;
    }
    if (table.create && !Exec(create, "cannot create the table")) return false;
    if (sqlite3_prepare_v2(db_, insert.c_str(), static_cast<int>(insert.size()), &insert_, nullptr) != SQLITE_OK ||
        (rowsPerInsert_ > 1 && sqlite3_prepare_v2(db_, insertRows.c_str(), static_cast<int>(insertRows.size()),
                                                  &insertRows_, nullptr) != SQLITE_OK)) {
        return FailSqlite("cannot prepare the insert");
    }
    return true;
}

int SqliteDatabase::State::BindRecord(sqlite3_stmt* insert, int row, const SdbRecord& record) {
    int parameter = 1 + row * parametersPerRow_;
    int rc = SQLITE_OK;
    if (source_) rc = sqlite3_bind_text(insert, parameter++, source_->c_str(), -1, SQLITE_STATIC);
    const int32_t dateBase = SdbSessionDateBase(session_);
    for (SqlColumn& c : columns_) {
        const int p = parameter++;
        if (rc != SQLITE_OK) break;
        if (c.kind == Kind::kPosition) {
            rc = sqlite3_bind_int64(insert, p, record.position);
            continue;
        }
        const SdbValue& v = record.values[c.column.field->valueIndex];
        std::string& buffer = c.buffers[static_cast<size_t>(row)];
        if (v.bytes == nullptr) {
            rc = sqlite3_bind_null(insert, p);
            continue;
        }
        switch (c.kind) {
            case Kind::kPosition:
                break;
            case Kind::kText: {
                size_t n = SdbSessionDecodeText(session_, v.bytes, v.length, buffer.data(), buffer.size());
                if (n >= buffer.size()) {
                    buffer.assign(n + 1, '\0');
                    n = SdbSessionDecodeText(session_, v.bytes, v.length, buffer.data(), buffer.size());
                }
                rc = sqlite3_bind_text(insert, p, buffer.data(), static_cast<int>(n), SQLITE_STATIC);
                break;
            }
            case Kind::kTextBytes:
                rc = sqlite3_bind_blob(insert, p, v.bytes, static_cast<int>(v.length), SQLITE_STATIC);
                break;
            case Kind::kNumber: {
                const double number = SdbValueDouble(v.bytes);
                rc = std::isnan(number) ? sqlite3_bind_blob(insert, p, v.bytes, 8, SQLITE_STATIC)
                                        : sqlite3_bind_double(insert, p, number);
                break;
            }
            case Kind::kDate:
            case Kind::kTime: {
                const double number = SdbValueDouble(v.bytes);
                const bool shown = c.kind == Kind::kDate ? SdbFormatDate(number, dateBase, buffer.data()) != 0
                                                         : SdbFormatTime(number, buffer.data()) != 0;
                rc = shown ? sqlite3_bind_text(insert, p, buffer.data(), -1, SQLITE_STATIC)
                           : sqlite3_bind_blob(insert, p, v.bytes, 8, SQLITE_STATIC);
                break;
            }
            case Kind::kEightBytes:
                rc = sqlite3_bind_blob(insert, p, v.bytes, 8, SQLITE_STATIC);
                break;
        }
    }
    return rc;
}

bool SqliteDatabase::State::Insert(const SdbRecord& record) {
    int rc = BindRecord(insert_, 0, record);
    if (rc == SQLITE_OK) rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    if (rc != SQLITE_DONE) return FailSqlite("cannot insert the record at " + std::to_string(record.position));
    return true;
}

bool SqliteDatabase::State::InsertRows(const RecordBatch& batch, uint32_t first) {
    int rc = SQLITE_OK;
    for (int r = 0; r < rowsPerInsert_ && rc == SQLITE_OK; ++r) {
        rc = BindRecord(insertRows_, r, batch[first + static_cast<uint32_t>(r)]);
    }
    if (rc == SQLITE_OK) rc = sqlite3_step(insertRows_);
    sqlite3_reset(insertRows_);
    if (rc == SQLITE_DONE) return true;
    // A statement that fails takes back its own rows.  While the transaction
    // stands, the records go in one at a time, so that the message names the
    // one that fails.
    if (sqlite3_get_autocommit(db_) != 0) {
        return FailSqlite("cannot insert the record at " + std::to_string(batch[first].position));
    }
    for (int r = 0; r < rowsPerInsert_; ++r) {
        if (!Insert(batch[first + static_cast<uint32_t>(r)])) return false;
    }
    return true;
}

void SqliteDatabase::State::Discard() {
    CloseDatabase();
    if (inPlace_) return;
    const std::string temp = file_.temporary();
    // Never kept with the journal in memory; removed should an older SQLite have made one.
    if (!temp.empty()) std::remove((temp + "-journal").c_str());
    file_.Abandon();
}

SqliteDatabase::SqliteDatabase(const SqliteOptions& options) : state_(std::make_unique<State>(options)) {}

SqliteDatabase::~SqliteDatabase() = default;

void SqliteDatabase::Abandon() {
    state_->Discard();
}

int SqliteDatabase::signal() const {
    return state_->signals_.received();
}

ExportOutcome SqliteDatabase::Open() {
    State& s = *state_;
    std::error_code ec;
    const bool there = s.options_.append && std::filesystem::exists(sdb::host::PathFromUtf8(s.options_.output), ec);
    if (!(there ? s.OpenInPlace() : s.OpenNew())) {
        s.Discard();
        return s.Failed(ExportResult::kOutputError);
    }
    return {};
}

std::string SqliteDatabase::TypeOfName(const std::string& name) {
    State& s = *state_;
    sqlite3_stmt* query = nullptr;
    std::string type;
    if (sqlite3_prepare_v2(s.db_, "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE", -1, &query,
                           nullptr) == SQLITE_OK &&
        sqlite3_bind_text(query, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC) == SQLITE_OK &&
        sqlite3_step(query) == SQLITE_ROW) {
        type = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    }
    sqlite3_finalize(query);
    return type;
}

ExportOutcome SqliteDatabase::AddTable(SdbSession* session, const TableOfFile& table,
                                       const std::function<void(uint32_t)>& progress) {
    State& s = *state_;
    s.session_ = session;
    ExportOutcome outcome;
    auto failed = [&](ExportResult result) {
        s.RollBack();
        ExportOutcome f = s.Failed(result);
        f.records = outcome.records;
        return f;
    };
    if (!s.BeginTable(table, SdbSessionEncoding(session) == SDB_ENCODING_RAW))
        return failed(ExportResult::kOutputError);
    bool inserted = true;
    ReadRecordsAhead(session, s.options_.limit, [&](const RecordBatch& batch, uint32_t read) {
        const uint32_t rows = static_cast<uint32_t>(s.rowsPerInsert_);
        uint32_t i = 0;
        for (; rows > 1 && i + rows <= batch.size() && inserted; i += rows) inserted = s.InsertRows(batch, i);
        for (; i < batch.size() && inserted; ++i) inserted = s.Insert(batch[i]);
        outcome.records = read;
        if (progress) progress(read);
        return inserted && s.signals_.received() == 0;
    });
    if (!inserted) return failed(ExportResult::kOutputError);
    if (s.signals_.received() != 0) return failed(ExportResult::kInterrupted);
    switch (SdbSessionStatus(session)) {
        case SDB_STATUS_TRUNCATED:
            if (!s.options_.keepPartial) return failed(ExportResult::kTruncatedDropped);
            outcome.result = ExportResult::kTruncatedKept;
            break;
        case SDB_STATUS_READ_ERROR:
            return failed(ExportResult::kReadError);
        case SDB_STATUS_NO_MEMORY:
            return failed(ExportResult::kNoMemory);
        default:
            break;
    }
    s.EndStatement();
    // The last moment a signal still takes the table back.
    if (s.signals_.received() != 0) return failed(ExportResult::kInterrupted);
    if (!s.Exec("COMMIT", "cannot commit the records")) return failed(ExportResult::kOutputError);
    return outcome;
}

ExportOutcome SqliteDatabase::Finish() {
    State& s = *state_;
    s.EndStatement();
    const int rc = s.db_ != nullptr ? sqlite3_close(s.db_) : SQLITE_OK;
    s.db_ = nullptr;
    if (rc != SQLITE_OK) {
        s.Fail(std::string("cannot close the database: ") + sqlite3_errstr(rc));
        s.Discard();
        return s.Failed(ExportResult::kOutputError);
    }
    if (s.inPlace_) return {};
    // The last moment a signal still leaves no OUT.db behind.
    if (s.signals_.received() != 0) {
        s.Discard();
        return s.Failed(ExportResult::kInterrupted);
    }
    if (const std::optional<sdb::tools::OutputFailure> placed = s.file_.Publish()) {
        s.message_ = placed->message;
        s.Discard();
        return s.Failed(placed->status == sdb::tools::kExitOutputExists ? ExportResult::kExists
                                                                        : ExportResult::kOutputError);
    }
    return {};
}

bool LoadSqlite(std::string* why) {
    static std::unique_ptr<sdb::host::ModuleLibrary> module;
    if (sqlite3_api != nullptr) return true;
    const std::string path = sdb::host::LibraryPathForProgram(SDBDUMP_SQLITE_MODULE);
    std::string error;
    const sqlite3_api_routines* routines =
        sdb::host::LoadRoutines<sqlite3_api_routines>(path, "sdbdump_sqlite_routines", &module, &error);
    countNoMemory =
        routines != nullptr
            ? reinterpret_cast<SdbdumpSqliteCountNoMemoryFn>(module->Symbol("sdbdump_sqlite_count_no_memory"))
            : nullptr;
    if (countNoMemory == nullptr) {
        *why = (routines == nullptr ? error : path + " has no sdbdump_sqlite_count_no_memory") +
               " (--format sqlite needs it)";
        module.reset();
        return false;
    }
    sqlite3_api = routines;
    return true;
}

size_t SqliteColumnLimit() {
    // The limits belong to a connection: asked of one in memory, which makes no file.
    sqlite3* db = nullptr;
    int limit = 2000;  // SQLite's own default
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) == SQLITE_OK) {
        limit =
            std::min(sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1), sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    }
    sqlite3_close(db);
    return limit > 0 ? static_cast<size_t>(limit) : 0;
}

}  // namespace sdb::tools::dump
