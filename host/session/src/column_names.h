// The one naming rule for columns (session.h, SdbSessionColumnName).
#pragma once

#include "session_impl.h"

namespace sdb::host {

// Names every field of the session once its descriptions are in.
void NameColumns(SdbSession& s);

}  // namespace sdb::host
