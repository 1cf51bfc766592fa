// A read-only virtual table module of the extension: its table and cursor
// types, made and freed here, and the calls that read; no xUpdate, no
// transactions, nothing that writes.
#pragma once

#include "extension_api.h"

namespace sdb::sqlite {

// What reads, in this order: each as sqlite3_module names it.  create is null for an
// eponymous-only module (a table-valued function that no CREATE VIRTUAL
// TABLE makes), or connect itself for one that is both.
struct ReadingCalls {
    int (*create)(sqlite3*, void*, int, const char* const*, sqlite3_vtab**, char**);
    int (*connect)(sqlite3*, void*, int, const char* const*, sqlite3_vtab**, char**);
    int (*bestIndex)(sqlite3_vtab*, sqlite3_index_info*);
    int (*filter)(sqlite3_vtab_cursor*, int, const char*, int, sqlite3_value**);
    int (*next)(sqlite3_vtab_cursor*);
    int (*eof)(sqlite3_vtab_cursor*);
    int (*column)(sqlite3_vtab_cursor*, sqlite3_context*, int);
    int (*rowid)(sqlite3_vtab_cursor*, sqlite3_int64*);
};

template <class Table>
int FreeTable(sqlite3_vtab* table) {
    delete static_cast<Table*>(table);
    return SQLITE_OK;
}

template <class Cursor>
int OpenCursor(sqlite3_vtab*, sqlite3_vtab_cursor** made) {
    *made = new Cursor();
    return SQLITE_OK;
}

template <class Cursor>
int CloseCursor(sqlite3_vtab_cursor* cursor) {
    delete static_cast<Cursor*>(cursor);
    return SQLITE_OK;
}

// Table derives from sqlite3_vtab, Cursor from sqlite3_vtab_cursor.
template <class Table, class Cursor>
constexpr sqlite3_module ReadOnlyModule(const ReadingCalls& calls) {
    sqlite3_module module{};
    module.iVersion = 0;
    module.xCreate = calls.create;
    module.xConnect = calls.connect;
    module.xBestIndex = calls.bestIndex;
    module.xDisconnect = &FreeTable<Table>;
    module.xDestroy = &FreeTable<Table>;
    module.xOpen = &OpenCursor<Cursor>;
    module.xClose = &CloseCursor<Cursor>;
    module.xFilter = calls.filter;
    module.xNext = calls.next;
    module.xEof = calls.eof;
    module.xColumn = calls.column;
    module.xRowid = calls.rowid;
    return module;
}

}  // namespace sdb::sqlite
