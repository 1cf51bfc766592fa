// The formats whose libraries sdbdump loads as modules: a run of sdbdump
// copied without them reads and writes every other format, and a format
// whose module is missing says which and writes nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "sdb/host/filter_library.h"
#include "sdb/host/module_library.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;
using sdb::testing::RunTool;
using sdb::testing::ScratchFolder;
using sdb::testing::ToolBeside;

struct ModuleCase {
    const char* format;
    const char* module;  // the library's name, as LibraryFileName takes it
    bool built;          // the build has the format
};

TEST(SdbdumpModules, AFormatWithoutItsModuleSaysSoAndTheOthersRun) {
    ScratchFolder scratch("sdbdump_modules");
    const fs::path tools = scratch / "tools";
    fs::create_directory(tools);
    const fs::path bin = ToolBeside("sdbdump").parent_path();
    const fs::path sdbdump = tools / ToolBeside("sdbdump").filename();
    fs::copy_file(ToolBeside("sdbdump"), sdbdump);
    for (const std::string& name : {sdb::host::LibraryFileName("hargen"), sdb::host::LibraryFileName("tomplex"),
                                    std::string(sdb::host::FilterFileName())}) {
        fs::copy_file(bin / name, tools / name);
    }
    const std::string file = (scratch / "people.sdb").string();
    sdb::testing::WriteFixture(sdb::testing::People(), file);

    // The record formats need no module: the copy runs as the build's sdbdump.
    const sdb::testing::ToolRun csv = RunTool(sdbdump, {"--format", "csv", file}, scratch.path());
    const sdb::testing::ToolRun built = RunTool(ToolBeside("sdbdump"), {"--format", "csv", file}, scratch.path());
    EXPECT_EQ(csv.exitCode, built.exitCode) << csv.err;
    EXPECT_EQ(csv.out, built.out);
    EXPECT_EQ(csv.err, built.err);

    const ModuleCase cases[] = {
        {"sqlite", "sdbdump_sqlite", SDBDUMP_HAVE_SQLITE != 0},
        {"xlsx", "sdbdump_xlsx", SDBDUMP_HAVE_XLSX != 0},
    };
    for (const ModuleCase& c : cases) {
        if (!c.built) continue;
        SCOPED_TRACE(c.format);
        const std::string module = sdb::host::LibraryFileName(c.module);
        const std::string out = (scratch / (std::string("out.") + c.format)).string();
        const sdb::testing::ToolRun missing =
            RunTool(sdbdump, {"--format", c.format, "--output", out, file}, scratch.path());
        EXPECT_EQ(missing.exitCode, 4);
        EXPECT_NE(missing.err.find(module), std::string::npos) << missing.err;
        EXPECT_NE(missing.err.find(std::string("--format ") + c.format + " needs it"), std::string::npos)
            << missing.err;
        EXPECT_FALSE(fs::exists(out));
        // With the module beside it, the same run makes the file, as the
        // build's sdbdump does.
        fs::copy_file(bin / module, tools / module);
        const sdb::testing::ToolRun found =
            RunTool(sdbdump, {"--format", c.format, "--output", out, file}, scratch.path());
        const sdb::testing::ToolRun expected =
            RunTool(ToolBeside("sdbdump"), {"--format", c.format, "--output", out + ".built", file}, scratch.path());
        EXPECT_EQ(found.exitCode, expected.exitCode) << found.err;
        EXPECT_TRUE(fs::exists(out));
    }
}

}  // namespace
