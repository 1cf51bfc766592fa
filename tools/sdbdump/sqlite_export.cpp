// sdbdump --format sqlite: the records as one table of an SQLite database,
// written into a temporary file beside OUT.db and renamed into place only once
// it is complete, so that OUT.db is never there half-written.

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "columns.h"
#include "exit_status.h"
#include "output_file.h"
#include "records.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"
#include "signal_note.h"
#include "sqlite_export.h"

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

// A column of the table: its field, how its values are stored, and the text
// bound for the current record.
struct SqlColumn {
    Column column;
    Kind kind;
    std::string buffer;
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
    static const bool set = [] {
        return sqlite3_shutdown() == SQLITE_OK && sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    }();
    (void)set;
}

// One export: the database being written and everything to undo.
class Export {
  public:
    Export(SdbSession* session, const SqliteOptions& options, const std::vector<Column>& columns)
        : session_(session), options_(options), chosen_(columns) {}
    ~Export() { Discard(); }
    Export(const Export&) = delete;
    Export& operator=(const Export&) = delete;

    ExportOutcome Run(const std::function<void(uint32_t)>& progress);

  private:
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
    bool Open();
    bool SetUpBulkLoad();
    bool CreateTable();
    bool Insert(const SdbRecord& record);
    bool Finish();
    void CloseDatabase();
    void Discard();

    SdbSession* session_;
    const SqliteOptions& options_;
    const std::vector<Column>& chosen_;
    std::vector<SqlColumn> columns_;
    sdb::tools::OutputFile file_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    std::string message_;
};

bool Export::Open() {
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
    return SetUpBulkLoad();
}

bool Export::SetUpBulkLoad() {
    // The file is a scratch copy until it is renamed into place, and a failed
    // export removes it rather than rolls it back: no journal, and one flush
    // to disk at the end (the publisher's) instead of SQLite's own.  The
    // transaction is still one, so that the records go in as a whole.  Pages
    // of 64 KiB, SQLite's largest, fill a table that only grows at its end in
    // about an eighth less time than the default 4 KiB (docs/bench); the
    // cache stays SQLite's default size, so that memory does not grow with
    // the records.  The connection is this thread's alone
    // (SQLITE_OPEN_NOMUTEX): no lock is taken around each call.
    return Exec(
        "PRAGMA page_size=65536; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
        "PRAGMA locking_mode=EXCLUSIVE;",
        "cannot set up the database");
}

bool Export::CreateTable() {
    const bool rawText = SdbSessionEncoding(session_) == SDB_ENCODING_RAW;
    for (const Column& c : chosen_) {
        columns_.push_back({c, KindOf(c, options_.raw, rawText), std::string(SDB_FORMATTED_VALUE_SIZE, '\0')});
    }
    std::string create = "CREATE TABLE " + QuotedIdentifier(options_.table) + " (";
    std::string insert = "INSERT INTO " + QuotedIdentifier(options_.table) + " VALUES (";
    for (size_t i = 0; i < columns_.size(); ++i) {
        create +=
            (i == 0 ? "" : ", ") + QuotedIdentifier(columns_[i].column.name) + " " + DeclaredType(columns_[i].kind);
        insert += i == 0 ? "?" : ", ?";
    }
    create += ")";
    insert += ")";
    if (!Exec("BEGIN", "cannot begin the transaction") || !Exec(create, "cannot create the table")) return false;
    if (sqlite3_prepare_v2(db_, insert.c_str(), static_cast<int>(insert.size()), &insert_, nullptr) != SQLITE_OK) {
        return FailSqlite("cannot prepare the insert");
    }
    return true;
}

bool Export::Insert(const SdbRecord& record) {
    int parameter = 1;
    int rc = SQLITE_OK;
    const int32_t dateBase = SdbSessionDateBase(session_);
    for (SqlColumn& c : columns_) {
        const int p = parameter++;
        if (rc != SQLITE_OK) break;
        if (c.kind == Kind::kPosition) {
            rc = sqlite3_bind_int64(insert_, p, record.position);
            continue;
        }
        const SdbValue& v = record.values[c.column.field->valueIndex];
        if (v.bytes == nullptr) {
            rc = sqlite3_bind_null(insert_, p);
            continue;
        }
        switch (c.kind) {
            case Kind::kPosition:
                break;
            case Kind::kText: {
                size_t n = SdbSessionDecodeText(session_, v.bytes, v.length, c.buffer.data(), c.buffer.size());
                if (n >= c.buffer.size()) {
                    c.buffer.assign(n + 1, '\0');
                    n = SdbSessionDecodeText(session_, v.bytes, v.length, c.buffer.data(), c.buffer.size());
                }
                rc = sqlite3_bind_text(insert_, p, c.buffer.data(), static_cast<int>(n), SQLITE_STATIC);
                break;
            }
            case Kind::kTextBytes:
                rc = sqlite3_bind_blob(insert_, p, v.bytes, static_cast<int>(v.length), SQLITE_STATIC);
                break;
            case Kind::kNumber: {
                const double number = SdbValueDouble(v.bytes);
                rc = std::isnan(number) ? sqlite3_bind_blob(insert_, p, v.bytes, 8, SQLITE_STATIC)
                                        : sqlite3_bind_double(insert_, p, number);
                break;
            }
            case Kind::kDate:
            case Kind::kTime: {
                const double number = SdbValueDouble(v.bytes);
                const bool shown = c.kind == Kind::kDate ? SdbFormatDate(number, dateBase, c.buffer.data()) != 0
                                                         : SdbFormatTime(number, c.buffer.data()) != 0;
                rc = shown ? sqlite3_bind_text(insert_, p, c.buffer.data(), -1, SQLITE_STATIC)
                           : sqlite3_bind_blob(insert_, p, v.bytes, 8, SQLITE_STATIC);
                break;
            }
            case Kind::kEightBytes:
                rc = sqlite3_bind_blob(insert_, p, v.bytes, 8, SQLITE_STATIC);
                break;
        }
    }
    if (rc == SQLITE_OK) rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    if (rc != SQLITE_DONE) return FailSqlite("cannot insert the record at " + std::to_string(record.position));
    return true;
}

bool Export::Finish() {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    if (!Exec("COMMIT", "cannot commit the records")) return false;
    const int rc = sqlite3_close(db_);
    db_ = nullptr;
    if (rc != SQLITE_OK) return Fail(std::string("cannot close the database: ") + sqlite3_errstr(rc));
    return true;
}

void Export::CloseDatabase() {
    if (insert_ != nullptr) sqlite3_finalize(insert_);
    insert_ = nullptr;
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void Export::Discard() {
    CloseDatabase();
    const std::string temp = file_.temporary();
    // Never made with the journal off; removed should an older SQLite have made one.
    if (!temp.empty()) std::remove((temp + "-journal").c_str());
    file_.Abandon();
}

ExportOutcome Export::Run(const std::function<void(uint32_t)>& progress) {
    ExportOutcome outcome;
    sdb::tools::SignalNote signals;  // before the temporary file exists, so that no signal can leave it behind
    auto failed = [&](ExportResult result) {
        Discard();
        outcome.result = signals.received() != 0 ? ExportResult::kInterrupted : result;
        outcome.signal = signals.received();
        outcome.message = message_;
        return outcome;
    };
    if (!Open() || !CreateTable()) return failed(ExportResult::kOutputError);

    bool inserted = true;
    ReadRecords(session_, options_.limit, [&](uint32_t batch, uint32_t read) {
        for (uint32_t i = 0; i < batch && inserted; ++i) inserted = Insert(*SdbSessionBatchRecord(session_, i));
        outcome.records = read;
        if (progress) progress(read);
        return inserted && signals.received() == 0;
    });
    if (!inserted) return failed(ExportResult::kOutputError);
    if (signals.received() != 0) return failed(ExportResult::kInterrupted);
    switch (SdbSessionStatus(session_)) {
        case SDB_STATUS_TRUNCATED:
            if (!options_.keepPartial) return failed(ExportResult::kTruncatedDropped);
            outcome.result = ExportResult::kTruncatedKept;
            break;
        case SDB_STATUS_READ_ERROR:
            return failed(ExportResult::kReadError);
        case SDB_STATUS_NO_MEMORY:
            return failed(ExportResult::kNoMemory);
        default:
            break;
    }
    if (!Finish()) return failed(ExportResult::kOutputError);
    // The last moment a signal still leaves no OUT.db behind.
    if (signals.received() != 0) return failed(ExportResult::kInterrupted);
    if (const std::optional<sdb::tools::OutputFailure> placed = file_.Publish()) {
        message_ = placed->message;
        return failed(placed->status == sdb::tools::kExitOutputExists ? ExportResult::kExists
                                                                      : ExportResult::kOutputError);
    }
    return outcome;
}

}  // namespace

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

ExportOutcome ExportSqlite(SdbSession* session, const SqliteOptions& options, const std::vector<Column>& columns,
                           const std::function<void(uint32_t)>& progress) {
    Export run(session, options, columns);
    return run.Run(progress);
}

}  // namespace sdb::tools::dump
