// The eight output routines a session registers with the filter.  user1 is
// the session: each routine stores what it receives in the session (values,
// field descriptions, record breaks) and has the trace say so.
#pragma once

#include <cstdint>
#include <span>

namespace sdb::host {

struct Routine {
    int16_t id;
    const char* name;
    void* address;
};

// Every routine with its slot id, in the order the session registers them.
std::span<const Routine> SessionRoutines();

// The same, but for OutBreak and OutFieldValue: those of a session that
// weighs the file's text (SdbSession::textStatistics), which count the text
// values alone and learn no position.
std::span<const Routine> TextScanRoutines();

}  // namespace sdb::host
