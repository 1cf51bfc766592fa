// sdbdump --format sqlite: the records as one table of an SQLite database,
// written into a temporary file beside OUT.db and renamed into place only once
// it is complete, so that OUT.db is never there half-written.

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "sdb/file_format.h"
#include "sqlite_export.h"

namespace sdbdump {

namespace {

constexpr uint32_t kBatchRecords = 256;
constexpr size_t kTextBufferSize = 4 * 1024 + 64;  // 1024 characters of at most 4 UTF-8 bytes each

// ---------------------------------------------------------------------------
// Signals: the handler only notes the signal; the export looks at the note
// after every batch, removes its temporary file and reports the signal, which
// the caller then raises again with its default action.
// ---------------------------------------------------------------------------

volatile std::sig_atomic_t gSignal = 0;

extern "C" void NoteSignal(int signal) {
    gSignal = signal;
}

class SignalNote {
  public:
    SignalNote() {
        gSignal = 0;
#ifdef _WIN32
        for (size_t i = 0; i < kCount; ++i) previous_[i] = std::signal(kSignals[i], &NoteSignal);
#else
        struct sigaction action {};
        action.sa_handler = &NoteSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &previous_[i]);
        // Past a file size limit a write then fails (EFBIG), and the export
        // fails as on a full disk, instead of the process ending there.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &previousFileSize_);
#endif
    }
    ~SignalNote() {
        for (size_t i = 0; i < kCount; ++i) {
#ifdef _WIN32
            std::signal(kSignals[i], previous_[i]);
#else
            sigaction(kSignals[i], &previous_[i], nullptr);
#endif
        }
#ifndef _WIN32
        sigaction(SIGXFSZ, &previousFileSize_, nullptr);
#endif
    }
    SignalNote(const SignalNote&) = delete;
    SignalNote& operator=(const SignalNote&) = delete;
    int received() const {
        return gSignal;
    }

  private:
#ifdef _WIN32
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
    static constexpr size_t kCount = 2;
    void (*previous_[kCount])(int) = {};
#else
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    static constexpr size_t kCount = 3;
    struct sigaction previous_[kCount] = {};
    struct sigaction previousFileSize_ = {};
#endif
};

// ---------------------------------------------------------------------------
// Files.
// ---------------------------------------------------------------------------

std::string SystemMessage(int error) {
    return std::generic_category().message(error);
}

bool PathExists(const std::string& path) {
#ifdef _WIN32
    struct _stat64 st;
    return _stat64(path.c_str(), &st) == 0;
#else
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
#endif
}

bool IsFolder(const std::string& path) {
#ifdef _WIN32
    struct _stat64 st;
    return _stat64(path.c_str(), &st) == 0 && (st.st_mode & _S_IFDIR) != 0;
#else
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return ".";
    return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

// Makes a new empty file "OUT.db.tmp-XXXXXXXX" beside OUT.db, never one that
// is there already.  Empty, it is an empty database to SQLite.
bool CreateTemporary(const std::string& target, std::string* temp, std::string* error) {
    std::random_device device;
    std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device());
    for (int attempt = 0; attempt < 64; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(random()));
        const std::string candidate = target + suffix;
#ifdef _WIN32
        const int fd = _open(candidate.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
        if (fd >= 0) {
#ifdef _WIN32
            _close(fd);
#else
            close(fd);
#endif
            *temp = candidate;
            return true;
        }
        if (errno != EEXIST) {
            *error = "cannot make a file in " + FolderOf(target) + ": " + SystemMessage(errno);
            return false;
        }
    }
    *error = "cannot find a free temporary name beside it";
    return false;
}

// Makes the file's bytes durable before it is renamed into place.
bool SyncFile(const std::string& path, std::string* error) {
#ifdef _WIN32
    const int fd = _open(path.c_str(), _O_RDWR | _O_BINARY);
    if (fd < 0 || _commit(fd) != 0) {
        *error = "cannot flush it to disk: " + SystemMessage(errno);
        if (fd >= 0) _close(fd);
        return false;
    }
    _close(fd);
#else
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        *error = "cannot flush it to disk: " + SystemMessage(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    close(fd);
#endif
    return true;
}

void SyncFolder(const std::string& folder) {
#ifndef _WIN32
    const int fd = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);  // the rename's durability; a file system that cannot sync a folder still has the file
        close(fd);
    }
#else
    (void)folder;
#endif
}

enum class Placed { kDone, kExists, kFailed };

// Renames temp to target; without replace, never over a target that exists,
// even one made while the export ran.
Placed PlaceFile(const std::string& temp, const std::string& target, bool replace, std::string* error) {
#ifdef _WIN32
    const DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (MoveFileExA(temp.c_str(), target.c_str(), flags)) return Placed::kDone;
    const DWORD code = GetLastError();
    if (!replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) return Placed::kExists;
    *error = "cannot rename " + temp + " to it (Windows error " + std::to_string(code) + ")";
    return Placed::kFailed;
#else
    if (!replace) {
        // A hard link fails when the target exists: a rename that never replaces.
        if (link(temp.c_str(), target.c_str()) == 0) {
            unlink(temp.c_str());
            return Placed::kDone;
        }
        if (errno == EEXIST) return Placed::kExists;
        // A file system without hard links: the check and the rename are two steps there.
        if (PathExists(target)) return Placed::kExists;
    }
    if (rename(temp.c_str(), target.c_str()) == 0) return Placed::kDone;
    *error = "cannot rename " + temp + " to it: " + SystemMessage(errno);
    return Placed::kFailed;
#endif
}

// ---------------------------------------------------------------------------
// The table.
// ---------------------------------------------------------------------------

enum class Kind {
    kText,        // TEXT, UTF-8
    kTextBytes,   // BLOB: the text's bytes as they are (the raw encoding)
    kNumber,      // REAL; a NaN (which SQLite would store as NULL) as its 8 bytes
    kDate,        // TEXT yyyy-mm-dd; a day no calendar shows as its 8 bytes
    kTime,        // TEXT hh:mm:ss; a fraction that is not finite as its 8 bytes
    kEightBytes,  // BLOB: the 8 bytes in file order (--raw)
};

const char* DeclaredType(Kind kind) {
    switch (kind) {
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

struct Column {
    const SdbField* field;
    std::string name;
    Kind kind;
    std::string buffer;  // the bound text of the current record
};

Kind KindOf(const SdbField& field, bool rawBytes, bool rawText) {
    switch (field.type) {
        case sdb::format::kTextType:
        case sdb::format::kLongTextType:
            return rawText ? Kind::kTextBytes : Kind::kText;
        case sdb::format::kDateType:
            return rawBytes ? Kind::kEightBytes : Kind::kDate;
        case sdb::format::kTimeType:
            return rawBytes ? Kind::kEightBytes : Kind::kTime;
        default:
            return rawBytes ? Kind::kEightBytes : Kind::kNumber;
    }
}

// One export: the database being written and everything to undo.
class Export {
  public:
    Export(SdbSession* session, const SqliteOptions& options) : session_(session), options_(options) {}
    ~Export() { Discard(); }
    Export(const Export&) = delete;
    Export& operator=(const Export&) = delete;

    ExportOutcome Run(const std::function<void(uint32_t)>& progress);

  private:
    bool Fail(const std::string& what) {
        std::fprintf(stderr, "sdbdump: error: %s: %s\n", options_.output.c_str(), what.c_str());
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
    bool CreateTable();
    bool Insert(const SdbRecord& record);
    bool Finish();
    void CloseDatabase();
    void Discard();

    SdbSession* session_;
    const SqliteOptions& options_;
    std::vector<Column> columns_;
    std::string temp_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

bool Export::Open() {
    std::string error;
    if (!CreateTemporary(options_.output, &temp_, &error)) return Fail(error);
    if (sqlite3_open_v2(temp_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        return FailSqlite("cannot open " + temp_);
    }
    // The file is a scratch copy until it is renamed into place, and a failed
    // export removes it rather than rolls it back: no journal, and one flush
    // to disk at the end instead of SQLite's own.  The transaction is still
    // one, so that the records go in as a whole.
    return Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;",
                "cannot set up the database");
}

bool Export::CreateTable() {
    const bool rawText = SdbSessionEncoding(session_) == SDB_ENCODING_RAW;
    const std::vector<std::string> names = SqliteColumnNames(session_, options_.positions);
    size_t n = options_.positions ? 1 : 0;
    for (uint32_t i = 0; i < SdbSessionFieldCount(session_); ++i) {
        const SdbField* f = SdbSessionField(session_, i);
        if (f->valueIndex < 0) continue;
        columns_.push_back({f, names[n++], KindOf(*f, options_.raw, rawText), std::string(kTextBufferSize, '\0')});
    }
    std::string create = "CREATE TABLE " + QuotedIdentifier(options_.table) + " (";
    std::string insert = "INSERT INTO " + QuotedIdentifier(options_.table) + " VALUES (";
    if (options_.positions) {
        create += QuotedIdentifier(names[0]) + " INTEGER";
        insert += "?";
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
        const bool first = i == 0 && !options_.positions;
        create += (first ? "" : ", ") + QuotedIdentifier(columns_[i].name) + " " + DeclaredType(columns_[i].kind);
        insert += first ? "?" : ", ?";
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
    if (options_.positions) rc = sqlite3_bind_int64(insert_, parameter++, record.position);
    const int32_t dateBase = SdbSessionDateBase(session_);
    for (Column& c : columns_) {
        const int p = parameter++;
        if (rc != SQLITE_OK) break;
        const SdbValue& v = record.values[c.field->valueIndex];
        if (v.bytes == nullptr) {
            rc = sqlite3_bind_null(insert_, p);
            continue;
        }
        switch (c.kind) {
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
    if (rc != SQLITE_OK) return Fail("cannot close " + temp_ + ": " + sqlite3_errstr(rc));
    std::string error;
    if (!SyncFile(temp_, &error)) return Fail(error);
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
    if (temp_.empty()) return;
    std::remove(temp_.c_str());
    // Never made with the journal off; removed should an older SQLite have made one.
    std::remove((temp_ + "-journal").c_str());
    temp_.clear();
}

ExportOutcome Export::Run(const std::function<void(uint32_t)>& progress) {
    ExportOutcome outcome;
    SignalNote signals;  // before the temporary file exists, so that no signal can leave it behind
    auto failed = [&](ExportResult result) {
        Discard();
        outcome.result = signals.received() != 0 ? ExportResult::kInterrupted : result;
        outcome.signal = signals.received();
        return outcome;
    };
    if (!Open() || !CreateTable()) return failed(ExportResult::kOutputError);

    uint32_t read = 0;
    while (signals.received() == 0) {
        uint32_t want = kBatchRecords;
        if (options_.limit) want = std::min(want, *options_.limit - read);
        if (want == 0) break;
        const uint32_t got = SdbSessionReadBatch(session_, want);
        for (uint32_t i = 0; i < got; ++i) {
            if (!Insert(*SdbSessionBatchRecord(session_, i))) return failed(ExportResult::kOutputError);
        }
        read += got;
        if (progress) progress(read);
        const SdbStatus s = SdbSessionStatus(session_);
        if (got == 0 || (s != SDB_STATUS_READY && s != SDB_STATUS_STOPPED)) break;
    }
    outcome.records = read;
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
    std::string error;
    switch (PlaceFile(temp_, options_.output, options_.force, &error)) {
        case Placed::kDone:
            temp_.clear();
            SyncFolder(FolderOf(options_.output));
            return outcome;
        case Placed::kExists:
            Fail("made meanwhile by someone else; left as it is (--force replaces it)");
            return failed(ExportResult::kExists);
        case Placed::kFailed:
            Fail(error);
            return failed(ExportResult::kOutputError);
    }
    return outcome;
}

}  // namespace

ExportResult CheckSqliteTarget(const SqliteOptions& options) {
    if (IsFolder(options.output)) {
        std::fprintf(stderr, "sdbdump: error: %s is a folder\n", options.output.c_str());
        return ExportResult::kOutputError;
    }
    if (!options.force && PathExists(options.output)) {
        std::fprintf(stderr, "sdbdump: error: %s exists; --force replaces it\n", options.output.c_str());
        return ExportResult::kExists;
    }
    return ExportResult::kDone;
}

ExportOutcome ExportSqlite(SdbSession* session, const SqliteOptions& options,
                           const std::function<void(uint32_t)>& progress) {
    Export run(session, options);
    return run.Run(progress);
}

}  // namespace sdbdump
