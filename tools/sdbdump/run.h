// An sdbdump run: the session over FILE, what the options ask for (the
// schema, the records in a format, one record, the SQLite export), and the
// exit status of tools/common/exit_status.h.
#pragma once

#include <string>

#include "arguments.h"
#include "output.h"

namespace sdb::tools::dump {

int Run(const Options& options);

// What the parts of a run share.  Error and Warning tell a message on
// stderr ("sdbdump: error: ..."); OpenSession opens a file as the options
// say, or tells why it cannot and sets *status.
void Error(const std::string& message);
void Warning(const std::string& message);
SdbSession* OpenSession(const Options& options, const std::string& file, Output* trace, int* status);

}  // namespace sdb::tools::dump
