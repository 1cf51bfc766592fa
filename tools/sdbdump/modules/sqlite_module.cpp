// The module sdbdump loads for --format sqlite (libsdbdump_sqlite.so,
// sdbdump_sqlite.dll): the one part of sdbdump linked with SQLite, so that a
// run of any other format loads no SQLite.  It hands sdbdump SQLite's own
// table of routines (sqlite3ext.h), filled with the calls the export makes.

#include <sqlite3.h>
// The routine table's type alone: this module calls SQLite directly.
#define SQLITE_CORE 1
#include <sqlite3ext.h>

#include "sqlite_module.h"

namespace {

constexpr sqlite3_api_routines MakeRoutines() {
    sqlite3_api_routines r{};
    r.bind_blob = sqlite3_bind_blob;
    r.bind_double = sqlite3_bind_double;
    r.bind_int64 = sqlite3_bind_int64;
    r.bind_null = sqlite3_bind_null;
    r.bind_text = sqlite3_bind_text;
    r.busy_timeout = sqlite3_busy_timeout;
    r.close = sqlite3_close;
    r.close_v2 = sqlite3_close_v2;
    r.column_text = sqlite3_column_text;
    r.errmsg = sqlite3_errmsg;
    r.errstr = sqlite3_errstr;
    r.exec = sqlite3_exec;
    r.finalize = sqlite3_finalize;
    r.free = sqlite3_free;
    r.get_autocommit = sqlite3_get_autocommit;
    r.limit = sqlite3_limit;
    r.open_v2 = sqlite3_open_v2;
    r.prepare_v2 = sqlite3_prepare_v2;
    r.reset = sqlite3_reset;
    r.step = sqlite3_step;
    return r;
}

}  // namespace

extern "C" const sqlite3_api_routines* sdbdump_sqlite_routines(void) {
    // Constant: made by the loader with the module, with no guard of a
    // C++ runtime.
    static constinit const sqlite3_api_routines routines = MakeRoutines();
    return &routines;
}

// SQLite without its count of the memory it takes, which costs a lock around
// every allocation: set while no connection is open (sqlite3_shutdown
// requires it), and not in the routine table, which holds no call of
// SQLite's configuration.
extern "C" int sdbdump_sqlite_count_no_memory(void) {
    return sqlite3_shutdown() == SQLITE_OK && sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
}
