// sdbdump --schema: the file, the encoding, and one row per field with every
// word of its description.
#pragma once

#include <string>

#include "output.h"
#include "sdb/host/session.h"

namespace sdb::tools::dump {

void PrintSchema(const SdbSession* session, const std::string& fileName, Output* out);

}  // namespace sdb::tools::dump
