// The SHA-256 of the file a session reads, from the session's own bytes of
// it (SdbSessionFileBytes: the copy of a piped input, never the path again):
// nettle where the build is for Linux, in a module of sdbdump's own loaded
// when a digest is asked for; the system's CNG (bcrypt) on Windows.
#pragma once

#include <string>

#include "sdb/host/session.h"

namespace sdb::tools::dump {

// 64 lower-case hex digits; empty when the file cannot be read (or, on
// Linux, the digest module that holds nettle cannot be loaded: told once).
std::string FileSha256(SdbSession* session);

}  // namespace sdb::tools::dump
