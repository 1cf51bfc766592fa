/*
 * Serves a read-only table whose rows are the files a pattern matches. BestIndex routes the
 * pattern to Filter, which fixes the list of paths for the scan; Next steps through it by index,
 * and Column answers for the file at the current row. Files are opened only when a column needs
 * them: FactsOf opens one for its header values, DamageOf opens it again to read every record, and
 * both keep their results in the cursor until Filter or Next resets them. A file that cannot be
 * opened becomes a value in its row, not a failed query.
 */
#include "file_list.h"

#include <string>
#include <vector>

#include "opened_file.h"
#include "read_only_module.h"
#include "sdb/host/files.h"

namespace sdb::sqlite {

namespace {

// These are the positions of the columns in the CREATE TABLE text that Connect declares, and
// SQLite passes them to BestIndex and Column, so both must change together.
enum ListColumn { kPath = 0, kRecords = 1, kFields = 2, kEncoding = 3, kError = 4, kDamage = 5, kPattern = 6 };

// What a file says of itself.
struct FileFacts {
    bool known = false;  // the file was opened (or tried)
    std::string error;
    uint32_t records = 0;
    uint32_t fields = 0;
    SdbEncoding encoding = SDB_ENCODING_CP437;
    bool scanned = false;  // damage is known: the file was read to its end
    std::string damage;    // what the reading found, a line each
};

struct ListCursor : sqlite3_vtab_cursor {
    std::vector<std::string> files;
    size_t row = 0;
    FileFacts facts;  // of files[row]
};

int Connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** made, char**) {
    // Only top-level SQL may then use the table, not a view or trigger stored in a schema, as a
    // query on it opens files.
    const int rc = sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
    if (rc != SQLITE_OK) return rc;
    const int declared = sqlite3_declare_vtab(db,
                                              "CREATE TABLE x(path TEXT, records INTEGER, fields INTEGER, encoding "
                                              "TEXT, error TEXT, damage TEXT, pattern HIDDEN)");
    if (declared != SQLITE_OK) return declared;
    *made = new sqlite3_vtab();
    return SQLITE_OK;
}

int BestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    bool unusable = false;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (c.iColumn != kPattern || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
        if (!c.usable) {
            // Only noted here, because a later constraint on the pattern may still be usable.
            unusable = true;
            continue;
        }
        // argvIndex counts from 1, so the pattern arrives as argv[0] in Filter. Without omit
        // SQLite would compare the pattern column itself, which Column leaves NULL, and drop every
        // row.
        info->aConstraintUsage[i].argvIndex = 1;
        info->aConstraintUsage[i].omit = 1;
        info->idxNum = 1;
        info->estimatedCost = 1000;
        info->estimatedRows = 100;
        return SQLITE_OK;
    }
    // This refuses one plan, not the query: in a join whose pattern comes from a table not yet
    // read, SQLite goes on to try another order. The error below is for a query that gives no
    // pattern at all.
    if (unusable) return SQLITE_CONSTRAINT;
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("sdb_files takes a pattern: SELECT * FROM sdb_files('DIR/*.sdb')");
    return SQLITE_ERROR;
}

int Filter(sqlite3_vtab_cursor* base, int, const char*, int argc, sqlite3_value** argv) {
    auto* cursor = static_cast<ListCursor*>(base);
    cursor->row = 0;
    cursor->facts = {};
    cursor->files.clear();
    // An SQL NULL comes as a null pointer and leaves the list empty, so it gives no rows rather
    // than an error.
    const auto* pattern = argc > 0 ? reinterpret_cast<const char*>(sqlite3_value_text(argv[0])) : nullptr;
    if (pattern != nullptr) cursor->files = sdb::host::MatchingFiles(pattern);
    return SQLITE_OK;
}

int Next(sqlite3_vtab_cursor* base) {
    auto* cursor = static_cast<ListCursor*>(base);
    ++cursor->row;
    cursor->facts = {};
    return SQLITE_OK;
}

int Eof(sqlite3_vtab_cursor* base) {
    const auto* cursor = static_cast<ListCursor*>(base);
    return cursor->row >= cursor->files.size();
}

const FileFacts& FactsOf(ListCursor* cursor) {
    FileFacts& facts = cursor->facts;
    if (facts.known) return facts;
    // Set before the open, so that a file that fails is not tried again for each further column of
    // the row.
    facts.known = true;
    const SessionHandle session = OpenFile(cursor->files[cursor->row], SDB_ENCODING_AUTO, &facts.error);
    if (session) {
        facts.records = SdbSessionAnnouncedRecords(session.get());
        facts.fields = SdbSessionFieldCount(session.get());
        facts.encoding = SdbSessionEncoding(session.get());
    }
    return facts;
}

// Read only when a query asks for it: the one column that reads every record.
const std::string& DamageOf(ListCursor* cursor) {
    FileFacts& facts = cursor->facts;
    if (facts.scanned) return facts.damage;
    facts.scanned = true;
    std::string why;
    const SessionHandle session = OpenFile(cursor->files[cursor->row], SDB_ENCODING_AUTO, &why);
    // The reason is dropped here, since the error column gets it from its own open in FactsOf;
    // damage stays NULL.
    if (!session) return facts.damage;
    ScanWhole(session.get());
    for (const std::string& line : EndingLines(session.get()))
        facts.damage += (facts.damage.empty() ? "" : "\n") + line;
    return facts.damage;
}

int Column(sqlite3_vtab_cursor* base, sqlite3_context* context, int i) {
    auto* cursor = static_cast<ListCursor*>(base);
    if (i == kPath) {
        sqlite3_result_text(context, cursor->files[cursor->row].c_str(), -1, SQLITE_TRANSIENT);
        return SQLITE_OK;
    }
    if (i == kPattern) return SQLITE_OK;  // NULL: the argument is not kept
    if (i == kDamage) {
        const std::string& damage = DamageOf(cursor);
        if (!damage.empty()) sqlite3_result_text(context, damage.c_str(), -1, SQLITE_TRANSIENT);
        return SQLITE_OK;
    }
    const FileFacts& facts = FactsOf(cursor);
    if (i == kError) {
        if (!facts.error.empty()) sqlite3_result_text(context, facts.error.c_str(), -1, SQLITE_TRANSIENT);
    } else if (facts.error.empty()) {
        if (i == kRecords) sqlite3_result_int64(context, facts.records);
        if (i == kFields) sqlite3_result_int64(context, facts.fields);
        // SQLITE_STATIC makes SQLite keep the pointer uncopied, so the name must outlive the row.
        // The cursor's own texts are passed as SQLITE_TRANSIENT because Next clears them.
        if (i == kEncoding) sqlite3_result_text(context, SdbEncodingName(facts.encoding), -1, SQLITE_STATIC);
    }
    return SQLITE_OK;
}

int Rowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    *rowid = static_cast<sqlite3_int64>(static_cast<ListCursor*>(base)->row) + 1;
    return SQLITE_OK;
}

// Eponymous only (no xCreate): the function, not a table to make.
const sqlite3_module kFileListModule =
    ReadOnlyModule<sqlite3_vtab, ListCursor, nullptr, Connect, BestIndex, Filter, Next, Eof, Column, Rowid>();

}  // namespace

int RegisterFileList(sqlite3* db) {
    return sqlite3_create_module(db, "sdb_files", &kFileListModule, nullptr);
}

}  // namespace sdb::sqlite
