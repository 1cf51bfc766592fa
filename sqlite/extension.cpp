// The loadable SQLite extension libsdbsqlite.so / sdbsqlite.dll: its entry
// point registers the modules sdb (record_table.h) and sdb_files
// (file_list.h) with the connection that loads it.

#include <sqlite3ext.h>

#include "file_list.h"
#include "record_table.h"

SQLITE_EXTENSION_INIT1

#ifdef _WIN32
#define SDB_SQLITE_ENTRY extern "C" __declspec(dllexport)
#else
#define SDB_SQLITE_ENTRY extern "C" __attribute__((visibility("default")))
#endif

SDB_SQLITE_ENTRY int sqlite3_sdbsqlite_init(sqlite3* db, char** error, const sqlite3_api_routines* api);

SDB_SQLITE_ENTRY int sqlite3_sdbsqlite_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    int rc = sdb::sqlite::RegisterRecordTable(db);
    if (rc == SQLITE_OK) rc = sdb::sqlite::RegisterFileList(db);
    if (rc != SQLITE_OK) *error = sqlite3_mprintf("sdbsqlite: %s", sqlite3_errmsg(db));
    return rc;
}
