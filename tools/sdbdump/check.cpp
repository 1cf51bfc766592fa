#include "check.h"

#include <cstdio>
#include <string>
#include <vector>

#include "exit_status.h"
#include "output.h"
#include "records.h"
#include "run.h"
#include "sdb/host/text.h"

namespace sdb::tools::dump {

namespace {

struct Finding {
    int64_t offset;
    std::string what;
};

struct FileCheck {
    int status = kExitOk;
    uint32_t records = 0;
    uint32_t passed = 0;
    std::vector<Finding> findings;
};

// Every record is read, and the session checks each as it goes: what it
// found is the check's finding.
FileCheck CheckFile(const Options& o, const std::string& name) {
    FileCheck c;
    SdbSession* session = OpenSession(o, name, nullptr, &c.status);
    if (session == nullptr) return c;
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
    SdbSessionClose(session);
    if (c.status == kExitOk && !c.findings.empty()) c.status = kExitDamaged;
    return c;
}

// Which of two statuses tells more of what went wrong: a file that could
// not be checked before one that is no database, before a damaged one.
int Worse(int a, int b) {
    const int order[] = {kExitFilter, kExitMemory, kExitInput, kExitRefused, kExitDamaged, kExitOk};
    for (int status : order) {
        if (a == status || b == status) return status;
    }
    return a;
}

}  // namespace

int RunCheck(const Options& o) {
    Output out(stdout);
    int status = kExitOk;
    for (const std::string& name : o.files) {
        const FileCheck c = CheckFile(o, name);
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
    const int written = sdb::tools::FinishStdout(kTool);  // a write error outranks what was read
    return written != kExitOk ? written : status;
}

}  // namespace sdb::tools::dump
