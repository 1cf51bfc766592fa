// An sdbdump run: the session over FILE, what the options ask for (the
// schema, the records in a record format, one record, or the run of a format
// that writes a file), and the exit status of tools/common/exit_status.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "columns.h"
#include "output.h"

namespace sdb::tools::dump {

int Run(const Options& options);

// What the parts of a run share.  Error and Warning tell a message on
// stderr ("sdbdump: error: ..."); OpenSession opens a file as the options
// say, or tells why it cannot and sets *status.
void Error(const std::string& message);
void Warning(const std::string& message);
// The trace of a run: the lines of the open are held until the open has
// told the encoding, which the trace's first line names; the rest go to
// `out` as they come.
struct Trace {
    Output* out;
    std::vector<std::string> held;
    bool holding = true;
    void Release();
};
// A weak encoding is told at the open, or (warnNow false) by the caller.
SdbSession* OpenSession(const Options& options, const std::string& file, Trace* trace, int* status,
                        bool warnNow = true);
// A warning on stderr when the session's encoding was found with low
// confidence.
void WarnOfWeakEncoding(const SdbSession* session, const std::string& file);

// How reading ended, as the session tells it.
std::string StatusMessage(const SdbSession* session);
// Whether the read so far found the file truncated or damaged (and could read it).
bool ReadDamaged(const SdbSession* session);
// The places a warning line shows of each kind of damage.
inline constexpr uint32_t kDamagePlacesShown = 3;
// The warnings of what the read found: a line per kind of damage, with its
// count and first places (SdbSessionDamageSummary).
void TellDamage(const SdbSession* session, const std::string& file);
// After the records: the warning or the error of how reading ended, if it
// ended other than complete (its message followed by `after`), the damage
// lines, and the status that goes with them: 5 for a truncated or damaged
// file.
int Ending(const SdbSession* session, const std::string& file, const std::string& after = std::string());
// The columns the options choose; nothing, with the usage error told, when
// they name what the file does not have.
std::optional<std::vector<Column>> ChosenColumns(const Options& options, const SdbSession* session);
// FILE opened for an export into a file, with its columns, of which
// `holder` ("a table") needs one at least.  The session is null, with why
// told, *status set and the FILE noted unread for --report, when FILE cannot
// be opened, or has no column to export, or the options name what it does
// not have (a usage error).
struct ExportSource {
    SdbSession* session = nullptr;
    std::vector<Column> columns;
};
ExportSource OpenExportSource(const Options& options, const std::string& file, const char* holder, int* status);

}  // namespace sdb::tools::dump
