// SQLite as a loadable extension sees it: every sqlite3_ call goes through
// the table of routines the loading SQLite hands to sqlite3_sdbsqlite_init,
// so the extension links no SQLite of its own.
#pragma once

#include <sqlite3ext.h>

SQLITE_EXTENSION_INIT3
