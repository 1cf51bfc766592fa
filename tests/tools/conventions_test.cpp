// What every tool does alike, run as processes in a folder of the test's
// own: -h and --help on stdout with the one exit status table, --version,
// unknown options, and the table that README shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exit_status.h"
#include "support/tool_process.h"

namespace {

using sdb::testing::RunTool;
using sdb::testing::ScratchFolder;
using sdb::testing::ToolBeside;
using sdb::testing::ToolRun;

const char* const kTools[] = {"sdbdump", "sdbmake", "sdbinfo"};

TEST(ToolConventions, HelpVersionAndUnknownOptions) {
    ScratchFolder scratch("tool_conventions");
    for (const std::string tool : kTools) {
        for (const char* help : {"-h", "--help"}) {
            const ToolRun r = RunTool(ToolBeside(tool), {help}, scratch.path());
            EXPECT_EQ(r.exitCode, 0) << tool << " " << help << "\n" << r.err;
            EXPECT_EQ(r.err, "") << tool << " " << help;
            EXPECT_EQ(r.out.rfind("usage: " + tool + " ", 0), 0u) << tool << " " << help << "\n" << r.out;
            // The table closes every help, whole.
            const std::string table = sdb::tools::ExitStatusTable();
            ASSERT_GE(r.out.size(), table.size()) << tool;
            EXPECT_EQ(r.out.substr(r.out.size() - table.size()), table) << tool << " " << help;
        }
        const ToolRun version = RunTool(ToolBeside(tool), {"--version"}, scratch.path());
        EXPECT_EQ(version.exitCode, 0) << tool;
        EXPECT_EQ(version.out, tool + " " + SDB_PROJECT_VERSION + "\n") << tool;
        // Help comes before whatever else the command line holds.
        const ToolRun early = RunTool(ToolBeside(tool), {"--help", "--bogus"}, scratch.path());
        EXPECT_EQ(early.exitCode, 0) << tool;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--bogus"}, std::vector<std::string>{"-x"}, std::vector<std::string>{"--help=1"},
              std::vector<std::string>{"--version=2"}}) {
            const ToolRun r = RunTool(ToolBeside(tool), args, scratch.path());
            EXPECT_EQ(r.exitCode, sdb::tools::kExitUsage) << tool << " " << args[0];
            EXPECT_EQ(r.out, "") << tool << " " << args[0];
            EXPECT_EQ(r.err, tool + ": unknown option '" + args[0] + "'\nTry '" + tool + " --help'.\n")
                << tool << " " << args[0];
        }
        EXPECT_TRUE(scratch.Entries().empty()) << tool;
    }
}

// A stdout that takes no write: what every tool writes there fails with the
// output status and says so, --help and --version too; sdbinfo's report as
// well.  (The unwritable stdout is a file of the test's folder opened for
// reading only, no device.)
TEST(ToolConventions, AStdoutThatTakesNothingIsTheOutputStatus) {
    ScratchFolder scratch("tool_stdout");
    struct Case {
        std::string tool;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"sdbdump", {"--help"}}, {"sdbdump", {"-h"}}, {"sdbdump", {"--version"}},
        {"sdbmake", {"--help"}}, {"sdbmake", {"-h"}}, {"sdbmake", {"--version"}},
        {"sdbinfo", {"--help"}}, {"sdbinfo", {"-h"}}, {"sdbinfo", {"--version"}},
        {"sdbinfo", {}},         {"sdbinfo", {"7"}},
    };
    for (const Case& c : cases) {
        const std::string label = c.tool + ::testing::PrintToString(c.args);
        const ToolRun r =
            RunTool(ToolBeside(c.tool), c.args, scratch.path(), {.output = sdb::testing::Stdout::kUnwritable});
        EXPECT_EQ(r.exitCode, sdb::tools::kExitOutput) << label << "\n" << r.err;
        EXPECT_EQ(r.err.rfind(c.tool + ": cannot write to stdout", 0), 0u) << label << "\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << label << "\n" << r.err;
        EXPECT_TRUE(scratch.Entries().empty()) << label;
    }
    // The same runs with a stdout that takes it: exit 0.
    for (const Case& c : cases) {
        const ToolRun r = RunTool(ToolBeside(c.tool), c.args, scratch.path());
        EXPECT_EQ(r.exitCode, 0) << c.tool << ::testing::PrintToString(c.args) << "\n" << r.err;
        EXPECT_FALSE(r.out.empty());
    }
}

TEST(ToolConventions, ReadmeShowsTheSameExitStatusTable) {
    const std::string readme = sdb::testing::WithoutCarriageReturns(sdb::testing::ReadFile(SDB_README));
    EXPECT_NE(readme.find(std::string("```\n") + sdb::tools::ExitStatusTable() + "```\n"), std::string::npos)
        << "README.md does not show the exit status table of tools/common/exit_status.cpp";
}

}  // namespace
