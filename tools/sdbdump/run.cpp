/*
 * Carries out one run: it opens the file, sends the schema, one record or all records to stdout,
 * and turns the way reading ended into warnings and an exit status. Run checks the report target,
 * RunMode picks the kind of output, and PublishReport has the last word on the status. Check mode
 * and formats that write a file leave RunMode early for their own code, which can use the opening,
 * column and ending helpers here. The session is closed only after its figures are noted for the
 * report, and stdout is flushed after that.
 */
#include "run.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include "check.h"
#include "exit_status.h"
#include "format_ahead.h"
#include "formats.h"
#include "output.h"
#include "progress.h"
#include "read_ahead.h"
#include "records.h"
#include "report.h"
#include "schema.h"
#include "sdb/host/text.h"

namespace sdb::tools::dump {

namespace {

// Cuts after the last slash or backslash, so "in/a.sdb" gives "a.sdb". A path without either comes
// back whole.
std::string BaseName(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The session calls this with the Trace that OpenSession gave it as context. A held line is copied
// into a string, so it does not depend on the session's text staying in place.
void TraceLine(void* context, const char* line) {
    Trace& trace = *static_cast<Trace*>(context);
    if (trace.holding) {
        trace.held.emplace_back(line);
    } else {
        trace.out->Line(line);
    }
}

}  // namespace

void Error(const std::string& message) {
    sdb::tools::Tell(kTool, "error: " + message);
}

void Warning(const std::string& message) {
    sdb::tools::Tell(kTool, "warning: " + message);
}

namespace {

// --salvage: the session reads what the salvage scan finds; a damaged field
// table is told, and the file read as without it.  NULL, with why told and
// *status set, when the scan cannot be made.
SdbSession* StartSalvage(SdbSession* session, const std::string& file, int* status) {
    char message[1024];
    // A format error here is only a warning: the same session goes back to the caller and reading
    // goes on. The other errors end it.
    switch (SdbSessionSalvage(session, message, sizeof message)) {
        case SDB_OK:
            return session;
        case SDB_ERROR_FORMAT:
            Warning(file + ": " + sdb::host::Printable(message));
            return session;
        case SDB_ERROR_MEMORY:
            Error(file + ": " + message);
            *status = kExitMemory;
            break;
        default:
            Error(file + ": " + message);
            *status = kExitInput;
            break;
    }
    // On failure the session is closed here, so the caller gets null and has nothing left to
    // close.
    SdbSessionClose(session);
    return nullptr;
}

}  // namespace

// Holding is switched off and the held lines go out in the order they came. The caller must write
// its heading line before this call, or the heading would follow the lines of the open.
void Trace::Release() {
    holding = false;
    for (const std::string& line : held) out->Line(line);
    held.clear();
}

void WarnOfWeakEncoding(const SdbSession* session, const std::string& file) {
    SdbEncodingChoice choice;
    // The choice is looked at only when the session says it filled it in.
    if (!SdbSessionEncodingChoice(session, &choice) || !choice.weak) return;
    Warning(file + ": the encoding was found with low confidence: " + SdbEncodingName(choice.encoding) + ", over " +
            SdbEncodingName(choice.runnerUp) + "; name it with --encoding");
}

// The caller owns the session returned and must close it. Null means that the reason was told and
// *status set; on success *status is left as it was.
SdbSession* OpenSession(const Options& o, const std::string& file, Trace* trace, int* status, bool warnNow) {
    SdbSessionOptions options;
    SdbSessionOptionsInit(&options);
    // An empty path is passed as null. Otherwise the pointer leads into the options' own string,
    // which must stay unchanged during the open.
    options.filterPath = o.filterPath.empty() ? nullptr : o.filterPath.c_str();
    options.bufferKb = o.bufferKb;
    options.encoding = o.encoding;
    if (trace != nullptr) {
        // The session keeps writing to this Trace until it is closed, so the Trace and its Output
        // must outlive the session.
        options.trace = &TraceLine;
        options.traceContext = trace;
    }
    SdbSession* session = nullptr;
    char message[1024];
    const SdbResult opened = SdbSessionOpen(file.c_str(), &options, &session, message, sizeof message);
    switch (opened) {
        case SDB_OK:
            // Told before the salvage scan starts, so the warning appears even if that scan then
            // fails.
            if (warnNow) WarnOfWeakEncoding(session, file);
            return o.salvage ? StartSalvage(session, file, status) : session;
        case SDB_ERROR_FORMAT:
            Error(file + ": " + message);
            *status = kExitRefused;
            break;
        case SDB_ERROR_ARGUMENT:
            Error(message);
            *status = kExitUsage;
            break;
        case SDB_ERROR_FILE:
            Error(message);
            *status = kExitInput;
            break;
        case SDB_ERROR_FILTER:
            Error(message);
            *status = kExitFilter;
            break;
        case SDB_ERROR_MEMORY:
            Error(message);
            *status = kExitMemory;
            break;
    }
    return nullptr;
}

// A read error or lack of memory gives false even when damage was counted, because the reading
// itself failed then. For the other states a single damage entry is enough.
bool ReadDamaged(const SdbSession* session) {
    switch (SdbSessionStatus(session)) {
        case SDB_STATUS_TRUNCATED:
            return true;
        case SDB_STATUS_READ_ERROR:
        case SDB_STATUS_NO_MEMORY:
            return false;
        default:
            return SdbSessionDamageCount(session) > 0;
    }
}

std::string StatusMessage(const SdbSession* session) {
    std::string message(256, '\0');
    // The length returned may be more than the buffer holds, so it is cut to the last place before
    // the terminator: 300 becomes 255, and 40 stays 40.
    message.resize(std::min(SdbSessionStatusMessage(session, message.data(), message.size()), message.size() - 1));
    return message;
}

void TellDamage(const SdbSession* session, const std::string& file) {
    for (int32_t kind = 0; kind < SDB_DAMAGE_KINDS; ++kind) {
        // The first call, without a buffer, only measures. The string is made one larger for the
        // terminator, and the second call fills it and trims it to the text.
        std::string line(SdbSessionDamageSummary(session, kind, kDamagePlacesShown, nullptr, 0) + 1, '\0');
        line.resize(SdbSessionDamageSummary(session, kind, kDamagePlacesShown, line.data(), line.size()));
        if (!line.empty()) Warning(file + ": " + sdb::host::Printable(line));
    }
}

// Sets the status from how reading ended, in which a read error or lack of memory outranks damage.
// The damage lines are told in those cases too, since what was found before the failure still
// holds.
int Ending(const SdbSession* session, const std::string& file, const std::string& after) {
    const std::string message = file + ": " + StatusMessage(session) + after;
    int status = kExitOk;
    switch (SdbSessionStatus(session)) {
        case SDB_STATUS_READ_ERROR:
            Error(message);
            status = kExitInput;
            break;
        case SDB_STATUS_NO_MEMORY:
            Error(message);
            status = kExitMemory;
            break;
        case SDB_STATUS_TRUNCATED:
            Warning(message);
            status = kExitDamaged;
            break;
        default:
            // Truncation has its own case above, so ReadDamaged comes down to whether any damage
            // was counted. Without damage nothing is told.
            if (!ReadDamaged(session)) return kExitOk;
            status = kExitDamaged;  // its lines say it all
            break;
    }
    TellDamage(session, file);
    return status;
}

namespace {

const char* StatusName(SdbStatus status) {
    switch (status) {
        case SDB_STATUS_READY:
            return "nothing read";
        case SDB_STATUS_STOPPED:
            return "stopped";
        case SDB_STATUS_COMPLETE:
            return "complete";
        case SDB_STATUS_TRUNCATED:
            return "truncated";
        case SDB_STATUS_READ_ERROR:
            return "read error";
        case SDB_STATUS_NO_MEMORY:
            return "out of memory";
    }
    return "unknown";
}

// Where records begin near a position where none does.
std::string NearestRecords(uint32_t before, uint32_t after) {
    // UINT32_MAX stands for no record on that side. With 40 and 90 the text names both; with
    // UINT32_MAX and 90 it names 90 as the first record.
    if (before != UINT32_MAX && after != UINT32_MAX) {
        return "the records nearest to it begin at " + std::to_string(before) + " and " + std::to_string(after);
    }
    if (before != UINT32_MAX) return "the last record begins at " + std::to_string(before);
    if (after != UINT32_MAX) return "the first record begins at " + std::to_string(after);
    return "it has no records";
}

int DumpOneRecord(const Options& o, SdbSession* session, Output* out) {
    const std::string& file = o.files[0];
    const uint32_t position = *o.at;
    uint32_t before = 0;
    uint32_t after = 0;
    // 0 means that no record begins at the position, which is a usage error with the neighbours
    // named. 1 lets the record be read, and any other answer is told below as a record that could
    // not be read.
    const int32_t found = SdbSessionFindRecord(session, position, &before, &after);
    if (found == 0) {
        Error("--at " + std::to_string(position) + ": no record of " + file + " begins there; " +
              NearestRecords(before, after));
        return kExitUsage;
    }
    const SdbRecord* record = found == 1 ? SdbSessionReadAt(session, position) : nullptr;
    if (record == nullptr) {
        Error(file + ": the record at " + std::to_string(position) + " could not be read");
        return kExitInput;
    }
    // In a trace the read above has already produced the lines, so no record is formatted. Columns
    // are chosen only after the read, so a wrong position is told before a wrong column.
    if (!o.trace) {
        std::optional<std::vector<Column>> columns = ChosenColumns(o, session);
        if (!columns) return kExitUsage;
        const std::unique_ptr<RecordFormat> format = o.formatRow->make(session, o.format, std::move(*columns), out);
        format->Header();
        format->Record(*record);
        format->End();
    }
    return kExitOk;
}

// The records, and how many went out.
struct Dumped {
    int status;
    uint64_t written;
};

// The threads that format the records besides the reading one: none for a
// format whose records carry something over, or a terminal that shows each
// line as it comes.
unsigned FormatThreadsFor(const Options& o, const Output& out, uint32_t announced) {
    if (!o.formatRow->recordsApart || out.lineByLine()) return 0;
    // The thread count goes by the records expected, not by the file's size: a limit of 100 on
    // 5000 announced counts as 100.
    return FormatThreads(o.limit ? std::min(*o.limit, announced) : announced, std::thread::hardware_concurrency());
}

// Takes one of three ways through the records: a trace on this thread, formatting on several
// threads, or formatting here with the reading ahead. Whichever is taken, the progress line is
// cleared before the closing lines, and Ending gives the status.
Dumped DumpRecords(const Options& o, SdbSession* session, Output* out) {
    const uint32_t announced = SdbSessionAnnouncedRecords(session);
    const unsigned threads = o.trace ? 0 : FormatThreadsFor(o, *out, announced);
    // The columns named, which waits for the session's encoding (told here
    // when weak), and the header: on several threads as the reading begins.
    std::optional<std::vector<Column>> columns;
    std::unique_ptr<RecordFormat> format;
    // Must have succeeded before a record is formatted, since it fills both columns and format. It
    // runs directly below when this thread formats, and is handed to FormatRecordsAhead otherwise.
    const auto begin = [&] {
        WarnOfWeakEncoding(session, o.files[0]);
        columns = ChosenColumns(o, session);
        if (!columns) return false;
        // The columns are copied here, not moved, because the threaded way makes more formats from
        // the same list.
        format = o.formatRow->make(session, o.format, *columns, out);
        if (!o.trace) format->Header();
        return true;
    };
    // A refused column ends the dump before any record is read.
    if (threads == 0 && !begin()) return {kExitUsage, 0};
    Progress progress(o.limit ? std::min(*o.limit, announced) : announced);
    uint64_t written = 0;
    if (o.trace) {
        // The trace is written as the session reads: on this thread, no record formatted.
        ReadRecords(session, o.limit, [&](uint32_t, uint32_t read) {
            progress.Update(read);
            // Once the output has failed, reading on would be wasted, so false ends the loop.
            return !out->failed();
        });
    } else if (threads > 0) {
        // The function that makes further formats reads columns, so it may be called only after
        // begin has returned true.
        written = FormatRecordsAhead(
            session, o.limit, threads, begin,
            [&](Output* text) { return o.formatRow->make(session, o.format, *columns, text); }, out,
            [&](uint32_t read) {
                progress.Update(read);
                return !out->failed();
            });
        // Columns are still empty when begin refused them, and its error is already told. There is
        // no format then, so the End call below must not be reached.
        if (!columns) return {kExitUsage, 0};
    } else {
        ReadRecordsAhead(session, o.limit, [&](const RecordBatch& batch, uint32_t read) {
            // Counts each record as it is formatted, for the report's records_written. A trace
            // leaves the count at 0.
            for (uint32_t i = 0; i < batch.size(); ++i, ++written) format->Record(batch[i]);
            progress.Update(read);
            return !out->failed();
        });
    }
    progress.Clear();
    if (!o.trace) format->End();
    if (o.trace) {
        out->Line("# end: " + std::string(StatusName(SdbSessionStatus(session))) + "; " +
                  sdb::host::Counted(SdbSessionRecordsRead(session), "record", "records") + " read of " +
                  std::to_string(announced) + " announced");
    }
    return {Ending(session, o.files[0]), written};
}

// --schema of a format that shows it as its header: the header alone.
int DumpFormatSchema(const Options& o, SdbSession* session, Output* out) {
    // No record is passed between Header and End. The columns can be moved, as only one format is
    // made.
    std::optional<std::vector<Column>> columns = ChosenColumns(o, session);
    if (!columns) return kExitUsage;
    const std::unique_ptr<RecordFormat> format = o.formatRow->make(session, o.format, std::move(*columns), out);
    format->Header();
    format->End();
    return kExitOk;
}

}  // namespace

// An empty result means that the error is already told, so callers only set the usage status. An
// empty list of columns is a valid result, and OpenExportSource tests for it separately.
std::optional<std::vector<Column>> ChosenColumns(const Options& o, const SdbSession* session) {
    std::vector<Column> columns;
    std::string why;
    if (!ChooseColumns(session, o.positions, o.columns, &columns, &why)) {
        Error("--columns: " + why);
        return std::nullopt;
    }
    if (o.format.typedHeader) {
        for (const Column& c : columns) {
            // A colon in the name would break the three-part cell: "a:b" with type and width would
            // read as four parts.
            if (c.name.find(':') != std::string::npos) {
                Error("--typed-header cannot name the column '" + c.name +
                      "': the name of a name:type:width cell holds no colon");
                return std::nullopt;
            }
        }
    }
    return columns;
}

// On success the caller owns the session and must close it. In each refusal the file is noted for
// the report here, so callers must not note it again.
ExportSource OpenExportSource(const Options& o, const std::string& file, const char* holder, int* status) {
    SdbSession* session = OpenSession(o, file, nullptr, status);
    if (session == nullptr) {
        NoteUnread(o, file, *status);
        return {};
    }
    ExportSource source{session, {}};
    std::optional<std::vector<Column>> columns = ChosenColumns(o, session);
    if (columns) source.columns.swap(*columns);
    // This error is for a choice that worked but is empty. When ChosenColumns refused, it has told
    // its own error and a second one would mislead.
    if (columns && source.columns.empty()) {
        Error(file + " has no field with values, and " + holder + " needs a column (--positions gives one)");
    }
    if (!columns || source.columns.empty()) {
        SdbSessionClose(session);
        *status = kExitUsage;
        NoteUnread(o, file, *status);
        return {};
    }
    return source;
}

namespace {

// Check mode comes first, then formats that write a file. The rest of the function handles only
// the first file and writes to stdout.
int RunMode(const Options& o) {
    if (o.check) return RunCheck(o);
    if (o.formatRow->writesFile) return o.formatRow->run(o);
    const std::string& file = o.files[0];
    Output out(stdout);
    int status = kExitOk;
    // Declared after the output and before the session, so that it exists for as long as the
    // session can write trace lines.
    Trace trace{&out, {}};
    // A dump of the records tells a weak encoding as its reading begins.
    const bool dumpsRecords = !(o.schema && !o.trace) && !o.at;
    SdbSession* session = OpenSession(o, file, o.trace ? &trace : nullptr, &status, !dumpsRecords);
    if (o.trace) {
        // Without a session the heading names the encoding asked for, so a failed open still
        // leaves a trace with a heading and the lines held so far.
        const char* encoding = session != nullptr                ? SdbEncodingName(SdbSessionEncoding(session))
                               : o.encoding == SDB_ENCODING_AUTO ? "auto"
                                                                 : SdbEncodingName(o.encoding);
        out.Line("# sdbdump trace of " + BaseName(file) + ", text encoding " + encoding);
        trace.Release();
    }
    if (session != nullptr) {
        uint64_t records = 0;
        // The schema ways apply only without a trace; a traced run goes on to the single record or
        // to all of them.
        if (o.schema && !o.trace && o.formatRow->schemaIsHeader) {
            status = DumpFormatSchema(o, session, &out);
            // Ending is asked only after success, so that a usage error is not replaced by the
            // state of the file.
            if (status == kExitOk) status = Ending(session, file);  // what the definitions say
        } else if (o.schema && !o.trace) {
            PrintSchema(session, file, &out);
            status = Ending(session, file);  // what the definitions say
        } else if (o.at) {
            status = DumpOneRecord(o, session, &out);
            records = status == kExitOk && !o.trace ? 1 : 0;
            if (status == kExitOk) status = Ending(session, file);
        } else {
            const Dumped dumped = DumpRecords(o, session, &out);
            status = dumped.status;
            records = dumped.written;
        }
        // Comes before the close, because NoteRead takes its figures from the open session.
        NoteRead(o, session, file, records, status);
        SdbSessionClose(session);  // traced too: the trace ends with the release
    } else {
        NoteUnread(o, file, status);
    }
    // Comes after the close, so that trace lines written while closing are flushed too.
    out.Flush();
    const int written = sdb::tools::FinishStdout(kTool);  // a write error outranks what was read
    return written != kExitOk ? written : status;
}

}  // namespace

// A refused target returns at once, with nothing read and no report written. Otherwise RunMode
// finishes, with its rows noted, before PublishReport begins, as it supplies the status.
int Run(const Options& o) {
    if (const int refused = CheckReportTarget(o); refused != kExitOk) return refused;
    return PublishReport(o, RunMode(o));
}

}  // namespace sdb::tools::dump
