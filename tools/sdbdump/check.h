// sdbdump --check FILE...: an integrity check.  Every record is read
// through the filter, and the host library's session checks each block and
// record as the read goes (the same checks every read makes); what does not
// add up is told on stdout, one line each with its offset:
//
//   a type code outside the field-type table, a width its field cannot use;
//   a block (passed over or a record's) that runs past the end of the file;
//   a record that runs past the end, or whose block's length differs from
//   what its flag bytes and values take;
//   fewer records than the header announces;
//   a record block, or bytes, after the records the header announces.
//
// It cannot see a byte changed inside a text or a value, or a flag byte
// changed between two of its meanings "there is a value": the record then
// takes as many bytes as before.
#pragma once

#include "arguments.h"

namespace sdb::tools::dump {

// Checks every file in turn.  The status: 0 when every file is sound, else
// that of the worst file (one that cannot be read before one that is no
// database, before a damaged one: exit_status.h).  Of several files, the
// last lines sum them up: how many are sound, damaged and not checked, and
// for each kind of damage in how many files and places it was found.
int RunCheck(const Options& options);

}  // namespace sdb::tools::dump
