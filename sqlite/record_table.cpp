#include "record_table.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch_columns.h"
#include "opened_file.h"
#include "range_scan.h"
#include "read_only_module.h"
#include "scan_ahead.h"
#include "sdb/host/session.h"
#include "sdb/host/text.h"
#include "sql_text.h"
#include "stored_value.h"

namespace sdb::sqlite {

namespace {

// A column of a file's records: a field that has values.
struct FileColumn {
    std::string name;
    int32_t valueIndex;
    StoredKind kind;

    bool operator==(const FileColumn&) const = default;
};

std::vector<FileColumn> ColumnsOf(const SdbSession* session) {
    std::vector<FileColumn> columns;
    for (uint32_t i = 0; i < SdbSessionFieldCount(session); ++i) {
        const SdbField* field = SdbSessionField(session, i);
        if (field->valueIndex < 0) continue;
        columns.push_back(
            {SdbSessionColumnName(session, i), field->valueIndex, StoredKindOf(*field, SdbSessionEncoding(session))});
    }
    return columns;
}

// The hidden columns that take a table-valued call's arguments, and the one
// that a lookup asks, by the bit of each in the plan's idxNum.
enum Argument { kFileArgument = 0, kEncodingArgument = 1, kPositionArgument = 2, kArguments = 3 };
// The bit of idxNum that a plan sets when the query asks for values; without
// it a scan reads the records' positions alone (count(*), _position).
constexpr int kValuesWanted = 1 << kArguments;

// A table over the records.  Wide: a column per field, from the file named
// when it was made; long: a row per value, of the file each call names.
struct Table : sqlite3_vtab {
    bool wide = false;
    std::string path;  // wide: the file named at creation
    // Found from the file when none is named; a wide table keeps what its
    // file was found in, as every later reading of it is read.
    SdbEncoding encoding = SDB_ENCODING_AUTO;
    std::vector<FileColumn> columns;  // wide
    uint32_t announced = 0;           // wide: the records its header announces
    // Wide: where the pieces of a scan in ranges began in the last scan of
    // the file (RangeScan::Remember), for the next to begin there.
    std::vector<SdbRecordStart> pieceStarts;
    int argumentColumn[kArguments] = {};
};

// The long form's columns, in declaration order.
enum LongColumn { kLongPosition = 0, kLongName = 1, kLongValue = 2, kLongFile = 3, kLongEncoding = 4 };
constexpr const char* kLongSchema =
    "CREATE TABLE x(\"_position\" INTEGER, name TEXT, value, file HIDDEN, encoding HIDDEN)";

// A name for a hidden column that no column of the file has.
std::string UnusedName(std::string name, const std::vector<FileColumn>& columns) {
    for (bool taken = true; taken;) {
        taken = false;
        for (const FileColumn& c : columns) taken = taken || sdb::host::AsciiLower(c.name) == name;
        if (taken) name += "_";
    }
    return name;
}

std::string WideSchema(Table* table) {
    std::string schema = "CREATE TABLE x(";
    for (const FileColumn& c : table->columns) schema += QuotedName(c.name) + " " + DeclaredType(c.kind) + ", ";
    schema += QuotedName(UnusedName("_file", table->columns)) + " HIDDEN, ";
    schema += QuotedName(UnusedName("_encoding", table->columns)) + " HIDDEN, ";
    schema += QuotedName(SDB_POSITION_COLUMN) + " INTEGER HIDDEN)";
    const int first = static_cast<int>(table->columns.size());
    table->argumentColumn[kFileArgument] = first;
    table->argumentColumn[kEncodingArgument] = first + 1;
    table->argumentColumn[kPositionArgument] = first + 2;
    return schema;
}

// The wide form's file, opened once to learn its columns.
bool ReadWideColumns(Table* table, std::string* why) {
    const SessionHandle session = OpenFile(table->path, table->encoding, why);
    if (!session) return false;
    table->columns = ColumnsOf(session.get());
    table->announced = SdbSessionAnnouncedRecords(session.get());
    table->encoding = SdbSessionEncoding(session.get());
    if (table->columns.empty()) {
        *why = table->path + " has no field with values, and a table needs a column";
        return false;
    }
    return true;
}

std::string Usage() {
    return "sdb takes a file and an encoding: CREATE VIRTUAL TABLE t USING sdb('FILE.sdb' [, 'ENCODING']), or "
           "SELECT * FROM sdb('FILE.sdb' [, 'ENCODING'])";
}

int Connect(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** made, char** error) {
    auto table = std::make_unique<Table>();
    std::string why;
    std::string schema;
    // An eponymous table (the table-valued function) is named as its module.
    if (argc == 3 && std::string(argv[0]) == argv[2]) {
        schema = kLongSchema;
        table->argumentColumn[kFileArgument] = kLongFile;
        table->argumentColumn[kEncodingArgument] = kLongEncoding;
        table->argumentColumn[kPositionArgument] = kLongPosition;
    } else if (argc < 4 || argc > 5) {
        why = Usage();
    } else {
        table->wide = true;
        table->path = ArgumentText(argv[3]);
        if ((argc < 5 || EncodingFromName(ArgumentText(argv[4]), &table->encoding, &why)) &&
            ReadWideColumns(table.get(), &why)) {
            schema = WideSchema(table.get());
        }
    }
    // Files are read only where SQL text names them directly, never by a
    // view or trigger that a database brings along.
    if (schema.empty() || sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY) != SQLITE_OK ||
        sqlite3_declare_vtab(db, schema.c_str()) != SQLITE_OK) {
        *error = sqlite3_mprintf("%s", why.empty() ? sqlite3_errmsg(db) : why.c_str());
        return SQLITE_ERROR;
    }
    *made = table.release();
    return SQLITE_OK;
}

// Whether a query that uses the columns (sqlite3_index_info's colUsed: bit i
// for column i, bit 63 for every column from 63 on) asks for a value.
bool ValuesWanted(const Table& table, sqlite3_uint64 used) {
    if (!table.wide) return (used & (sqlite3_uint64{1} << kLongValue)) != 0;
    const size_t n = table.columns.size();
    return (used & (n >= 64 ? ~sqlite3_uint64{0} : (sqlite3_uint64{1} << n) - 1)) != 0;
}

int BestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    const Table* table = static_cast<Table*>(vtab);
    int usable[kArguments] = {-1, -1, -1};
    bool unusable[kArguments] = {};
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
        for (int a = 0; a < kArguments; ++a) {
            if (c.iColumn != table->argumentColumn[a]) continue;
            if (c.usable) {
                usable[a] = i;
            } else {
                unusable[a] = true;
            }
        }
    }
    // A call's argument that comes from another table of the query: that
    // table first.
    for (int a = kFileArgument; a <= kEncodingArgument; ++a) {
        if (unusable[a] && usable[a] < 0) return SQLITE_CONSTRAINT;
    }
    if (!table->wide && usable[kFileArgument] < 0) {
        sqlite3_free(vtab->zErrMsg);
        vtab->zErrMsg = sqlite3_mprintf("%s", Usage().c_str());
        return SQLITE_ERROR;
    }
    int next = 1;
    for (int a = 0; a < kArguments; ++a) {
        if (usable[a] < 0) continue;
        info->aConstraintUsage[usable[a]].argvIndex = next++;
        // The position is checked again on the record read: the one SQL
        // comparison for every kind of value it is compared with.
        info->aConstraintUsage[usable[a]].omit = a != kPositionArgument;
        info->idxNum |= 1 << a;
    }
    if (ValuesWanted(*table, info->colUsed)) info->idxNum |= kValuesWanted;
    // The columns the query uses go to the cursor in idxStr, after its last
    // ", columns ": the ones whose values each batch makes.
    info->idxStr =
        sqlite3_mprintf("%s, columns %llx", usable[kPositionArgument] >= 0 ? "the record at _position" : "every record",
                        static_cast<unsigned long long>(info->colUsed));
    if (info->idxStr == nullptr) return SQLITE_NOMEM;
    info->needToFreeIdxStr = 1;
    if (usable[kPositionArgument] >= 0) {
        info->estimatedRows = 1;
        info->estimatedCost = 10;
        info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
    } else {
        const double records = table->wide ? table->announced : SDB_MOST_RECORDS;
        info->estimatedRows = static_cast<sqlite3_int64>(records) + 1;
        info->estimatedCost = 1000 + records;
    }
    // Records come in the order of their positions.
    if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn == table->argumentColumn[kPositionArgument] &&
        !info->aOrderBy[0].desc) {
        info->orderByConsumed = 1;
    }
    return SQLITE_OK;
}

// A reading of a table's records: a scan in batches, or the one record a
// lookup read.
struct Cursor : sqlite3_vtab_cursor {
    SessionHandle session;
    std::string path;
    SdbEncoding encoding = SDB_ENCODING_AUTO;  // as asked; the session tells the one it reads in
    std::vector<FileColumn> columns;           // of the session's file
    std::string encodingName;                  // the one the session reads in
    bool lookup = false;
    bool valuesWanted = true;  // false: a scan reads positions alone
    UsedValues used;           // the file's values the query uses
    // The batch of the record the cursor is at, and its row there; none
    // past the end.
    const ScanBatch* batch = nullptr;
    uint32_t batchIndex = 0;
    size_t valueColumn = 0;  // long form: the column of the record's value
    ScanBatch lookedUp;      // the record a lookup read
    RangeScan ahead;         // after the session: stopped before the session closes
};

const Table& TableOf(const Cursor* cursor) {
    return *static_cast<const Table*>(cursor->pVtab);
}

int Fail(Cursor* cursor, const std::string& why) {
    sqlite3_vtab* vtab = cursor->pVtab;
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", why.c_str());
    cursor->batch = nullptr;
    return SQLITE_ERROR;
}

// The session a filter reads: the one the cursor has when it is of the same
// file and can still give what is asked (a lookup, or a scan from the
// start), else a new one.
int UseFile(Cursor* cursor, const std::string& path, SdbEncoding encoding, bool lookup) {
    if (cursor->session && cursor->path == path && cursor->encoding == encoding &&
        (lookup || SdbSessionStatus(cursor->session.get()) == SDB_STATUS_READY)) {
        return SQLITE_OK;
    }
    cursor->session.reset();
    std::string why;
    SessionHandle session = OpenFile(path, encoding, &why);
    if (!session) return Fail(cursor, why);
    std::vector<FileColumn> columns = ColumnsOf(session.get());
    const Table& table = TableOf(cursor);
    if (table.wide && columns != table.columns) {
        return Fail(cursor, path + ": its columns are not those of the table, which are " + table.path + "'s");
    }
    cursor->session = std::move(session);
    cursor->columns = std::move(columns);
    cursor->encodingName = SdbEncodingName(SdbSessionEncoding(cursor->session.get()));
    cursor->path = path;
    cursor->encoding = encoding;
    return SQLITE_OK;
}

// A position a value names, if it names one a record can have.
bool PositionOf(sqlite3_value* value, uint32_t* position) {
    double number = 0;
    switch (sqlite3_value_numeric_type(value)) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            number = sqlite3_value_double(value);
            break;
        default:
            return false;
    }
    if (!(number >= 0 && number <= UINT32_MAX) || std::floor(number) != number) return false;
    *position = static_cast<uint32_t>(number);
    return true;
}

int ReadOne(Cursor* cursor, sqlite3_value* value) {
    uint32_t position = 0;
    if (!PositionOf(value, &position)) return SQLITE_OK;
    const int32_t found = SdbSessionFindRecord(cursor->session.get(), position, nullptr, nullptr);
    if (found < 0) return Fail(cursor, cursor->path + ": the positions of its records could not be read");
    if (found == 0) return SQLITE_OK;
    if (SdbSessionReadAt(cursor->session.get(), position) == nullptr) {
        return Fail(cursor, cursor->path + ": the record at " + std::to_string(position) + " could not be read");
    }
    cursor->lookedUp.CopyFrom(cursor->session.get(), cursor->used);
    cursor->batchIndex = 0;
    cursor->batch = &cursor->lookedUp;
    return SQLITE_OK;
}

// The next record of a scan, or none at the end, where a file that ends
// other than complete is an error.
int NextRecord(Cursor* cursor) {
    if (cursor->lookup) {
        cursor->batch = nullptr;
        return SQLITE_OK;
    }
    if (cursor->batch != nullptr && ++cursor->batchIndex < cursor->batch->size()) return SQLITE_OK;
    cursor->batchIndex = 0;
    cursor->batch = cursor->ahead.Next();
    if (cursor->batch != nullptr) return SQLITE_OK;
    Table& table = *static_cast<Table*>(cursor->pVtab);
    if (table.wide) cursor->ahead.Remember(&table.pieceStarts);
    const std::string ending = ReadingFailure(cursor->session.get(), cursor->path);
    return ending.empty() ? SQLITE_OK : Fail(cursor, ending);
}

// The columns of the file's values that a plan's idxStr names as used: a
// column of the wide form by its bit (bit 63 for every column from 63 on),
// every column for the long form's value.
UsedValues UsedColumns(const Cursor* cursor, const char* idxStr) {
    const Table& table = TableOf(cursor);
    sqlite3_uint64 used = ~sqlite3_uint64{0};
    if (const char* at = idxStr != nullptr ? std::strrchr(idxStr, ',') : nullptr) {
        used = std::strtoull(at + std::strlen(", columns "), nullptr, 16);
    }
    UsedValues values;
    for (size_t i = 0; i < cursor->columns.size(); ++i) {
        const FileColumn& c = cursor->columns[i];
        if (table.wide && ((used >> (i < 63 ? i : 63)) & 1) == 0) continue;
        const auto index = static_cast<uint32_t>(c.valueIndex);
        if (c.kind == StoredKind::kText || c.kind == StoredKind::kTextBytes) {
            values.made.push_back({index, true});
            continue;
        }
        if (c.kind == StoredKind::kDate || c.kind == StoredKind::kTime) values.made.push_back({index, false});
        values.copied.push_back(index);
    }
    return values;
}

int Filter(sqlite3_vtab_cursor* base, int idxNum, const char* idxStr, int argc, sqlite3_value** argv) {
    auto* cursor = static_cast<Cursor*>(base);
    const Table& table = TableOf(cursor);
    cursor->ahead.Stop();
    cursor->batch = nullptr;
    cursor->batchIndex = 0;
    cursor->valueColumn = 0;
    sqlite3_value* given[kArguments] = {};
    for (int a = 0, next = 0; a < kArguments; ++a) {
        if ((idxNum & (1 << a)) != 0 && next < argc) given[a] = argv[next++];
    }
    std::string path = table.path;
    SdbEncoding encoding = table.encoding;
    if (given[kFileArgument] != nullptr) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(given[kFileArgument]));
        if (text == nullptr) return SQLITE_OK;  // no file: no rows, as a comparison with NULL has none
        path = text;
    }
    if (given[kEncodingArgument] != nullptr) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(given[kEncodingArgument]));
        std::string why;
        if (!EncodingFromName(text != nullptr ? text : "NULL", &encoding, &why)) return Fail(cursor, why);
    }
    cursor->lookup = given[kPositionArgument] != nullptr;
    cursor->valuesWanted = (idxNum & kValuesWanted) != 0;
    if (const int rc = UseFile(cursor, path, encoding, cursor->lookup); rc != SQLITE_OK) return rc;
    if (!table.wide && cursor->columns.empty()) return SQLITE_OK;
    cursor->used = cursor->valuesWanted ? UsedColumns(cursor, idxStr) : UsedValues{};
    if (cursor->lookup) return ReadOne(cursor, given[kPositionArgument]);
    cursor->ahead.Start(cursor->session.get(), cursor->valuesWanted, cursor->used,
                        table.wide ? table.pieceStarts : std::vector<SdbRecordStart>{});
    return NextRecord(cursor);
}

int Next(sqlite3_vtab_cursor* base) {
    auto* cursor = static_cast<Cursor*>(base);
    if (!TableOf(cursor).wide && ++cursor->valueColumn < cursor->columns.size()) return SQLITE_OK;
    cursor->valueColumn = 0;
    return NextRecord(cursor);
}

int Eof(sqlite3_vtab_cursor* base) {
    return static_cast<Cursor*>(base)->batch == nullptr;
}

int Column(sqlite3_vtab_cursor* base, sqlite3_context* context, int i) {
    auto* cursor = static_cast<Cursor*>(base);
    const Table& table = TableOf(cursor);
    const ScanBatch& batch = *cursor->batch;
    const uint32_t row = cursor->batchIndex;
    if (i == table.argumentColumn[kFileArgument]) {
        sqlite3_result_text(context, cursor->path.c_str(), -1, SQLITE_TRANSIENT);
    } else if (i == table.argumentColumn[kEncodingArgument]) {
        sqlite3_result_text(context, cursor->encodingName.c_str(), -1, SQLITE_TRANSIENT);
    } else if (i == table.argumentColumn[kPositionArgument]) {
        sqlite3_result_int64(context, batch.Position(row));
    } else {
        const size_t index = table.wide ? static_cast<size_t>(i) : cursor->valueColumn;
        const FileColumn& c = cursor->columns[index];
        if (!table.wide && i == kLongName) {
            sqlite3_result_text(context, c.name.c_str(), -1, SQLITE_TRANSIENT);
        } else {
            // A column the query does not use has no value: no query asks for one.
            const auto column = static_cast<uint32_t>(c.valueIndex);
            if (!batch.Has(column, row)) {
                sqlite3_result_null(context);
            } else if (c.kind == StoredKind::kText || c.kind == StoredKind::kTextBytes) {
                PutText(context, c.kind, batch.columns().Text(column, row));
            } else if (c.kind == StoredKind::kNumber) {
                PutNumber(context, batch.Number(column, row));
            } else {
                PutCalendar(context, c.kind, batch.Number(column, row), batch.columns().Calendar(column, row));
            }
        }
    }
    return SQLITE_OK;
}

int Rowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    const auto* cursor = static_cast<Cursor*>(base);
    const sqlite3_int64 perRecord = TableOf(cursor).wide ? 1 : static_cast<sqlite3_int64>(cursor->columns.size());
    *rowid = cursor->batch->Position(cursor->batchIndex) * perRecord + static_cast<sqlite3_int64>(cursor->valueColumn);
    return SQLITE_OK;
}

// Both a table to make and, eponymous, the table-valued function.
const sqlite3_module kRecordModule =
    ReadOnlyModule<Table, Cursor, Connect, Connect, BestIndex, Filter, Next, Eof, Column, Rowid>();

}  // namespace

int RegisterRecordTable(sqlite3* db) {
    return sqlite3_create_module(db, "sdb", &kRecordModule, nullptr);
}

}  // namespace sdb::sqlite
