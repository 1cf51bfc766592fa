#include "check.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "exit_status.h"
#include "output.h"
#include "records.h"
#include "report.h"
#include "run.h"
#include "sdb/host/text.h"

namespace sdb::tools::dump {

namespace {

// One disagreement: the offset in the file it is told at, and its text, which may hold a column
// name and is therefore made printable only when RunCheck writes it.
struct Finding {
    int64_t offset;
    std::string what;
};

struct FileCheck {
    int status = kExitOk;
    uint32_t records = 0;
    uint32_t passed = 0;
    std::vector<Finding> findings;
    std::array<uint32_t, SDB_DAMAGE_KINDS> kinds{};  // the findings of each kind
};

// Every record is read, and the session checks each as it goes: what it
// found is the check's finding.
FileCheck CheckFile(const Options& o, const std::string& name) {
    FileCheck c;
    SdbSession* session = OpenSession(o, name, nullptr, &c.status);
    if (session == nullptr) {
        NoteUnread(o, name, c.status);
        return c;
    }
    ReadRecords(session, std::nullopt, [&](uint32_t batch, uint32_t) {
        c.records += batch;
        return true;
    });
    switch (SdbSessionStatus(session)) {
        case SDB_STATUS_READ_ERROR:
            Error(name + ": the file could not be read; " + sdb::host::Counted(c.records, "record", "records") +
                  " read");
            c.status = kExitInput;
            break;
        case SDB_STATUS_NO_MEMORY:
            Error(name + ": out of memory; " + sdb::host::Counted(c.records, "record", "records") + " read");
            c.status = kExitMemory;
            break;
        default:
            break;
    }
    SdbDamage damage;
    for (uint32_t i = 0; SdbSessionDamageAt(session, i, &damage) == 1; ++i) {
        c.findings.push_back({damage.offset, damage.message});
    }
    c.passed = SdbSessionPassedOverBlocks(session);
    for (int32_t kind = 0; kind < SDB_DAMAGE_KINDS; ++kind) c.kinds[kind] = SdbSessionDamageKindCount(session, kind);
    if (c.status == kExitOk && !c.findings.empty()) c.status = kExitDamaged;
    NoteRead(o, session, name, 0, c.status);
    SdbSessionClose(session);
    return c;
}

// Which of two statuses tells more of what went wrong: a file that could
// not be checked before one that is no database, before a damaged one.
int Worse(int a, int b) {
    // Listed from worst to mildest, and the first one that matches either argument wins: a damaged
    // file and an unreadable one give kExitInput.
    const int order[] = {kExitFilter, kExitMemory, kExitInput, kExitRefused, kExitDamaged, kExitOk};
    for (int status : order) {
        if (a == status || b == status) return status;
    }
    return a;
}

// What the files of a check of several have in common: how many came out
// which way, and each kind of damage over all of them.
class Tally {
  public:
    void Add(const FileCheck& c) {
        ++(c.status == kExitOk ? sound_ : c.status == kExitDamaged ? damaged_ : unread_);
        for (int32_t kind = 0; kind < SDB_DAMAGE_KINDS; ++kind) {
            files_[kind] += c.kinds[kind] > 0 ? 1 : 0;
            places_[kind] += c.kinds[kind];
        }
    }
    void Tell(Output& out, size_t files, int status) const {
        const std::string head = "summary of " + std::to_string(files) + " files: ";
        out.Line(head + std::to_string(sound_) + " sound, " + std::to_string(damaged_) + " damaged, " +
                 std::to_string(unread_) +
                 " not checked (the exit status is the worst of theirs: " + std::to_string(status) + ")");
        for (int32_t kind = 0; kind < SDB_DAMAGE_KINDS; ++kind) {
            if (files_[kind] == 0) continue;
            out.Line(head + sdb::host::Counted(files_[kind], "file", "files") + " with " + SdbDamageKindName(kind) +
                     ", " + sdb::host::Counted(places_[kind], "place", "places") + " in all");
        }
    }

  private:
    uint32_t sound_ = 0, damaged_ = 0, unread_ = 0;
    std::array<uint64_t, SDB_DAMAGE_KINDS> files_{}, places_{};
};

}  // namespace

int RunCheck(const Options& o) {
    Output out(stdout);
    int status = kExitOk;
    Tally tally;
    for (const std::string& name : o.files) {
        const FileCheck c = CheckFile(o, name);
        tally.Add(c);
        const std::string shown = sdb::host::Printable(name);
        for (const Finding& finding : c.findings) {
            out.Line(shown + ": offset " + std::to_string(finding.offset) + ": " + sdb::host::Printable(finding.what));
        }
        if (c.status == kExitOk) {
            out.Line(shown + ": no problem found: " + sdb::host::Counted(c.records, "record", "records") + ", " +
                     sdb::host::Counted(c.passed, "block", "blocks") + " passed over");
        }
        status = Worse(status, c.status);
    }
    if (o.files.size() > 1) tally.Tell(out, o.files.size(), status);
    const int written = sdb::tools::FinishStdout(kTool);  // a write error outranks what was read
    return written != kExitOk ? written : status;
}

}  // namespace sdb::tools::dump
