// The session's own reading of the file.
//
// The filter tests nothing about a file, and a field description does not
// tell a host the definition's type code and width (its words cannot tell a
// field of a code outside the field-type table, which never gets a value, from the one
// before it).  So the session reads these two things itself, and nothing
// else: the header words that show whether the file can be a database at
// all, and the type and width of every definition.
#pragma once

#include <cstdint>
#include <string>

#include "session_impl.h"

namespace sdb::host {

// Checks that the file can be a database (session.h, SdbSessionOpen) and
// fills in the header values and the definitions.  SDB_ERROR_FORMAT with
// "not a Smart DataBase file: REASON", SDB_ERROR_FILE when the file cannot
// be read.
SdbResult ProbeHeader(SdbSession& s, std::string* error);

}  // namespace sdb::host
