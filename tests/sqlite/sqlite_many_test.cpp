// sdbdump --format sqlite with several FILEs, --one-table and --append, run as
// a user runs it: the tables each FILE makes, what a damaged or differing
// FILE leaves (nothing of its own), and an OUT.db that is there, whose other
// tables stay as they were.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;
using sdb::testing::ScratchFolder;
using sdb::testing::ToolRun;
using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;

// Each row of the query, its cells as SQL's quote() gives them, split by '|'.
std::vector<std::string> Rows(const fs::path& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    std::vector<std::string> rows;
    // Read-only mode makes a missing database an error instead of creating an empty one. The
    // checks in here are EXPECT because ASSERT can only be used in a function that returns void.
    EXPECT_EQ(sqlite3_open_v2(db.string().c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << db;
    sqlite3_stmt* query = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(handle, sql.c_str(), -1, &query, nullptr), SQLITE_OK) << sqlite3_errmsg(handle);
    // If the prepare failed, query is still null and the loop is skipped, so the caller gets no
    // rows on top of the failure already reported.
    while (query != nullptr && sqlite3_step(query) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(query); ++c) {
            const unsigned char* text = sqlite3_column_text(query, c);
            if (c > 0) row += '|';
            // An SQL NULL comes back as a null pointer, which must not be appended to a string. It
            // is written as NULL, the same text quote() gives for it.
            row += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
        }
        rows.push_back(row);
    }
    // The statement goes before the connection: sqlite3_close refuses to close while a statement
    // is still open. Finalizing a null statement does nothing.
    sqlite3_finalize(query);
    sqlite3_close(handle);
    return rows;
}

// Names sort by byte value, so capitals come before small letters: STOCK_3 is listed ahead of
// stock. Expected lists have to be written in that order.
std::vector<std::string> Tables(const fs::path& db) {
    return Rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
}

// The quoted cells of every record of a table, in its order.
std::vector<std::string> Content(const fs::path& db, const std::string& table, const std::string& columns) {
    // The table name is put in double quotes because a test uses the name all, which is an SQL
    // keyword. The columns go in as they are, so a caller can pass expressions such as quote(QTY).
    return Rows(db, "SELECT " + columns + " FROM \"" + table + "\" ORDER BY rowid");
}

// Builds count records numbered from first, with the number in both fields: Stock(10, 3) gives
// item10 to item12 with QTY 10 to 12. Giving each FILE its own range lets a test tell from a row
// which FILE it came from.
DatabaseBuilder Stock(int first, int count) {
    DatabaseBuilder b;
    b.AddField("ITEM", sdb::writer::kTextType, 10).AddField("QTY", sdb::writer::kNumberType, 8);
    for (int i = first; i < first + count; ++i) b.AddRecord({Cell::Text("item" + std::to_string(i)), Cell::Number(i)});
    return b;
}

// quote() shows the type of a value along with the value: text gets single quotes and a real keeps
// its decimal point, so record 1 reads 'item1'|1.0. A number stored as text would not match.
constexpr const char* kStockCells = "quote(ITEM), quote(QTY)";

// Gives each test its own scratch folder, writes the input files into it and runs the tool on
// them. GoogleTest makes a new fixture object for each test, so no database or input is shared
// through it.
class SqliteManyTest : public ::testing::Test {
  protected:
    void SetUp() override { scratch_ = std::make_unique<ScratchFolder>("sqlite_many_test"); }
    fs::path Path(const std::string& name) const { return *scratch_ / name; }
    // The path is returned as the very string later passed to the tool, since tests look for it in
    // messages and in the source column. Parent folders are made first, so a name such as
    // a/stock.sdb works.
    std::string Write(const std::string& name, const DatabaseBuilder& builder) const {
        fs::create_directories(Path(name).parent_path());
        sdb::testing::WriteFixture(builder, Path(name));
        return Path(name).string();
    }
    // A file whose last record is cut: it is read as far as it goes.
    std::string WriteCut(const std::string& name) const {
        const DatabaseBuilder b = Stock(100, 3);
        const sdb::writer::BuiltFile built = b.Assemble();
        // The file ends 3 bytes past the position of the third record (index 2), so that record is
        // begun but not complete. The tool is still expected to count 3 records when told to keep
        // them.
        sdb::testing::WriteFile(Path(name),
                                std::string(built.bytes.begin(), built.bytes.begin() + built.recordPositions[2] + 3));
        return Path(name).string();
    }
    ToolRun Dump(const std::vector<std::string>& args) const {
        return sdb::testing::RunTool(sdb::testing::ToolBeside("sdbdump"), args, scratch_->path());
    }
    ToolRun Export(const fs::path& out, std::vector<std::string> args) const {
        // The format and output options go in front, so whatever a test passes, options first and
        // then FILEs, keeps its order. args is a copy, and the caller's list does not change.
        args.insert(args.begin(), {"--format", "sqlite", "--output", out.string()});
        return Dump(args);
    }
    // No hidden temporary file or journal left beside the databases.
    void ExpectNoLeftovers() const {
        // The walk is recursive, so folders made by Write are looked through too. Tests call this
        // last, once all their runs are over.
        for (const auto& entry : fs::recursive_directory_iterator(scratch_->path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.find("-tmp-") == std::string::npos && name.find("-journal") == std::string::npos) << name;
        }
    }

    std::unique_ptr<ScratchFolder> scratch_;
};

TEST_F(SqliteManyTest, ATablePerFileNamedAfterIt) {
    const std::string a = Write("a/stock.sdb", Stock(1, 2));
    const std::string b = Write("b/stock.sdb", Stock(10, 3));
    const std::string c = Write("c/STOCK.sdb", Stock(20, 1));
    const std::string d = Write("stock_2.sdb", Stock(30, 1));
    // The order of the FILEs decides the names. a takes stock and b gets stock_2. STOCK from c
    // clashes with both when case is ignored, so it becomes STOCK_3. d finds its own name stock_2
    // taken and becomes stock_2_2.
    const ToolRun r = Export(Path("all.db"), {a, b, c, d});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A name taken (in any case, as SQLite compares names) gets _2, _3, ...; and stock_2 then _2 of its own.
    EXPECT_EQ(Tables(Path("all.db")), (std::vector<std::string>{"STOCK_3", "stock", "stock_2", "stock_2_2"}));
    // Each table as the export of its FILE alone makes it.
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"stock", a}, {"stock_2", b}, {"STOCK_3", c}, {"stock_2_2", d}};
    // Each FILE is exported again by itself, into a table always called t, so that only the rows
    // are compared and not the names.
    for (const auto& [table, file] : tables) {
        const fs::path alone = Path(table + ".alone.db");
        ASSERT_EQ(Export(alone, {"--table", "t", file}).exitCode, 0);
        EXPECT_EQ(Content(Path("all.db"), table, kStockCells), Content(alone, "t", kStockCells)) << table;
    }
    const ToolRun named = Export(Path("named.db"), {"--table", "t", a, b});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_NE(named.err.find("--table names the table of one FILE"), std::string::npos) << named.err;
    ExpectNoLeftovers();
}

TEST_F(SqliteManyTest, ADamagedOrRefusedFileLeavesNoTableAndTheWorstStatusIsTheRuns) {
    const std::string good = Write("good.sdb", Stock(1, 2));
    const std::string cut = WriteCut("cut.sdb");
    sdb::testing::WriteFile(Path("text.sdb"), "not a database");
    // One run of the tool: the FILEs and options given, and the exit status, tables and stderr
    // pieces expected. An empty tables list means that no OUT.db may exist at all.
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> options;
        int status;
        std::vector<std::string> tables;
        std::vector<std::string> told;  // each in stderr
    };
    // A cut FILE gives 5 and one that is no database gives 7. With both in a run the result is 7,
    // even though the cut one comes first and a good one last.
    const Case cases[] = {
        {{good, cut}, {}, 5, {"good"}, {"warning: " + cut + ": ", "; no table made of it (--keep-partial"}},
        {{good, cut},
         {"--keep-partial"},
         5,
         {"cut", "good"},
         {"warning: " + cut + ": ", "its table 'cut' holds the 3 records read"}},
        {{cut, Path("text.sdb").string(), good},
         {},
         7,
         {"good"},
         {"warning: " + cut, "error: " + Path("text.sdb").string()}},
        {{cut}, {}, 5, {}, {"error: " + cut + ": ", "; nothing written"}},
    };
    for (const Case& c : cases) {
        // An OUT.db left by the case before would make the tool refuse with 8, as it does without
        // --append or --force. Removing a file that is not there is no error, so the first round
        // is fine.
        fs::remove(Path("out.db"));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), c.files.begin(), c.files.end());
        const ToolRun r = Export(Path("out.db"), args);
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        for (const std::string& told : c.told) EXPECT_NE(r.err.find(told), std::string::npos) << told << "\n" << r.err;
        if (c.tables.empty()) {
            EXPECT_FALSE(fs::exists(Path("out.db")));
        } else {
            EXPECT_EQ(Tables(Path("out.db")), c.tables) << r.err;
            // Every case that leaves tables has the good FILE in it, so its two rows must be there
            // whatever happened to the others.
            EXPECT_EQ(Content(Path("out.db"), "good", kStockCells),
                      (std::vector<std::string>{"'item1'|1.0", "'item2'|2.0"}));
        }
    }
    ExpectNoLeftovers();
}

TEST_F(SqliteManyTest, AppendLeavesEveryOtherTableAsItWas) {
    const fs::path db = Path("kept.db");
    {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(db.string().c_str(), &handle), SQLITE_OK);
        // The existing stock table has a column y instead of ITEM and QTY, which shows later
        // whether it was kept or replaced. The view extra takes a name that an added table would
        // want.
        ASSERT_EQ(sqlite3_exec(handle,
                               "CREATE TABLE mine (x); INSERT INTO mine VALUES ('mine, kept'), (42);"
                               "CREATE TABLE stock (y); INSERT INTO stock VALUES ('old stock');"
                               "CREATE VIEW extra AS SELECT 1;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(handle);
    }
    const std::vector<std::string> mine = {"'mine, kept'", "42"};
    const std::string stock = Write("stock.sdb", Stock(1, 2));
    const std::string other = Write("other.sdb", Stock(5, 1));
    // The bytes are taken after the setup connection is closed and before the first run. The three
    // refused runs below must leave the file identical to this.
    const std::string before = sdb::testing::ReadFile(db);

    // Without --append or --force an OUT.db that is there is kept; a table of the same name is refused whole.
    EXPECT_EQ(Export(db, {other, stock}).exitCode, 8);
    // other comes first and its name is free, yet it must not be added either: one taken name
    // stops the whole run.
    const ToolRun taken = Export(db, {"--append", other, stock});
    EXPECT_EQ(taken.exitCode, 8);
    EXPECT_NE(taken.err.find("a table 'stock' is there already; nothing is added (--replace-table replaces it)"),
              std::string::npos)
        << taken.err;
    const std::string extra = Write("extra.sdb", Stock(7, 1));
    // --replace-table covers tables only. A view of the same name still makes the tool refuse.
    const ToolRun view = Export(db, {"--append", "--replace-table", extra});
    EXPECT_EQ(view.exitCode, 8);
    EXPECT_NE(view.err.find("the name 'extra' is taken by a view there"), std::string::npos) << view.err;
    EXPECT_EQ(sdb::testing::ReadFile(db), before);

    // A damaged FILE adds nothing, the others go in.
    const std::string cut = WriteCut("cut.sdb");
    const ToolRun appended = Export(db, {"--append", other, cut});
    EXPECT_EQ(appended.exitCode, 5) << appended.err;
    EXPECT_EQ(Tables(db), (std::vector<std::string>{"mine", "other", "stock"}));
    EXPECT_EQ(Content(db, "stock", "quote(y)"), (std::vector<std::string>{"'old stock'"}));

    // Replacing swaps the columns as well as the rows: y is gone and ITEM and QTY can be read. The
    // checks after it show that mine, other and the view were left alone.
    const ToolRun replaced = Export(db, {"--append", "--replace-table", stock});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(Content(db, "stock", kStockCells), (std::vector<std::string>{"'item1'|1.0", "'item2'|2.0"}));
    EXPECT_EQ(Content(db, "mine", "quote(x)"), mine);
    EXPECT_EQ(Content(db, "other", kStockCells), (std::vector<std::string>{"'item5'|5.0"}));
    EXPECT_EQ(Rows(db, "SELECT name FROM sqlite_master WHERE type = 'view'"), (std::vector<std::string>{"extra"}));

    // --append makes an OUT.db that is not there; --force replaces one with all its tables.
    EXPECT_EQ(Export(Path("new.db"), {"--append", stock}).exitCode, 0);
    EXPECT_EQ(Tables(Path("new.db")), (std::vector<std::string>{"stock"}));
    EXPECT_EQ(Export(db, {"--force", other}).exitCode, 0);
    EXPECT_EQ(Tables(db), (std::vector<std::string>{"other"}));
    struct Refused {
        std::vector<std::string> args;
        const char* message;
    };
    // Option mixes that are refused with status 1, each with a piece of the message that must
    // appear. Export still puts its format and output options in front of them.
    const Refused refused[] = {
        {{"--append", "--force", stock}, "--append does not go with it"},
        {{"--replace-table", stock}, "--replace-table goes with --append"},
        {{"--one-table", "t", "--table", "u", stock}, "--table does not go with it"},
    };
    for (const Refused& r : refused) {
        const ToolRun run = Export(db, r.args);
        EXPECT_EQ(run.exitCode, 1) << r.message;
        EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    }
    ExpectNoLeftovers();
}

TEST_F(SqliteManyTest, OneTableWithTheSourceOfEachRecord) {
    const std::string a = Write("a.sdb", Stock(1, 2));
    const std::string b = Write("b.sdb", Stock(3, 1));
    // Same column names as the others, but QTY is text here, so only the type differs. The fewer
    // builder below differs in the number of columns instead.
    DatabaseBuilder other;
    other.AddField("ITEM", sdb::writer::kTextType, 10).AddField("QTY", sdb::writer::kTextType, 8);
    other.AddRecord({Cell::Text("x"), Cell::Text("many")});
    const std::string differs = Write("differs.sdb", other);
    DatabaseBuilder fewer;
    fewer.AddField("ITEM", sdb::writer::kTextType, 10);
    fewer.AddRecord({Cell::Text("y")});
    const std::string short_ = Write("fewer.sdb", fewer);

    // The first FILE sets the columns of the table. b stands last, after two that do not fit, to
    // show that the run goes on past them and still adds its record.
    const ToolRun r = Export(Path("one.db"), {"--one-table", "all", a, differs, short_, b});
    EXPECT_EQ(r.exitCode, 7) << r.err;
    // The message counts columns as the FILE has them, from 1 and without source: QTY is column 2
    // there, though it is third in the finished table.
    EXPECT_NE(r.err.find("error: " + differs + ": not added to the table 'all' made of " + a +
                         ": its column 2 is 'QTY' (text) where the table has 'QTY' (number)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("error: " + short_ + ": not added to the table 'all' made of " + a +
                         ": it has 1 column where the table has 2"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Tables(Path("one.db")), (std::vector<std::string>{"all"}));
    EXPECT_EQ(Rows(Path("one.db"), "SELECT name, type FROM pragma_table_info('all') ORDER BY cid"),
              (std::vector<std::string>{"source|TEXT", "ITEM|TEXT", "QTY|REAL"}));
    // source holds the path just as it was given to the tool. The expected text only adds quotes
    // around it, so it relies on a scratch path without an apostrophe, which quote() would double.
    EXPECT_EQ(
        Content(Path("one.db"), "all", "quote(source), quote(ITEM), quote(QTY)"),
        (std::vector<std::string>{"'" + a + "'|'item1'|1.0", "'" + a + "'|'item2'|2.0", "'" + b + "'|'item3'|3.0"}));
    ExpectNoLeftovers();
}

// Records enough for several statements of many rows and some left over,
// of each FILE, with the source column and without: every record in its
// row, in order.
TEST_F(SqliteManyTest, ManyRecordsGoInInTheirOrder) {
    const std::string a = Write("many.sdb", Stock(1, 75));
    const std::string b = Write("more.sdb", Stock(200, 40));
    std::vector<std::string> many;
    std::vector<std::string> more;
    // The expected rows are built by hand in the form quote() gives, so record 75 reads
    // 'item75'|75.0.
    for (int i = 1; i <= 75; ++i) many.push_back("'item" + std::to_string(i) + "'|" + std::to_string(i) + ".0");
    for (int i = 200; i < 240; ++i) more.push_back("'item" + std::to_string(i) + "'|" + std::to_string(i) + ".0");

    ASSERT_EQ(Export(Path("tables.db"), {a, b}).exitCode, 0);
    EXPECT_EQ(Content(Path("tables.db"), "many", kStockCells), many);
    EXPECT_EQ(Content(Path("tables.db"), "more", kStockCells), more);

    ASSERT_EQ(Export(Path("one.db"), {"--one-table", "all", a, b}).exitCode, 0);
    std::vector<std::string> all;
    for (const std::string& row : many) all.push_back("'" + a + "'|" + row);
    for (const std::string& row : more) all.push_back("'" + b + "'|" + row);
    EXPECT_EQ(Content(Path("one.db"), "all", "quote(source), quote(ITEM), quote(QTY)"), all);
    // 75 and 40 records make 115 rows. With the rows already matched above, a range of 1 to 115
    // means the rowids run on from one FILE to the next without a gap.
    EXPECT_EQ(Rows(Path("one.db"), "SELECT min(rowid), max(rowid) FROM \"all\""), (std::vector<std::string>{"1|115"}));
    ExpectNoLeftovers();
}

}  // namespace
