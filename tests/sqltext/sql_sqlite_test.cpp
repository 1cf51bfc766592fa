// sdbdump --format sql --dialect sqlite loaded into SQLite, by sqlite3's own
// shell where it is installed and by the library, holds what the --format
// sqlite export of the same file holds, value for value: the same storage
// class, the same bytes, the same bits.  And what the other dialects' CREATE
// TABLE says of the same file.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "hard_values.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;
using sdb::testing::ScratchFolder;
using sdb::testing::ToolRun;

// A fixed path, not a search through PATH; the test looks for the file before running it.
constexpr const char* kSqliteShell = "/usr/bin/sqlite3";

// A stored value: its storage class and its bytes (a REAL's 8 bytes).
struct Stored {
    int type;
    std::string bytes;
    // Both members count: a NULL and an empty text have the same empty bytes and differ only in
    // type. A REAL is compared by its bytes, so -0 and 0 would differ.
    bool operator==(const Stored&) const = default;
};

// GoogleTest finds this by the type's namespace and uses it to show rows that differ. The type is
// printed as SQLite's number for it: 1 integer, 2 real, 3 text, 4 blob, 5 NULL.
void PrintTo(const Stored& v, std::ostream* os) {
    *os << "type " << v.type << " " << ::testing::PrintToString(v.bytes);
}

// Reads a whole table in _position order, with the _position column among the values. A failure to
// open or prepare is recorded and gives no rows, so callers need a check that the expected table
// is not empty.
std::vector<std::vector<Stored>> TableOf(const fs::path& db, const std::string& table) {
    sqlite3* handle = nullptr;
    std::vector<std::vector<Stored>> rows;
    // Opened read-only so that a missing database is an error; the default flags would create an
    // empty one.
    EXPECT_EQ(sqlite3_open_v2(db.string().c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << db;
    sqlite3_stmt* select = nullptr;
    const std::string sql = "SELECT * FROM \"" + table + "\" ORDER BY _position";
    EXPECT_EQ(sqlite3_prepare_v2(handle, sql.c_str(), -1, &select, nullptr), SQLITE_OK) << sqlite3_errmsg(handle);
    while (select != nullptr && sqlite3_step(select) == SQLITE_ROW) {
        std::vector<Stored> row;
        for (int c = 0; c < sqlite3_column_count(select); ++c) {
            // The type is asked before the value is fetched, because fetching it in another form
            // may convert it and leave the type undefined.
            Stored v{sqlite3_column_type(select, c), ""};
            if (v.type == SQLITE_FLOAT) {
                const double d = sqlite3_column_double(select, c);
                v.bytes.assign(reinterpret_cast<const char*>(&d), sizeof d);
            } else if (v.type != SQLITE_NULL) {
                // The pointer is fetched before sqlite3_column_bytes, so the length belongs to the
                // form just asked for. An integer comes as its decimal digits: 12 gives the two
                // bytes of "12".
                const void* bytes =
                    v.type == SQLITE_BLOB ? sqlite3_column_blob(select, c) : sqlite3_column_text(select, c);
                v.bytes.assign(static_cast<const char*>(bytes), static_cast<size_t>(sqlite3_column_bytes(select, c)));
            }
            row.push_back(v);
        }
        rows.push_back(row);
    }
    // The statement must be finalized first: sqlite3_close refuses a connection that still has one
    // open.
    sqlite3_finalize(select);
    sqlite3_close(handle);
    return rows;
}

// Every test gets a folder and a hard.sdb of its own, so databases made by one test are never
// found by another.
class SqlSqliteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch_ = std::make_unique<ScratchFolder>("sql_sqlite_test");
        file_ = *scratch_ / "hard.sdb";
        sdb::testing::WriteFixture(sdb::testing::HardValues(), file_);
    }
    // Takes the arguments by value because the input file is added at their end.
    ToolRun Dump(std::vector<std::string> args) const {
        args.push_back(file_.string());
        return sdb::testing::RunTool(sdb::testing::ToolBeside("sdbdump"), args, scratch_->path());
    }

    std::unique_ptr<ScratchFolder> scratch_;
    fs::path file_;
};

// The export sets the expected rows, and the SQL text must then give the same rows by two ways of
// loading it. Each way fills a new database, so the CREATE TABLE meets no older table.
TEST_F(SqlSqliteTest, TheSqlHoldsWhatTheExportHolds) {
    const ToolRun exported = Dump(
        {"--format", "sqlite", "--positions", "--encoding", "1252", "--output", (*scratch_ / "export.db").string()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const std::vector<std::vector<Stored>> expected = TableOf(*scratch_ / "export.db", "hard");
    // Guards against an empty export, which would match an equally empty load. Only the number of
    // records is used here, so the choice of kPostgres does not bring its values into the
    // comparison.
    ASSERT_EQ(expected.size(), sdb::testing::HardValuesHeld(sdb::testing::HeldBy::kPostgres).size());

    // No --dialect is given: the default must be SQL that SQLite takes.
    const ToolRun sql = Dump({"--format", "sql", "--positions", "--encoding", "1252"});
    ASSERT_EQ(sql.exitCode, 0) << sql.err;
    EXPECT_EQ(sql.err, "");  // SQLite holds every value, as the export does
    sdb::testing::WriteFile(*scratch_ / "hard.sql", sql.out);

    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open((*scratch_ / "library.db").string().c_str(), &handle), SQLITE_OK);
    char* message = nullptr;
    // sqlite3_exec runs all the statements of the text in turn and stops at the first that fails.
    EXPECT_EQ(sqlite3_exec(handle, sql.out.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
    // The message is allocated by SQLite and must go back through its own sqlite3_free; a null
    // pointer is allowed.
    sqlite3_free(message);
    sqlite3_close(handle);
    EXPECT_EQ(TableOf(*scratch_ / "library.db", "hard"), expected);

#ifdef _WIN32
    GTEST_SKIP() << "sqlite3's shell is a Linux program here: the SQL was loaded by the library only";
#endif
    if (!fs::exists(kSqliteShell)) {
        GTEST_SKIP() << "sqlite3's shell is not installed (Debian: sqlite3): the SQL was loaded by the library only";
    }
    const sdb::testing::ToolInput input{.stdinFile = *scratch_ / "hard.sql"};
    // With -bail the shell stops at the first error, so a bad statement shows in the exit code and
    // is not passed over.
    const ToolRun shell =
        sdb::testing::RunTool(kSqliteShell, {"-bail", (*scratch_ / "shell.db").string()}, scratch_->path(), input);
    ASSERT_EQ(shell.exitCode, 0) << shell.err;
    EXPECT_EQ(TableOf(*scratch_ / "shell.db", "hard"), expected);
}

TEST_F(SqlSqliteTest, TheCreateTableOfEachDialect) {
    struct Case {
        const char* dialect;
        const char* create;
    };
    // These cases use the names postgresql and mariadb, so they also show that --dialect takes
    // them besides postgres and mysql. The lengths in VARCHAR(40) and VARCHAR(300) are the fields'
    // own; the other two dialects use TEXT without a length.
    const Case cases[] = {
        {"sqlite",
         "CREATE TABLE \"t\" (\n  \"a\"\"b\" TEXT,\n  \"it`s\" TEXT,\n  \"price\" REAL,\n  \"born\" TEXT,\n  \"at\" "
         "TEXT\n);\n"},
        {"postgresql",
         "CREATE TABLE \"t\" (\n  \"a\"\"b\" TEXT,\n  \"it`s\" TEXT,\n  \"price\" DOUBLE PRECISION,\n  \"born\" DATE,\n"
         "  \"at\" TIME\n);\n"},
        {"mariadb",
         "CREATE TABLE `t` (\n  `a\"b` VARCHAR(40),\n  `it``s` VARCHAR(300),\n  `price` DOUBLE,\n  `born` DATE,\n"
         "  `at` TIME\n) DEFAULT CHARSET=utf8mb4;\n"},
    };
    for (const Case& c : cases) {
        // --table replaces the name that would come from the file, so the statement creates t and
        // not hard.
        const ToolRun schema = Dump({"--schema", "--format", "sql", "--dialect", c.dialect, "--table", "t"});
        EXPECT_EQ(schema.exitCode, 0) << schema.err;
        EXPECT_EQ(schema.out, c.create) << c.dialect;
        // The same statement begins the records' SQL.
        const ToolRun records = Dump({"--format", "sql", "--dialect", c.dialect, "--table", "t"});
        EXPECT_NE(records.out.find(c.create), std::string::npos) << c.dialect;
    }
    // Options that cannot be served must end with exit code 1 and a message that says why.
    const ToolRun unknown = Dump({"--format", "sql", "--dialect", "oracle"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("unknown dialect 'oracle': sqlite, postgres or mysql"), std::string::npos);
    const ToolRun raw = Dump({"--format", "sql", "--encoding", "raw"});
    EXPECT_EQ(raw.exitCode, 1);
    EXPECT_NE(raw.err.find("--encoding raw does not go with it"), std::string::npos) << raw.err;
    // PostgreSQL keeps 63 bytes of a name in its usual build and cuts off the rest, so 64 is the
    // shortest length that must be refused.
    const ToolRun longName = Dump({"--format", "sql", "--dialect", "postgres", "--table", std::string(64, 'n')});
    EXPECT_EQ(longName.exitCode, 1);
    EXPECT_NE(longName.err.find("longer than PostgreSQL takes"), std::string::npos) << longName.err;
}

}  // namespace
