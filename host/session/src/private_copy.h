// A copy of an input that cannot be read in place (standard input, a pipe, a
// FIFO, a terminal): the filter seeks and asks the size, so such an input is
// read whole first into a private temporary file, and the session reads the
// copy.  A temporary file rather than memory, since a database file may hold
// gigabytes.  The copy has no name that outlives it: on POSIX it is unlinked
// as soon as it is made, on Windows the system deletes it when it is closed,
// so nothing is left behind, not even when the process is killed.  It lies in
// the temporary folder (TMPDIR, or TMP and TEMP on Windows).
#pragma once

#include <cstdio>
#include <string>

namespace sdb::host {

// Whether the open file is a regular file, which is read in place.
bool IsRegularFile(std::FILE* file);

// Standard input, in binary mode.
std::FILE* BinaryStandardInput();

// Reads `from` to its end into a new private temporary file and answers it,
// placed at its start; nullptr with a message that begins with `name` when
// the input cannot be read or the copy cannot be made or written.
std::FILE* CopyToPrivateFile(std::FILE* from, const std::string& name, std::string* error);

}  // namespace sdb::host
