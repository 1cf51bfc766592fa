// Every routine call and entry point of whole dumps, line by line, against
// the traces checked in beside this file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;

struct GoldenCase {
    std::string golden;                // the trace file's name, without .trace
    std::string input;                 // the database file's name
    std::vector<std::string> options;  // before the file
    int exitCode;
};

// What each input is, and the options that depend on its layout.
struct Inputs {
    sdb::writer::BuiltFile people = sdb::testing::People().Assemble();
    sdb::writer::BuiltFile fixed = sdb::testing::Fixed().Assemble();
    sdb::writer::BuiltFile empty = sdb::testing::Empty().Assemble();

    void WriteAll(const sdb::testing::ScratchFolder& folder) const {
        sdb::tools::publish::WriteFileAtomically(folder / "people.sdb", people.bytes);
        sdb::tools::publish::WriteFileAtomically(folder / "fixed.sdb", fixed.bytes);
        sdb::tools::publish::WriteFileAtomically(folder / "empty.sdb", empty.bytes);
        // The data ends where the third record's block would begin.
        sdb::tools::publish::WriteFileAtomically(folder / "truncated.sdb",
                                                 sdb::writer::Cut(people.bytes, people.recordPositions[2] - 4));
        // The bundled examples, as they are checked in.
        for (const char* example : {"inventory.sdb", "inventory-fixed.sdb", "contacts.sdb"}) {
            fs::copy_file(fs::path(SDB_EXAMPLES_DIR) / example, folder / example, fs::copy_options::overwrite_existing);
        }
    }
};

std::vector<GoldenCase> Cases(const Inputs& in) {
    return {
        // People()'s NOTE of code 7 makes every read of it end with 5.
        {"people", "people.sdb", {}, 5},
        {"people_at_second",
         "people.sdb",
         {"--at", std::to_string(in.people.recordPositions[1]), "--buffer-kb", "1"},
         5},
        {"people_limit_cp850", "people.sdb", {"--limit", "2", "--encoding", "cp850"}, 5},
        {"fixed_latin1", "fixed.sdb", {"--encoding", "latin1"}, 0},
        {"truncated", "truncated.sdb", {}, 5},
        {"empty", "empty.sdb", {}, 0},
        {"example_inventory", "inventory.sdb", {}, 0},
        {"example_inventory_fixed", "inventory-fixed.sdb", {}, 0},
        {"example_contacts", "contacts.sdb", {"--encoding", "1252"}, 0},
    };
}

TEST(GoldenTrace, DumpsMatchTheCheckedInTraces) {
    const sdb::testing::ScratchFolder scratch("golden_trace_test");
    const Inputs inputs;
    inputs.WriteAll(scratch);
    const bool update = std::getenv("SDB_UPDATE_GOLDEN") != nullptr;
    for (const GoldenCase& c : Cases(inputs)) {
        std::vector<std::string> args = {"--trace"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back((scratch / c.input).string());
        const sdb::testing::ToolRun r =
            sdb::testing::RunTool(sdb::testing::ToolBeside("sdbdump"), args, scratch.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << c.golden << "\n" << r.err;
        const fs::path golden = fs::path(SDB_GOLDEN_DIR) / (c.golden + ".trace");
        if (update) {
            std::ofstream(golden, std::ios::binary) << r.out;
            continue;
        }
        ASSERT_TRUE(fs::exists(golden)) << golden << " is missing (SDB_UPDATE_GOLDEN=1 writes it)";
        const std::string expected = sdb::testing::WithoutCarriageReturns(sdb::testing::ReadFile(golden));
        EXPECT_EQ(r.out, expected) << c.golden;
    }
}

}  // namespace
