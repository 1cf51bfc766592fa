// The table-valued function sdb_files('DIR/*.sdb'): a row per file the
// pattern matches (file_glob.h), with what its header and fields say, so
// that a folder can be listed, and its files read, in SQL:
//
//   path TEXT, records INTEGER, fields INTEGER, encoding TEXT, error TEXT
//
// records: the records its header announces; fields: its field
// definitions; encoding: the one its texts are read with; error: why the
// file cannot be read (the other three then NULL), NULL for a database.
// A pattern that matches nothing gives no rows.
#pragma once

#include "extension_api.h"

namespace sdb::sqlite {

int RegisterFileList(sqlite3* db);

}  // namespace sdb::sqlite
