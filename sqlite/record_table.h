// The module "sdb": a database file's records as a table of SQLite.
//
//   CREATE VIRTUAL TABLE t USING sdb('file.sdb' [, 'ENCODING'])
//
// makes a table with a column per field that has values, named by the host
// library's one naming rule and stored as --format sqlite stores them, and
// the hidden columns _file, _encoding and _position.  The table reads the
// file at every query and never changes it; WHERE _position = P reads that
// one record.  Called with arguments, t('other.sdb' [, 'ENCODING']) reads
// another file of the same columns.
//
// SQLite fixes a table-valued function's columns when a connection first
// names it, before any argument is known, so the table-valued function
//
//   SELECT * FROM sdb('file.sdb' [, 'ENCODING'])
//
// has the same columns for every file: a row per value, (_position, name,
// value), in record and then column order, the value stored as in the table
// above, with the hidden columns file and encoding.
#pragma once

#include "extension_api.h"

namespace sdb::sqlite {

int RegisterRecordTable(sqlite3* db);

}  // namespace sdb::sqlite
