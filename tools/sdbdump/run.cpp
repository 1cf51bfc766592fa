#include "run.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>

#include "check.h"
#include "exit_status.h"
#include "output.h"
#include "output_file.h"
#include "progress.h"
#include "record_format.h"
#include "records.h"
#include "schema.h"
#include "sdb/host/text.h"

namespace sdb::tools::dump {

using namespace sdb::tools;  // the exit statuses

namespace {

std::string BaseName(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

void TraceLine(void* context, const char* line) {
    static_cast<Output*>(context)->Line(line);
}

}  // namespace

void Error(const std::string& message) {
    sdb::tools::Tell(kTool, "error: " + message);
}

void Warning(const std::string& message) {
    sdb::tools::Tell(kTool, "warning: " + message);
}

SdbSession* OpenSession(const Options& o, const std::string& file, Output* trace, int* status) {
    SdbSessionOptions options;
    SdbSessionOptionsInit(&options);
    options.filterPath = o.filterPath.empty() ? nullptr : o.filterPath.c_str();
    options.bufferKb = o.bufferKb;
    options.encoding = o.encoding;
    if (trace != nullptr) {
        options.trace = &TraceLine;
        options.traceContext = trace;
    }
    SdbSession* session = nullptr;
    char message[1024];
    const SdbResult opened = SdbSessionOpen(file.c_str(), &options, &session, message, sizeof message);
    switch (opened) {
        case SDB_OK:
            return session;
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

namespace {

std::string StatusMessage(const SdbSession* session) {
    std::string message(256, '\0');
    message.resize(std::min(SdbSessionStatusMessage(session, message.data(), message.size()), message.size() - 1));
    return message;
}

// After the records: the warning or the error of how reading ended, and the
// status that goes with it.
int Ending(const SdbSession* session, const std::string& file, const std::string& after = std::string()) {
    const std::string message = file + ": " + StatusMessage(session) + after;
    switch (SdbSessionStatus(session)) {
        case SDB_STATUS_TRUNCATED:
            Warning(message);
            return kExitDamaged;
        case SDB_STATUS_READ_ERROR:
            Error(message);
            return kExitInput;
        case SDB_STATUS_NO_MEMORY:
            Error(message);
            return kExitMemory;
        default:
            return kExitOk;
    }
}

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
    if (before != UINT32_MAX && after != UINT32_MAX) {
        return "the records nearest to it begin at " + std::to_string(before) + " and " + std::to_string(after);
    }
    if (before != UINT32_MAX) return "the last record begins at " + std::to_string(before);
    if (after != UINT32_MAX) return "the first record begins at " + std::to_string(after);
    return "it has no records";
}

// The columns the options choose; nothing, with the usage error told, when
// they name what the file does not have.
std::optional<std::vector<Column>> Columns(const Options& o, const SdbSession* session) {
    std::vector<Column> columns;
    std::string why;
    if (!ChooseColumns(session, o.positions, o.columns, &columns, &why)) {
        Error("--columns: " + why);
        return std::nullopt;
    }
    if (o.format.typedHeader) {
        for (const Column& c : columns) {
            if (c.name.find(':') != std::string::npos) {
                Error("--typed-header cannot name the column '" + c.name +
                      "': the name of a name:type:width cell holds no colon");
                return std::nullopt;
            }
        }
    }
    return columns;
}

int DumpOneRecord(const Options& o, SdbSession* session, Output* out) {
    const std::string& file = o.files[0];
    const uint32_t position = *o.at;
    uint32_t before = 0;
    uint32_t after = 0;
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
    if (!o.trace) {
        std::optional<std::vector<Column>> columns = Columns(o, session);
        if (!columns) return kExitUsage;
        const std::unique_ptr<RecordFormat> format = MakeRecordFormat(session, o.format, std::move(*columns), out);
        format->Header();
        format->Record(*record);
    }
    return kExitOk;
}

int DumpRecords(const Options& o, SdbSession* session, Output* out) {
    std::optional<std::vector<Column>> columns = Columns(o, session);
    if (!columns) return kExitUsage;
    const std::unique_ptr<RecordFormat> format = MakeRecordFormat(session, o.format, std::move(*columns), out);
    if (!o.trace) format->Header();
    const uint32_t announced = SdbSessionAnnouncedRecords(session);
    Progress progress(o.limit ? std::min(*o.limit, announced) : announced);
    ReadRecords(session, o.limit, [&](uint32_t batch, uint32_t read) {
        for (uint32_t i = 0; i < batch && !o.trace; ++i) format->Record(*SdbSessionBatchRecord(session, i));
        progress.Update(read);
        return !out->failed();
    });
    progress.Clear();
    if (o.trace) {
        out->Line("# end: " + std::string(StatusName(SdbSessionStatus(session))) + "; " +
                  sdb::host::Counted(SdbSessionRecordsRead(session), "record", "records") + " read of " +
                  std::to_string(announced) + " announced");
    }
    return Ending(session, o.files[0]);
}

#if SDBDUMP_HAVE_SQLITE
int RunSqlite(const Options& o) {
    const std::string& file = o.files[0];
    const SqliteOptions& so = o.sqliteOptions;
    if (const std::optional<OutputFailure> refused = CheckOutputTarget(ExportTarget(so))) {
        Error(refused->message);
        return refused->status;
    }
    int status = kExitOk;
    SdbSession* session = OpenSession(o, file, nullptr, &status);
    if (session == nullptr) return status;
    const std::optional<std::vector<Column>> columns = Columns(o, session);
    if (!columns || columns->empty()) {
        if (columns) {
            Error(file + " has no field with values, and a table needs a column (--positions gives one)");
        }
        SdbSessionClose(session);
        return kExitUsage;
    }
    // Refused before anything is made, rather than by SQLite half-way.
    if (const size_t limit = SqliteColumnLimit(); columns->size() > limit) {
        Error(file + ": " + sdb::host::Counted(columns->size(), "column", "columns") + " to export, more than the " +
              std::to_string(limit) + " an SQLite table holds here: nothing is made (--columns chooses fewer)");
        SdbSessionClose(session);
        return kExitRefused;
    }

    const uint32_t announced = SdbSessionAnnouncedRecords(session);
    Progress progress(o.limit ? std::min(*o.limit, announced) : announced);
    const ExportOutcome outcome =
        ExportSqlite(session, so, *columns, [&](uint32_t records) { progress.Update(records); });
    progress.Clear();
    switch (outcome.result) {
        case ExportResult::kDone:
            break;
        case ExportResult::kTruncatedKept:
            status = Ending(
                session, file,
                "; " + so.output + " holds the " + sdb::host::Counted(outcome.records, "record", "records") + " read");
            break;
        case ExportResult::kTruncatedDropped:
            Error(file + ": " + StatusMessage(session) + "; nothing written (--keep-partial exports the records read)");
            status = kExitDamaged;
            break;
        case ExportResult::kReadError:
        case ExportResult::kNoMemory:
            status = Ending(session, file, "; nothing written");
            break;
        case ExportResult::kOutputError:
            Error(outcome.message);
            status = kExitOutput;
            break;
        case ExportResult::kExists:
            Error(outcome.message);
            status = kExitOutputExists;
            break;
        case ExportResult::kInterrupted:
            sdb::tools::Tell(kTool, "interrupted after " +
                                        sdb::host::Counted(SdbSessionRecordsRead(session), "record", "records") +
                                        "; nothing written");
            break;
    }
    SdbSessionClose(session);
    if (outcome.result == ExportResult::kInterrupted) {
        // End as the signal ends a program, so that the caller sees it.
        std::fflush(stderr);
        std::signal(outcome.signal, SIG_DFL);
        std::raise(outcome.signal);
        return 128 + outcome.signal;
    }
    return status;
}
#endif

}  // namespace

int Run(const Options& o) {
    if (o.check) return RunCheck(o);
#if SDBDUMP_HAVE_SQLITE
    if (o.sqlite) return RunSqlite(o);
#endif
    const std::string& file = o.files[0];
    Output out(stdout);
    if (o.trace) out.Line("# sdbdump trace of " + BaseName(file) + ", text encoding " + SdbEncodingName(o.encoding));
    int status = kExitOk;
    SdbSession* session = OpenSession(o, file, o.trace ? &out : nullptr, &status);
    if (session != nullptr) {
        if (o.schema && !o.trace) {
            PrintSchema(session, file, &out);
        } else if (o.at) {
            status = DumpOneRecord(o, session, &out);
        } else {
            status = DumpRecords(o, session, &out);
        }
        SdbSessionClose(session);  // traced too: the trace ends with the release
    }
    const int written = sdb::tools::FinishStdout(kTool);  // a write error outranks what was read
    return written != kExitOk ? written : status;
}

}  // namespace sdb::tools::dump
