// The table-valued function sdb_files('DIR/*.sdb'): a row per file the
// pattern matches (sdb::host::MatchingFiles), with what its header and fields say, so
// that a folder can be listed, and its files read, in SQL:
//
//   path TEXT, records INTEGER, fields INTEGER, encoding TEXT, error TEXT,
//   damage TEXT
//
// records: the records its header announces; fields: its field
// definitions; encoding: the one its texts are read with; error: why the
// file cannot be read (the other three then NULL), NULL for a database;
// damage: what reading every record finds, the lines sdbdump tells after a
// damaged file's records without the file's name, joined by line ends, NULL
// for a sound file (and one that cannot be read).  Only damage reads the
// records, and only when a query asks for it.  A pattern that matches
// nothing gives no rows.
#pragma once

#include "extension_api.h"

namespace sdb::sqlite {

int RegisterFileList(sqlite3* db);

}  // namespace sdb::sqlite
