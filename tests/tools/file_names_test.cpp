// File names in any script, run as processes in a folder of the test's own:
// every tool takes its arguments as UTF-8 (on Windows from the wide command
// line) and opens, makes and replaces files by those names (on Windows by
// their wide form), and its messages name them as they are.  Under wine this
// is the Windows build's test of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "exit_status.h"
#include "sdb/host/files.h"
#include "sdb/host/filter_library.h"
#include "support/tool_process.h"

#ifndef SDB_TEST_SQLITE
#error "the build says whether sdbdump has --format sqlite"
#endif

namespace {

namespace fs = std::filesystem;
using sdb::host::PathFromUtf8;
using sdb::host::Utf8FromPath;
using sdb::testing::ReadFile;
using sdb::testing::RunTool;
using sdb::testing::ScratchFolder;
using sdb::testing::ToolBeside;
using sdb::testing::ToolRun;
using sdb::testing::WriteFile;
using namespace sdb::tools;  // the exit statuses

// A Cyrillic and a CJK word, in a folder named in both scripts too.
const std::string kFolder = "\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0 \xE6\x96\x87\xE4\xBB\xB6";  // "папка 文件"
const std::string kStem = "\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5 \xE6\x95\xB0\xE6\x8D\xAE";  // "данные 数据"

class FileNamesTest : public ::testing::Test {
  protected:
    FileNamesTest() : scratch_("tool_file_names") {
        folder_ = Utf8FromPath(scratch_.path()) + "/" + kFolder;
        fs::create_directory(PathFromUtf8(folder_));
    }
    // A UTF-8 name in the folder.
    std::string Name(const std::string& leaf) const { return folder_ + "/" + leaf; }
    ToolRun Run(const char* tool, const std::vector<std::string>& args) const {
        return RunTool(ToolBeside(tool), args, scratch_.path());
    }

    ScratchFolder scratch_;
    std::string folder_;
};

TEST_F(FileNamesTest, EveryToolOpensMakesAndNamesFilesInAnyScript) {
    const std::string csv = Name(kStem + ".csv");
    const std::string sdb = Name(kStem + ".sdb");
    WriteFile(PathFromUtf8(csv), "name:text:8,n:number\nCaf\xC3\xA9,1.5\n");

    // sdbmake reads the CSV and makes the database by their names ...
    ToolRun r = Run("sdbmake", {sdb, csv});
    ASSERT_EQ(r.exitCode, kExitOk) << r.err;
    EXPECT_TRUE(fs::is_regular_file(PathFromUtf8(sdb)));
    // ... will not write over it without --force, and says so by its name ...
    r = Run("sdbmake", {sdb, csv});
    EXPECT_EQ(r.exitCode, kExitOutputExists);
    EXPECT_EQ(r.err, "sdbmake: " + sdb + ": is there already (--force replaces it)\n");
    // ... replaces it with --force, and never writes over its input.
    r = Run("sdbmake", {"--force", sdb, csv});
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    r = Run("sdbmake", {"--force", csv, csv});
    EXPECT_EQ(r.exitCode, kExitOutput);
    EXPECT_NE(r.err.find(csv + ": is the input " + csv + " (the same file)"), std::string::npos) << r.err;

    // sdbdump reads it by its name, in every way it reads a file.
    r = Run("sdbdump", {"--format", "csv", sdb});
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    EXPECT_EQ(r.out, "name,n\nCaf\xC3\xA9,1.5\n");
    r = Run("sdbdump", {"--schema", sdb});
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    EXPECT_NE(r.out.find("name"), std::string::npos) << r.out;
    r = Run("sdbdump", {"--check", sdb});
    EXPECT_EQ(r.exitCode, kExitOk) << r.out << r.err;
    r = Run("sdbdump", {"--trace", sdb});
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;

    // A name that is not there is told as it is, not as question marks.
    const std::string missing = Name("\xD0\xBD\xD0\xB5\xD1\x82 \xE6\xB2\xA1\xE6\x9C\x89.sdb");  // "нет 没有.sdb"
    r = Run("sdbdump", {missing});
    EXPECT_EQ(r.exitCode, kExitInput);
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('?'), std::string::npos) << r.err;

#if SDB_TEST_SQLITE
    const std::string db = Name(kStem + ".db");
    r = Run("sdbdump", {"--format", "sqlite", "--output", db, sdb});
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    EXPECT_EQ(ReadFile(PathFromUtf8(db)).rfind(std::string("SQLite format 3\0", 16), 0), 0u);
    r = Run("sdbdump", {"--format", "sqlite", "--output", db, sdb});
    EXPECT_EQ(r.exitCode, kExitOutputExists);
    EXPECT_NE(r.err.find(db + ": is there already"), std::string::npos) << r.err;
#endif

    // Nothing else was made: no temporary file is left.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(PathFromUtf8(folder_))) {
        names.push_back(Utf8FromPath(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {kStem + ".csv", kStem + ".sdb"};
    if (SDB_TEST_SQLITE) expected.insert(expected.begin() + 1, kStem + ".db");
    EXPECT_EQ(names, expected);
}

TEST_F(FileNamesTest, SdbinfoLoadsAFilterOfAnyName) {
    // The filter and the host framework libraries it imports, copied beside
    // each other under a name in both scripts.
    const fs::path bin = PathFromUtf8(sdb::host::ExecutableFolder());
    const std::string extension = fs::path(sdb::host::FilterFileName()).extension().string();
    const std::string filter = Name(kStem + extension);
    fs::copy_file(bin / sdb::host::FilterFileName(), PathFromUtf8(filter));
#ifdef _WIN32
    for (const char* name : {"hargen.dll", "tomplex.dll"}) fs::copy_file(bin / name, PathFromUtf8(Name(name)));
#else
    for (const char* name : {"libhargen.so", "libtomplex.so"}) fs::copy_file(bin / name, PathFromUtf8(Name(name)));
#endif
    const ToolRun r = Run("sdbinfo", {"30", filter});
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    EXPECT_EQ(r.out.rfind("filter library: " + filter + "\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("request  7  1200"), std::string::npos) << r.out;

    const ToolRun missing = Run("sdbinfo", {"30", Name(kStem + ".none")});
    EXPECT_EQ(missing.exitCode, kExitFilter);
    EXPECT_NE(missing.err.find(Name(kStem + ".none")), std::string::npos) << missing.err;
}

}  // namespace
