// A read-only virtual table module of the extension: its table and cursor
// types, made and freed here, and the calls that read, each kept from
// throwing into SQLite (out of memory is SQLITE_NOMEM); no xUpdate, no
// transactions, nothing that writes.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

#include "extension_api.h"

namespace sdb::sqlite {

// A call of a module that answers SQLITE_NOMEM where the code would throw.
template <auto Call>
struct Guarded;
template <class... Args, int (*Call)(Args...)>
struct Guarded<Call> {
    static int Run(Args... args) noexcept {
        try {
            return Call(args...);
        } catch (const std::bad_alloc&) {
            return SQLITE_NOMEM;
        } catch (...) {
            return SQLITE_ERROR;
        }
    }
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

// Table derives from sqlite3_vtab, Cursor from sqlite3_vtab_cursor; the
// calls as sqlite3_module names them.  Create is nullptr for an
// eponymous-only module (a table-valued function that no CREATE VIRTUAL
// TABLE makes), or Connect itself for one that is both.
template <class Table, class Cursor, auto Create, auto Connect, auto BestIndex, auto Filter, auto Next, auto Eof,
          auto Column, auto Rowid>
constexpr sqlite3_module ReadOnlyModule() {
    sqlite3_module module{};
    module.iVersion = 0;
    if constexpr (!std::is_same_v<decltype(Create), std::nullptr_t>) module.xCreate = &Guarded<Create>::Run;
    module.xConnect = &Guarded<Connect>::Run;
    module.xBestIndex = &Guarded<BestIndex>::Run;
    module.xDisconnect = &FreeTable<Table>;
    module.xDestroy = &FreeTable<Table>;
    module.xOpen = &Guarded<&OpenCursor<Cursor>>::Run;
    module.xClose = &CloseCursor<Cursor>;
    module.xFilter = &Guarded<Filter>::Run;
    module.xNext = &Guarded<Next>::Run;
    module.xEof = Eof;
    module.xColumn = &Guarded<Column>::Run;
    module.xRowid = Rowid;
    return module;
}

}  // namespace sdb::sqlite
