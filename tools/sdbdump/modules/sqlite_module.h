// What sdbdump's SQLite module (modules/sqlite_module.cpp) exports, by name,
// and the library's name: sdbdump looks them up when --format sqlite runs.
#pragma once

struct sqlite3_api_routines;

#define SDBDUMP_SQLITE_MODULE "sdbdump_sqlite"

extern "C" {
// SQLite's table of routines, the calls sqlite_export.cpp makes filled in.
const sqlite3_api_routines* sdbdump_sqlite_routines(void);
// 1 once SQLite counts no memory (before any connection is open), else 0.
typedef int (*SdbdumpSqliteCountNoMemoryFn)(void);
int sdbdump_sqlite_count_no_memory(void);
}
