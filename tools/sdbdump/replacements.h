// What --check and --schema say of the bytes the session's code page leaves
// undefined, which every output shows as U+FFFD.
#pragma once

#include <string>

#include "sdb/host/session.h"

namespace sdb::tools::dump {

// "12 bytes that cp437 leaves undefined were shown as U+FFFD", of the field
// names and the text values the session has read; the empty text when there
// were none.
std::string ReplacementNote(const SdbSession* session);

}  // namespace sdb::tools::dump
