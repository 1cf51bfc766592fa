#include "run.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "check.h"
#include "exit_status.h"
#include "formats.h"
#include "output.h"
#include "progress.h"
#include "records.h"
#include "schema.h"
#include "sdb/host/text.h"

namespace sdb::tools::dump {

namespace {

std::string BaseName(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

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

void Trace::Release() {
    holding = false;
    for (const std::string& line : held) out->Line(line);
    held.clear();
}

void WarnOfWeakEncoding(const SdbSession* session, const std::string& file) {
    SdbEncodingChoice choice;
    if (!SdbSessionEncodingChoice(session, &choice) || !choice.weak) return;
    Warning(file + ": the encoding was found with low confidence: " + SdbEncodingName(choice.encoding) + ", over " +
            SdbEncodingName(choice.runnerUp) + "; name it with --encoding");
}

SdbSession* OpenSession(const Options& o, const std::string& file, Trace* trace, int* status) {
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
            WarnOfWeakEncoding(session, file);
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

std::string StatusMessage(const SdbSession* session) {
    std::string message(256, '\0');
    message.resize(std::min(SdbSessionStatusMessage(session, message.data(), message.size()), message.size() - 1));
    return message;
}

int Ending(const SdbSession* session, const std::string& file, const std::string& after) {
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
        std::optional<std::vector<Column>> columns = ChosenColumns(o, session);
        if (!columns) return kExitUsage;
        const std::unique_ptr<RecordFormat> format = o.formatRow->make(session, o.format, std::move(*columns), out);
        format->Header();
        format->Record(*record);
    }
    return kExitOk;
}

int DumpRecords(const Options& o, SdbSession* session, Output* out) {
    std::optional<std::vector<Column>> columns = ChosenColumns(o, session);
    if (!columns) return kExitUsage;
    const std::unique_ptr<RecordFormat> format = o.formatRow->make(session, o.format, std::move(*columns), out);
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

}  // namespace

std::optional<std::vector<Column>> ChosenColumns(const Options& o, const SdbSession* session) {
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

ExportSource OpenExportSource(const Options& o, const std::string& file, const char* holder, int* status) {
    SdbSession* session = OpenSession(o, file, nullptr, status);
    if (session == nullptr) return {};
    ExportSource source{session, {}};
    std::optional<std::vector<Column>> columns = ChosenColumns(o, session);
    if (columns) source.columns.swap(*columns);
    if (columns && source.columns.empty()) {
        Error(file + " has no field with values, and " + holder + " needs a column (--positions gives one)");
    }
    if (!columns || source.columns.empty()) {
        SdbSessionClose(session);
        *status = kExitUsage;
        return {};
    }
    return source;
}

int Run(const Options& o) {
    if (o.check) return RunCheck(o);
    if (o.formatRow->writesFile) return o.formatRow->run(o);
    const std::string& file = o.files[0];
    Output out(stdout);
    int status = kExitOk;
    Trace trace{&out, {}};
    SdbSession* session = OpenSession(o, file, o.trace ? &trace : nullptr, &status);
    if (o.trace) {
        const char* encoding = session != nullptr                ? SdbEncodingName(SdbSessionEncoding(session))
                               : o.encoding == SDB_ENCODING_AUTO ? "auto"
                                                                 : SdbEncodingName(o.encoding);
        out.Line("# sdbdump trace of " + BaseName(file) + ", text encoding " + encoding);
        trace.Release();
    }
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
