// The SHA-256 of the file a session reads, from the session's own bytes of
// it (SdbSessionFileBytes: the copy of a piped input, never the path again):
// nettle where the build is for Linux, the system's CNG (bcrypt) on Windows.
#pragma once

#include <string>

#include "sdb/host/session.h"

namespace sdb::tools::dump {

// 64 lower-case hex digits; empty when the file cannot be read.
std::string FileSha256(SdbSession* session);

}  // namespace sdb::tools::dump
