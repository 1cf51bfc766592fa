// sdbdump --report FILE.json: what a run read of each FILE, so that an
// export can be reconciled with its input (the rows written are
// records_written), put on disk whole through the one publisher.
#pragma once

#include <cstdint>
#include <string>

#include "arguments.h"
#include "sdb/host/session.h"

namespace sdb::tools::dump {

// Notes what the run read of `file` through `session`, once its reading has
// ended and its status is known: `written` records went out.  Nothing without
// --report.
void NoteRead(const Options& options, SdbSession* session, const std::string& file, uint64_t written, int status);
// Notes a FILE that could not be opened as a database.
void NoteUnread(const Options& options, const std::string& file, int status);

// Whether the report may be written, before anything is read: kExitOk, or
// the status of a refusal, told.
int CheckReportTarget(const Options& options);
// Writes the report of the run that ends with `status`: one FILE's row as
// the report, several in "files".  The status the run ends with: `status`,
// or that of a report that could not be written.
int PublishReport(const Options& options, int status);

}  // namespace sdb::tools::dump
