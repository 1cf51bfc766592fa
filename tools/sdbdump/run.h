// An sdbdump run: the session over FILE, what the options ask for (the
// schema, the records in a format, one record, the SQLite export), and the
// exit status of tools/common/exit_status.h.
#pragma once

#include "arguments.h"

namespace sdbdump {

int Run(const Options& options);

}  // namespace sdbdump
