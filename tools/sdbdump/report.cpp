/*
 * Collects one row per input file while a run goes on and turns the rows into one JSON report at
 * its end. The two note functions add rows to a list that lives as long as the process, and
 * publishing reads that list. The target is checked before the reading and described the same way
 * again when the report is written. Without a report path each of these steps does nothing, and
 * publishing hands back the status it was given.
 */
#include "report.h"

#include <cstdio>

#include <vector>

#include "exit_status.h"
#include "file_digest.h"
#include "json_text.h"
#include "output_file.h"
#include "run.h"

namespace sdb::tools::dump {

namespace {

// Kind and message are held as strings of their own, so a place stays readable after its session
// is closed.
struct Place {
    int64_t offset;
    std::string kind;
    std::string message;
};

// One FILE's row.
struct FileRow {
    std::string file;
    bool opened = false;
    int64_t size = 0;
    std::string sha256;
    std::string encoding;
    SdbEncodingChoice choice{};  // found = 0: given
    uint32_t announced = 0;
    uint32_t read = 0;
    uint64_t written = 0;
    int32_t incomplete = 0;
    uint32_t salvaged = 0;  // the records a salvage scan found (--salvage)
    std::vector<Place> damage;
    int status = kExitOk;
};

// The list is made on the first call and shared by the note functions and PublishReport. No lock
// guards it, so rows must be added from one thread at a time, and they come out in the order they
// were noted.
std::vector<FileRow>& Rows() {
    static std::vector<FileRow> rows;
    return rows;
}

std::string Text(const std::string& text) {
    return JsonString(text, JsonHigh::kAsTheyAre);
}

// The status comes as an argument because a lone row shows the run's status, not the one noted
// with it. A file that was not opened gets only its name and exit status, so its zero counts are
// not taken for results.
std::string RowJson(const FileRow& r, int status, const std::string& indent) {
    const std::string in = indent + "  ";
    std::string j = "{\n" + in + "\"file\": " + Text(r.file);
    if (r.opened) {
        j += ",\n" + in + "\"size\": " + std::to_string(r.size);
        j += ",\n" + in + "\"sha256\": " + (r.sha256.empty() ? std::string("null") : Text(r.sha256));
        j += ",\n" + in + "\"encoding\": " + Text(r.encoding);
        j += ",\n" + in + "\"encoding_chosen\": " + Text(r.choice.found ? "found" : "given");
        if (r.choice.found) {
            char confidence[16];
            // Goes into the JSON without quotes, as a number with two decimals: 0.5 becomes 0.50.
            std::snprintf(confidence, sizeof confidence, "%.2f", r.choice.confidence);
            j += ",\n" + in + "\"encoding_runner_up\": " + Text(SdbEncodingName(r.choice.runnerUp));
            j += ",\n" + in + "\"encoding_confidence\": " + confidence;
            j += ",\n" + in + "\"encoding_weak\": " + (r.choice.weak ? "true" : "false");
        }
        j += ",\n" + in + "\"records_announced\": " + std::to_string(r.announced);
        j += ",\n" + in + "\"records_read\": " + std::to_string(r.read);
        j += ",\n" + in + "\"records_written\": " + std::to_string(r.written);
        j += ",\n" + in + "\"incomplete\": " + std::to_string(r.incomplete);
        j += ",\n" + in + "\"salvaged\": " + std::to_string(r.salvaged);
        j += ",\n" + in + "\"damage\": [";
        for (size_t i = 0; i < r.damage.size(); ++i) {
            const Place& p = r.damage[i];
            // The separator goes before each entry, so the last one has no comma after it, which
            // JSON would not allow.
            j += (i == 0 ? "\n" : ",\n") + in + "  {\"offset\": " + std::to_string(p.offset) +
                 ", \"kind\": " + Text(p.kind) + ", \"message\": " + Text(p.message) + "}";
        }
        j += r.damage.empty() ? "]" : "\n" + in + "]";
    }
    j += ",\n" + in + "\"exit_status\": " + std::to_string(status) + "\n" + indent + "}";
    return j;
}

sdb::tools::OutputTarget ReportTarget(const Options& o) {
    sdb::tools::OutputTarget target;
    target.path = o.reportPath;
    target.replace = true;  // the report of the last run
    target.inputs = o.files;
    // The export's own output is listed with the inputs, so the target check knows of it as well
    // as of the files read.
    if (!o.sqliteOptions.output.empty()) target.inputs.push_back(o.sqliteOptions.output);
    target.tool = "sdbdump";
    return target;
}

}  // namespace

// Must be called while the session is still open, since every figure but the written count and the
// status is asked of it here.
void NoteRead(const Options& o, SdbSession* session, const std::string& file, uint64_t written, int status) {
    if (o.reportPath.empty()) return;
    FileRow r;
    r.file = file;
    r.opened = true;
    r.size = SdbSessionFileSize(session);
    r.sha256 = FileSha256(session);
    r.encoding = SdbEncodingName(SdbSessionEncoding(session));
    SdbSessionEncodingChoice(session, &r.choice);
    r.announced = SdbSessionAnnouncedRecords(session);
    r.read = SdbSessionRecordsRead(session);
    r.written = written;
    r.incomplete = SdbSessionIncompleteRecord(session);
    r.salvaged = SdbSessionSalvagedRecords(session);
    SdbDamage d;
    // Damage places are asked for by index from 0 until the session answers other than 1, so no
    // count is needed first.
    for (uint32_t i = 0; SdbSessionDamageAt(session, i, &d) == 1; ++i) {
        r.damage.push_back({d.offset, SdbDamageKindName(d.kind), d.message});
    }
    r.status = status;
    Rows().push_back(std::move(r));
}

// Leaves opened false, which makes RowJson write the short form of the row.
void NoteUnread(const Options& o, const std::string& file, int status) {
    if (o.reportPath.empty()) return;
    FileRow r;
    r.file = file;
    r.status = status;
    Rows().push_back(std::move(r));
}

// Run calls this first, so that a refused report path ends the run before a long reading, not
// after it.
int CheckReportTarget(const Options& o) {
    if (o.reportPath.empty()) return kExitOk;
    if (const std::optional<sdb::tools::OutputFailure> refused = sdb::tools::CheckOutputTarget(ReportTarget(o))) {
        Error("--report: " + refused->message);
        return refused->status;
    }
    return kExitOk;
}

int PublishReport(const Options& o, int status) {
    if (o.reportPath.empty()) return status;
    const std::vector<FileRow>& rows = Rows();
    std::string json;
    // Exactly one row becomes the report itself. No rows, or two and more, are put under "files",
    // where each row keeps its own status and the run's status stands once at the end.
    if (rows.size() == 1) {
        json = RowJson(rows[0], status, "");
    } else {
        json = "{\n  \"files\": [";
        for (size_t i = 0; i < rows.size(); ++i)
            json += (i == 0 ? "\n    " : ",\n    ") + RowJson(rows[i], rows[i].status, "    ");
        json += (rows.empty() ? "]" : "\n  ]") + std::string(",\n  \"exit_status\": ") + std::to_string(status) + "\n}";
    }
    json += "\n";
    sdb::tools::OutputFile out;
    // Each step runs only if the one before it succeeded, and the first failure is the one told.
    std::optional<sdb::tools::OutputFailure> failed = out.Begin(ReportTarget(o));
    if (!failed) failed = out.Write(std::vector<uint8_t>(json.begin(), json.end()));
    if (!failed) failed = out.Publish();
    if (failed) {
        out.Abandon();
        Error("--report: " + failed->message);
        // A failed report replaces only a status of success or of damaged input. A run that ended
        // with a graver error keeps its own status, so the first cause is not hidden.
        return status == kExitOk || status == kExitDamaged ? failed->status : status;
    }
    return status;
}

}  // namespace sdb::tools::dump
