// sdbdump --schema: the file, the encoding, the bytes its code page leaves
// undefined (every record is read for them), and one row per field with
// every word of its description.
#pragma once

#include <string>

#include "output.h"
#include "sdb/host/session.h"

namespace sdb::tools::dump {

void PrintSchema(SdbSession* session, const std::string& fileName, Output* out);

}  // namespace sdb::tools::dump
