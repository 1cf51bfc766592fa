// sdbdump --format sql loaded into the real databases: PostgreSQL and MariaDB
// started from Debian's packages in the test's folder, the SQL text loaded by
// their own clients, and every value read back: texts byte for byte (in hex),
// numbers to the bit, dates and times as ISO text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "database_servers.h"
#include "fixtures.h"
#include "hard_values.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;
using sdb::testing::HeldBy;
using sdb::testing::HeldValue;
using sdb::testing::ScratchFolder;
using sdb::testing::ToolRun;
using sdb::writer::Cell;

// Turns each pair of hex digits into one byte, so "C3A9" gives the two bytes C3 and A9. Hex keeps
// line ends, tabs and backslashes in a text from being changed or taken for separators in the
// client's output. An empty string gives an empty text, and a last digit without a partner is left
// out.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// What differs between the two databases for the shared checks: the name given to --dialect, which
// set of expected values applies, and the two queries.
struct Dialect {
    const char* name;
    HeldBy held;
    // The query of the hard values' table: the texts in hex, the rest as they are.
    const char* query;
    // A name quoted the database's way.
    const char* countQuery;
};

// The field a"b is written "a""b" here, while the backtick in it`s needs no doubling. convert_to
// fixes the bytes as UTF-8 whatever the database's own encoding, and to_char fixes the date's form
// whatever the DateStyle setting. The order by _position needs a dump made with --positions.
const Dialect kPostgres = {
    "postgres", HeldBy::kPostgres,
    "SELECT encode(convert_to(\"a\"\"b\", 'UTF8'), 'hex'), encode(convert_to(\"it`s\", 'UTF8'), 'hex'), price, "
    "to_char(born, 'YYYY-MM-DD'), at FROM hard ORDER BY _position",
    "SELECT count(*), sum(n) FROM many"};
// The quoting is the other way round: the backtick is doubled and the double quote stands as it
// is. The columns must keep the order of the PostgreSQL query, since both results are compared by
// column number.
const Dialect kMysql = {"mysql", HeldBy::kMysql,
                        "SELECT HEX(`a\"b`), HEX(`it``s`), price, born, `at` FROM hard ORDER BY _position",
                        "SELECT count(*), sum(n) FROM many"};

// Both tests share one folder and one pair of servers, made once for the suite. Tables stay in a
// server after a check, so the checks use different names: hard, many, wide and cut.
class SqlServersTest : public ::testing::Test {
  protected:
    // The folder comes first because both servers are given its path.
    static void SetUpTestSuite() {
        scratch_ = new ScratchFolder("sql_servers_test");
        postgres_ = new sdb::testing::PostgresServer(scratch_->path());
        mariadb_ = new sdb::testing::MariadbServer(scratch_->path());
    }
    // The servers go before the folder they were given, the reverse of the order they were made
    // in.
    static void TearDownTestSuite() {
        delete postgres_;
        delete mariadb_;
        delete scratch_;
    }

    static ToolRun Dump(const std::vector<std::string>& args) {
        return sdb::testing::RunTool(sdb::testing::ToolBeside("sdbdump"), args, scratch_->path());
    }
    // The SQL of a file of the builder, in a file of its own.
    static fs::path SqlOf(const sdb::writer::DatabaseBuilder& builder, const std::string& name,
                          const std::vector<std::string>& options, ToolRun* dumped) {
        // With no --table option the table takes the file's name: hard.sdb becomes the table hard
        // that the queries read.
        const fs::path file = *scratch_ / (name + ".sdb");
        sdb::testing::WriteFixture(builder, file);
        std::vector<std::string> args = options;
        args.push_back(file.string());
        *dumped = Dump(args);
        const fs::path sql = *scratch_ / (name + ".sql");
        // The output is written even when the dump failed, so callers check the exit code in
        // dumped before they load the file.
        sdb::testing::WriteFile(sql, dumped->out);
        return sql;
    }

    void EveryValueComesBack(sdb::testing::DatabaseServer* server, const Dialect& d);
    void ManyBatchesAndNothingOfACutFile(sdb::testing::DatabaseServer* server, const Dialect& d);

    static ScratchFolder* scratch_;
    static sdb::testing::DatabaseServer* postgres_;
    static sdb::testing::DatabaseServer* mariadb_;
};

ScratchFolder* SqlServersTest::scratch_ = nullptr;
sdb::testing::DatabaseServer* SqlServersTest::postgres_ = nullptr;
sdb::testing::DatabaseServer* SqlServersTest::mariadb_ = nullptr;

// Dumps the hard values, loads the SQL and compares the table cell by cell with HardValuesHeld.
// Rows are matched by position and columns by number, so the query's order and the expected order
// must agree.
void SqlServersTest::EveryValueComesBack(sdb::testing::DatabaseServer* server, const Dialect& d) {
    ToolRun dumped;
    const fs::path sql = SqlOf(sdb::testing::HardValues(), "hard",
                               {"--format", "sql", "--dialect", d.name, "--positions", "--encoding", "1252"}, &dumped);
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
    // Each expected warning must appear after the file's full path. Only their presence is
    // checked; a further warning does not fail the test.
    for (const std::string& warning : sdb::testing::HardValuesWarnings(d.held)) {
        EXPECT_NE(dumped.err.find("warning: " + (*scratch_ / "hard.sdb").string() + ": " + warning), std::string::npos)
            << warning << "\n"
            << dumped.err;
    }
    const ToolRun loaded = server->Load(sql);
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err << loaded.out;
    const std::vector<std::vector<std::string>> rows = server->Query(d.query);
    const std::vector<std::vector<HeldValue>> held = sdb::testing::HardValuesHeld(d.held);
    // The counts of rows, and below of columns, must match before the loops go on, since one index
    // serves both tables.
    ASSERT_EQ(rows.size(), held.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), held[r].size()) << "row " << r;
        for (size_t c = 0; c < held[r].size(); ++c) {
            const std::string& got = rows[r][c];
            const HeldValue& want = held[r][c];
            const std::string where = "row " + std::to_string(r) + " column " + std::to_string(c) + ": " + got;
            // A NULL arrives as the word NULL. In the text columns it cannot be mistaken for a
            // value: a text of those four letters would arrive as 4E554C4C.
            if (want.null()) {
                EXPECT_EQ(got, "NULL") << where;
            } else if (want.number) {
                // strtod gives 0 for the word NULL, so a lost value would pass for a zero without
                // this check.
                ASSERT_NE(got, "NULL") << where;
                // Compared by bits because == takes -0 for 0 and finds a NaN unequal even to
                // itself.
                EXPECT_TRUE(sdb::testing::SameBits(std::strtod(got.c_str(), nullptr), *want.number))
                    << where << " for " << *want.number;
            } else {
                // Columns 0 and 1 are the texts that the query gives in hex; dates and times come
                // as plain text.
                EXPECT_EQ(c < 2 ? FromHex(got) : got, *want.text) << where;
            }
        }
    }
}

// More records than one INSERT takes, all in; a row of many long texts; and
// a cut file's SQL loads no row.
void SqlServersTest::ManyBatchesAndNothingOfACutFile(sdb::testing::DatabaseServer* server, const Dialect& d) {
    sdb::writer::DatabaseBuilder many;
    many.AddField("n", sdb::writer::kNumberType, 8);
    constexpr int kRecords = 1201;
    for (int i = 1; i <= kRecords; ++i) many.AddRecord({Cell::Number(i)});
    ToolRun dumped;
    const fs::path sql = SqlOf(many, "many", {"--format", "sql", "--dialect", d.name}, &dumped);
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
    ASSERT_EQ(server->Load(sql).exitCode, 0);
    // The numbers 1 to 1201 add up to 1201 * 1202 / 2 = 1201 * 601 = 721801. The sum beside the
    // count shows a batch loaded twice in place of another, which the count alone could miss.
    EXPECT_EQ(server->Query(d.countQuery),
              (std::vector<std::vector<std::string>>{{std::to_string(kRecords), std::to_string(kRecords * 601)}}));

    // A row of more long texts than MySQL's row has room for as VARCHARs.
    sdb::writer::DatabaseBuilder wide;
    std::vector<Cell> cells;
    // Twenty texts of 1024 characters at up to 4 bytes each in utf8mb4 make 81920 bytes, above
    // MySQL's limit of 65535 for a row.
    for (int i = 0; i < 20; ++i) {
        std::string name = "t";
        name += std::to_string(i);
        wide.AddField(name, sdb::writer::kLongTextType, 1024);
        cells.push_back(Cell::Text(std::string(1024, 'w')));
    }
    wide.AddRecord(cells);
    const fs::path wideSql = SqlOf(wide, "wide", {"--format", "sql", "--dialect", d.name}, &dumped);
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
    const ToolRun wideLoad = server->Load(wideSql);
    EXPECT_EQ(wideLoad.exitCode, 0) << wideLoad.err;
    // Comparing the last field with the first shows that both hold the same text, not just that a
    // row exists.
    EXPECT_EQ(server->Query("SELECT count(*) FROM wide WHERE t19 = t0"),
              (std::vector<std::vector<std::string>>{{"1"}}));

    const fs::path cut = *scratch_ / "cut.sdb";
    const std::vector<uint8_t> bytes = many.Build();
    // Three bytes short of the whole file, so the dump begins well and meets the end of the data
    // too early.
    sdb::testing::WriteFile(cut, std::string(bytes.begin(), bytes.end() - 3));
    const ToolRun cutDump = Dump({"--format", "sql", "--dialect", d.name, "--table", "cut", cut.string()});
    EXPECT_EQ(cutDump.exitCode, 5) << cutDump.err;
    EXPECT_NE(cutDump.err.find("ends with ROLLBACK"), std::string::npos) << cutDump.err;
    const fs::path cutSql = *scratch_ / "cut.sql";
    sdb::testing::WriteFile(cutSql, cutDump.out);
    // The load itself succeeds: the SQL ends with a ROLLBACK, which is no error to the client.
    ASSERT_EQ(server->Load(cutSql).exitCode, 0);
    // MySQL ends a transaction at a CREATE TABLE: its table stays, empty.
    const std::vector<std::vector<std::string>> tables =
        server->Query("SELECT count(*) FROM information_schema.tables WHERE table_name = 'cut'");
    if (d.held == HeldBy::kMysql) {
        EXPECT_EQ(server->Query("SELECT count(*) FROM cut"), (std::vector<std::vector<std::string>>{{"0"}}));
    } else {
        // PostgreSQL undoes a CREATE TABLE with the rest of the transaction, so not even an empty
        // table is left.
        EXPECT_EQ(tables, (std::vector<std::vector<std::string>>{{"0"}}));
    }
}

TEST_F(SqlServersTest, PostgresHoldsEveryValue) {
    if (!postgres_->missing().empty()) GTEST_SKIP() << postgres_->missing();
    // A failed ASSERT inside a helper leaves only that helper, so the second check runs even when
    // the first one stops early.
    EveryValueComesBack(postgres_, kPostgres);
    ManyBatchesAndNothingOfACutFile(postgres_, kPostgres);
}

// The MySQL dialect is the one loaded into MariaDB. Values it cannot hold are expected as NULL,
// each with its warning.
TEST_F(SqlServersTest, MariadbHoldsEveryValueItCan) {
    if (!mariadb_->missing().empty()) GTEST_SKIP() << mariadb_->missing();
    EveryValueComesBack(mariadb_, kMysql);
    ManyBatchesAndNothingOfACutFile(mariadb_, kMysql);
}

}  // namespace
