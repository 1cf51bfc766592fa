// The one naming rule for columns (session.h, SdbSessionColumnName).
#pragma once

#include <cstdint>

#include "session_impl.h"

namespace sdb::host {

// Names every field of the session once its descriptions are in and its
// decoder is made; the U+FFFD the decoder makes of the names, which the
// caller counts.
uint64_t NameColumns(SdbSession& s);

}  // namespace sdb::host
