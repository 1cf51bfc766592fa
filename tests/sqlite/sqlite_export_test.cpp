// sdbdump --format sqlite as a user runs it: the built program on files the
// writer makes, and the databases it leaves read back through SQLite.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#if SDB_TEST_SQLITE
#include <sqlite3.h>
#endif

#include "fixtures.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;
using sdb::testing::ReadFile;
using sdb::testing::ScratchFolder;
using sdb::testing::ToolRun;
using sdb::testing::WriteFile;
using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;

// Runs the built sdbdump on input files made by the writer, then opens the resulting database
// through SQLite and compares tables, columns and rows with what the input held. The fixture gives
// each test a scratch folder, and its helpers write the input there, start the tool and look for
// temporary files left behind. Exit codes and messages are part of what is checked, and so is what
// a refused or failed export leaves on disk. Without SQLite in the build, a single test checks
// that the format is reported as absent and that CSV still works.
class SqliteExportTest : public ::testing::Test {
  protected:
    void SetUp() override { scratch_ = std::make_unique<ScratchFolder>("sqlite_export_test"); }
    void TearDown() override { scratch_.reset(); }

    std::string Path(const std::string& name) const { return (*scratch_ / name).string(); }
    ToolRun Dump(const std::vector<std::string>& args, const sdb::testing::ToolInput& input = {}) const {
        return sdb::testing::RunTool(sdb::testing::ToolBeside("sdbdump"), args, scratch_->path(), input);
    }
    // Returns the full path so that the result can go straight into the tool's arguments.
    std::string Write(const std::string& name, const DatabaseBuilder& builder) const {
        sdb::testing::WriteFixture(builder, Path(name));
        return Path(name);
    }
    // Every name in the scratch folder that the export may have left there.
    std::vector<std::string> Leftovers() const {
        // Looks at the names directly in the folder, not in folders below it. The order of a
        // directory listing is unspecified, which does not matter here because the tests compare
        // with an empty list.
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(scratch_->path())) {
            const std::string name = entry.path().filename().string();
            if (name.find(".tmp-") != std::string::npos || name.find("-journal") != std::string::npos)
                found.push_back(name);
        }
        return found;
    }

    std::unique_ptr<ScratchFolder> scratch_;
};

#if SDB_TEST_SQLITE

// ---------------------------------------------------------------------------
// Reading a database back.
// ---------------------------------------------------------------------------

// One stored value: its SQLite storage class and what it holds.
struct Sql {
    // The type decides which one of the other members counts; the rest keep their defaults. A
    // default value is therefore NULL.
    int type = SQLITE_NULL;
    std::string bytes;  // TEXT or BLOB
    double real = 0;
    int64_t integer = 0;

    static Sql Null() { return {}; }
    static Sql Text(const std::string& text) { return {SQLITE_TEXT, text, 0, 0}; }
    static Sql Blob(const std::string& bytes) { return {SQLITE_BLOB, bytes, 0, 0}; }
    // The 8 bytes of the double as a BLOB. Unlike a REAL, this can hold a NaN and keeps the sign
    // of zero, so it is the expected form where the export falls back to bytes.
    static Sql Blob8(double value) {
        const auto b = sdb::writer::DoubleBytes(value);
        return Blob(std::string(b.begin(), b.end()));
    }
    static Sql Real(double value) { return {SQLITE_FLOAT, "", value, 0}; }
    static Sql Integer(int64_t value) { return {SQLITE_INTEGER, "", 0, value}; }

    // The storage class has to match first, so a number stored as text is a difference. REALs are
    // compared as numbers, which makes 0.0 and -0.0 equal and a NaN unequal to itself; where those
    // bits matter the tests compare BLOBs.
    bool operator==(const Sql& o) const {
        if (type != o.type) return false;
        switch (type) {
            case SQLITE_TEXT:
            case SQLITE_BLOB:
                return bytes == o.bytes;
            case SQLITE_FLOAT:
                return real == o.real;
            case SQLITE_INTEGER:
                return integer == o.integer;
            default:
                // NULL carries no value, so two of them are equal here, unlike in SQL.
                return true;
        }
    }
};

// GoogleTest finds this function by its name and argument type and uses it when a comparison
// fails. Without it a failure would show the raw bytes of the struct.
void PrintTo(const Sql& v, std::ostream* os) {
    switch (v.type) {
        case SQLITE_NULL:
            *os << "NULL";
            break;
        case SQLITE_TEXT:
            *os << "TEXT " << ::testing::PrintToString(v.bytes);
            break;
        case SQLITE_BLOB:
            *os << "BLOB " << ::testing::PrintToString(v.bytes);
            break;
        case SQLITE_FLOAT:
            *os << "REAL " << v.real;
            break;
        default:
            *os << "INTEGER " << v.integer;
            break;
    }
}

using Rows = std::vector<std::vector<Sql>>;

// The rows of a query, or a failure that names SQLite's complaint.
::testing::AssertionResult Query(const std::string& path, const std::string& sql, Rows* rows) {
    // Cleared first so that a caller's earlier result cannot pass for this one when the query
    // fails.
    rows->clear();
    sqlite3* db = nullptr;
    // Opened read-only, so a database that the tool did not make is an error here and is not
    // created by looking at it.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // The message belongs to the connection, so it is copied before the close. A failed open
        // usually still returns a handle that has to be closed; it is null when there was no
        // memory for one.
        const std::string message = db != nullptr ? sqlite3_errmsg(db) : "no memory";
        sqlite3_close(db);
        return ::testing::AssertionFailure() << "cannot open " << path << ": " << message;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        return ::testing::AssertionFailure() << sql << ": " << message;
    }
    int rc;
    // Each step gives one row. The loop ends on SQLITE_DONE or on an error, and the code is kept
    // so that the two can be told apart after the cleanup.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<Sql> row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            Sql v;
            // The type is asked before any value is read, because reading a column in another form
            // may convert it and make its type undefined.
            v.type = sqlite3_column_type(statement, c);
            if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) {
                // Reading TEXT as a blob gives the stored bytes as they are, zero bytes included.
                // SQLite returns null for a BLOB of length zero, and the empty string stands in
                // for it so that assign gets a valid pointer.
                const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, c));
                v.bytes.assign(data != nullptr ? data : "", static_cast<size_t>(sqlite3_column_bytes(statement, c)));
            } else if (v.type == SQLITE_FLOAT) {
                v.real = sqlite3_column_double(statement, c);
            } else if (v.type == SQLITE_INTEGER) {
                v.integer = sqlite3_column_int64(statement, c);
            }
            row.push_back(v);
        }
        rows->push_back(row);
    }
    // The statement goes before the connection: sqlite3_close refuses to close while a statement
    // is still open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // An error halfway leaves the rows read so far in the result, so callers must check the
    // returned assertion before they use them.
    if (rc != SQLITE_DONE) return ::testing::AssertionFailure() << sql << ": step " << rc;
    return ::testing::AssertionSuccess();
}

// The names and declared types of a table's columns.
std::vector<std::pair<std::string, std::string>> Columns(const std::string& path, const std::string& table) {
    // The table name is pasted between single quotes, so a caller whose name may hold one must
    // double it first. If the query fails, the failure is recorded and the list comes back empty.
    Rows rows;
    EXPECT_TRUE(Query(path, "SELECT name, type FROM pragma_table_info('" + table + "') ORDER BY cid", &rows));
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& row : rows) out.emplace_back(row[0].bytes, row[1].bytes);
    return out;
}

std::vector<std::string> Tables(const std::string& path) {
    Rows rows;
    // Nothing is filtered by name, so a table that the export made in addition to the expected one
    // shows up in the comparison.
    EXPECT_TRUE(Query(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", &rows));
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row[0].bytes);
    return out;
}

// Every type, both missing flags, and the values a column's type cannot
// hold; a field of code 7 (never a value) in between; names that SQLite takes
// as one unless they are told apart.
DatabaseBuilder EveryValue() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    DatabaseBuilder b;
    // "NAME" and "Name" are the same column to SQLite, which ignores ASCII case, and the third
    // field has no name at all. NOTE stands in the middle so that the columns after it show
    // whether they still get their own values.
    b.AddField("NAME", sdb::writer::kTextType, 12)
        .AddField("Name", sdb::writer::kTextType, 5)
        .AddField("", sdb::writer::kNumberType, 8)
        .AddField("QTY", sdb::writer::kNumber4Type, 8)
        .AddField("NOTE", 7, 4)
        .AddField("BORN", sdb::writer::kDateType, 8)
        .AddField("AT", sdb::writer::kTimeType, 8)
        .AddField("LONG", sdb::writer::kLongTextType, 80);
    // Byte 0x82 is an accented e in the DOS code page and has to arrive as the UTF-8 bytes C3 A9.
    // NOTE needs a cell as well, because a record has one for each field.
    b.AddRecord({Cell::Text("Caf\x82"), Cell::Text("a"), Cell::Number(1.5), Cell::Number(-2), Cell::Missing(),
                 Cell::Date(1970, 1, 1), Cell::Time(12, 30, 15), Cell::Text("x,\"y\"\nz")});
    // Cell::Number puts a plain double into the date and time fields: day 1e9 and minus infinity,
    // which no calendar or clock shows. The empty LONG text is a value and not a missing one.
    b.AddRecord({Cell::Missing(), Cell::Missing(sdb::writer::kSecondNoValueFlag), Cell::Number(nan), Cell::Number(inf),
                 Cell::Missing(), Cell::Number(1e9), Cell::Number(-inf), Cell::Text("")});
    // Here NAME is an empty text while the record before has it missing; the table must keep the
    // two apart as '' and NULL.
    b.AddRecord({Cell::Text(""), Cell::Text("~"), Cell::Number(-0.0), Cell::Missing(sdb::writer::kSecondNoValueFlag),
                 Cell::Missing(), Cell::Date(1899, 12, 31), Cell::Missing(), Cell::Missing()});
    return b;
}

// ---------------------------------------------------------------------------
// What the table holds.
// ---------------------------------------------------------------------------

TEST_F(SqliteExportTest, ColumnsAndValuesFollowTheFieldTypes) {
    const std::string input = Write("every.sdb", EveryValue());
    const ToolRun r = Dump({"--format", "sqlite", "--output", Path("every.db"), input});
    ASSERT_EQ(r.exitCode, 5) << r.err;  // NOTE's code 7: the table is made, with a warning
    EXPECT_EQ(r.out, "");
    // The whole of stderr is compared. Moving or adding fields in EveryValue can change both the
    // offset and the field number in this text.
    EXPECT_EQ(r.err, "sdbdump: warning: " + input +
                         ": 1 field whose type code is none of the field types: offset 2220: field 5 'NOTE': the "
                         "type code 7 is not one of 1 to 6, so the field never has a value\n");
    EXPECT_EQ(Tables(Path("every.db")), std::vector<std::string>{"every"});
    // Seven columns for eight fields: NOTE has no values and gets no column. A generated name uses
    // the field's place in the file, so the nameless third field is field_3.
    const std::vector<std::pair<std::string, std::string>> columns = {
        {"NAME", "TEXT"}, {"Name_2", "TEXT"}, {"field_3", "REAL"}, {"QTY", "REAL"},
        {"BORN", "TEXT"}, {"AT", "TEXT"},     {"LONG", "TEXT"},
    };
    EXPECT_EQ(Columns(Path("every.db"), "every"), columns);

    const double inf = std::numeric_limits<double>::infinity();
    const Rows expected = {
        {Sql::Text("Caf\xC3\xA9"), Sql::Text("a"), Sql::Real(1.5), Sql::Real(-2), Sql::Text("1970-01-01"),
         Sql::Text("12:30:15"), Sql::Text("x,\"y\"\nz")},
        // A NaN would be NULL as a REAL, a day past 9999 and an infinite time
        // have no text: each is its 8 bytes.
        {Sql::Null(), Sql::Null(), Sql::Blob8(std::numeric_limits<double>::quiet_NaN()), Sql::Real(inf),
         Sql::Blob8(1e9), Sql::Blob8(-inf), Sql::Text("")},
        // The filter shows a tilde as a space; SQLite keeps -0 as 0.
        {Sql::Text(""), Sql::Text(" "), Sql::Real(0.0), Sql::Null(), Sql::Text("1899-12-31"), Sql::Null(), Sql::Null()},
    };
    Rows rows;
    // Ordered by rowid, which follows the order of insertion and so the order of the records in
    // the file.
    ASSERT_TRUE(Query(Path("every.db"), "SELECT * FROM every ORDER BY rowid", &rows));
    EXPECT_EQ(rows, expected);
}

// A time is the second it lies in, never the next day's midnight; a value
// outside a day no clock shows: CSV gives its hex, the table its 8 bytes.
TEST_F(SqliteExportTest, TimesRoundDownAndOutsideADayAreTheirBytes) {
    const struct {
        double fraction;
        const char* shown;  // nullptr: the 8 bytes
    } cases[] = {
        {0.999994213, "23:59:59"},
        {0.5, "12:00:00"},
        {std::nextafter(1.0, 0.0), "23:59:59"},
        {1.0, nullptr},
        {1.5, nullptr},
        {-0.25, nullptr},
    };
    DatabaseBuilder b;
    b.AddField("AT", sdb::writer::kTimeType, 8);
    for (const auto& c : cases) b.AddRecord({Cell::Number(c.fraction)});
    const std::string input = Write("times.sdb", b);
    const ToolRun csv = Dump({"--format", "csv", input});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const ToolRun r = Dump({"--format", "sqlite", "--output", Path("times.db"), input});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string csvWanted = "AT\n";
    Rows expected;
    for (const auto& c : cases) {
        uint8_t bytes[8];
        // The copy gives the host's byte order, so the expected text holds on little-endian
        // machines. 1.0 becomes 000000000000f03f.
        std::memcpy(bytes, &c.fraction, 8);  // little-endian, as the file holds it
        std::string hex;
        // The high half of a byte comes first: 0xF0 gives index 15, 'f', and then index 0, '0'.
        // One of the two digits is made a string because adding two characters would add their
        // codes.
        for (const uint8_t byte : bytes)
            hex += "0123456789abcdef"[byte >> 4] + std::string(1, "0123456789abcdef"[byte & 15]);
        csvWanted += (c.shown != nullptr ? std::string(c.shown) : hex) + "\n";
        // One table drives both outputs: a time with a text is the same in CSV and SQLite, and one
        // without is hex in the first and a BLOB of the same bytes in the second.
        expected.push_back({c.shown != nullptr ? Sql::Text(c.shown) : Sql::Blob8(c.fraction)});
    }
    EXPECT_EQ(csv.out, csvWanted);
    Rows rows;
    ASSERT_TRUE(Query(Path("times.db"), "SELECT * FROM times ORDER BY rowid", &rows));
    EXPECT_EQ(rows, expected);
}

TEST_F(SqliteExportTest, RawGivesTheEightBytesAndTheTextBytes) {
    const std::string input = Write("every.sdb", EveryValue());
    const double inf = std::numeric_limits<double>::infinity();
    // The two options touch different columns. --raw turns numbers, dates and times into BLOBs and
    // leaves text decoded; --encoding raw stores text as its undecoded bytes and leaves the others
    // formatted. In both, a tilde still becomes a space and missing values stay NULL. The sign of
    // -0.0 survives as a BLOB, while as a REAL it is read as 0.
    const struct {
        std::vector<std::string> options;
        std::vector<std::pair<std::string, std::string>> columns;
        Rows rows;
    } cases[] = {
        {{"--raw"},
         {{"NAME", "TEXT"},
          {"Name_2", "TEXT"},
          {"field_3", "BLOB"},
          {"QTY", "BLOB"},
          {"BORN", "BLOB"},
          {"AT", "BLOB"},
          {"LONG", "TEXT"}},
         {{Sql::Text("Caf\xC3\xA9"), Sql::Text("a"), Sql::Blob8(1.5), Sql::Blob8(-2),
           Sql::Blob8(sdb::writer::DateValue(1970, 1, 1)), Sql::Blob8(sdb::writer::TimeValue(12, 30, 15)),
           Sql::Text("x,\"y\"\nz")},
          {Sql::Null(), Sql::Null(), Sql::Blob8(std::numeric_limits<double>::quiet_NaN()), Sql::Blob8(inf),
           Sql::Blob8(1e9), Sql::Blob8(-inf), Sql::Text("")},
          {Sql::Text(""), Sql::Text(" "), Sql::Blob8(-0.0), Sql::Null(),
           Sql::Blob8(sdb::writer::DateValue(1899, 12, 31)), Sql::Null(), Sql::Null()}}},
        {{"--encoding", "raw"},
         {{"NAME", "BLOB"},
          {"Name_2", "BLOB"},
          {"field_3", "REAL"},
          {"QTY", "REAL"},
          {"BORN", "TEXT"},
          {"AT", "TEXT"},
          {"LONG", "BLOB"}},
         {{Sql::Blob("Caf\x82"), Sql::Blob("a"), Sql::Real(1.5), Sql::Real(-2), Sql::Text("1970-01-01"),
           Sql::Text("12:30:15"), Sql::Blob("x,\"y\"\nz")},
          {Sql::Null(), Sql::Null(), Sql::Blob8(std::numeric_limits<double>::quiet_NaN()), Sql::Real(inf),
           Sql::Blob8(1e9), Sql::Blob8(-inf), Sql::Blob("")},
          {Sql::Blob(""), Sql::Blob(" "), Sql::Real(0.0), Sql::Null(), Sql::Text("1899-12-31"), Sql::Null(),
           Sql::Null()}}},
    };
    for (const auto& c : cases) {
        const std::string label = ::testing::PrintToString(c.options);
        const std::string out = Path("raw.db");
        // The runs write to the same database, so --force is needed from the second one on.
        std::vector<std::string> args = {"--format", "sqlite", "--force", "--output", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(input);
        const ToolRun r = Dump(args);
        ASSERT_EQ(r.exitCode, 5) << label << r.err;  // NOTE's code 7
        EXPECT_EQ(Columns(out, "every"), c.columns) << label;
        Rows rows;
        ASSERT_TRUE(Query(out, "SELECT * FROM every ORDER BY rowid", &rows)) << label;
        EXPECT_EQ(rows, c.rows) << label;
    }
}

TEST_F(SqliteExportTest, FixedLayoutPositionsAndLimit) {
    const sdb::writer::BuiltFile fixed = sdb::testing::WriteFixture(sdb::testing::Fixed(), Path("fixed.sdb"));
    // Checked before the positions are used as indexes in the table of cases.
    ASSERT_EQ(fixed.recordPositions.size(), 2u);
    const std::string remark = "R\xC3\xA9sum\xC3\xA9 " + std::string(50, 'x');
    // The positions column comes first with --positions, even beside a list of columns, but stands
    // where it is named when --columns lists it. Column names are matched without regard to case:
    // "day" finds DAY. A limit of 0 still makes the table, just with no rows.
    const struct {
        std::vector<std::string> options;
        Rows rows;
    } cases[] = {
        {{},
         {{Sql::Text("ABCDEF"), Sql::Text(remark), Sql::Text("2000-02-29")},
          {Sql::Text("G"), Sql::Null(), Sql::Text("1900-01-01")}}},
        {{"--positions"},
         {{Sql::Integer(fixed.recordPositions[0]), Sql::Text("ABCDEF"), Sql::Text(remark), Sql::Text("2000-02-29")},
          {Sql::Integer(fixed.recordPositions[1]), Sql::Text("G"), Sql::Null(), Sql::Text("1900-01-01")}}},
        {{"--limit", "1"}, {{Sql::Text("ABCDEF"), Sql::Text(remark), Sql::Text("2000-02-29")}}},
        {{"--limit", "0"}, {}},
        {{"--columns", "day,_position,code"},
         {{Sql::Text("2000-02-29"), Sql::Integer(fixed.recordPositions[0]), Sql::Text("ABCDEF")},
          {Sql::Text("1900-01-01"), Sql::Integer(fixed.recordPositions[1]), Sql::Text("G")}}},
        {{"--columns", "REMARK", "--positions", "--limit", "1"},
         {{Sql::Integer(fixed.recordPositions[0]), Sql::Text(remark)}}},
    };
    for (const auto& c : cases) {
        const std::string label = ::testing::PrintToString(c.options);
        std::vector<std::string> args = {"--format", "sqlite",   "--force",       "--encoding",
                                         "latin1",   "--output", Path("fixed.db")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(Path("fixed.sdb"));
        const ToolRun r = Dump(args);
        ASSERT_EQ(r.exitCode, 0) << label << r.err;
        Rows rows;
        ASSERT_TRUE(Query(Path("fixed.db"), "SELECT * FROM fixed ORDER BY rowid", &rows)) << label;
        EXPECT_EQ(rows, c.rows) << label;
    }
    const std::vector<std::pair<std::string, std::string>> withPositions = {
        {"_position", "INTEGER"}, {"CODE", "TEXT"}, {"REMARK", "TEXT"}, {"DAY", "TEXT"}};
    // The result of the run is not looked at; the columns read back on the next line show whether
    // it replaced the table of the last case.
    Dump({"--format", "sqlite", "--force", "--positions", "--output", Path("fixed.db"), Path("fixed.sdb")});
    EXPECT_EQ(Columns(Path("fixed.db"), "fixed"), withPositions);
    // The columns chosen, in their order and with their types; one that is
    // not there makes nothing.
    Dump({"--format", "sqlite", "--force", "--columns", "DAY,_position", "--output", Path("fixed.db"),
          Path("fixed.sdb")});
    EXPECT_EQ(Columns(Path("fixed.db"), "fixed"),
              (std::vector<std::pair<std::string, std::string>>{{"DAY", "TEXT"}, {"_position", "INTEGER"}}));
    const ToolRun unknown =
        Dump({"--format", "sqlite", "--columns", "NOPE", "--output", Path("nope.db"), Path("fixed.sdb")});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("no column is named 'NOPE'; the columns are 'CODE', 'REMARK', 'DAY'"), std::string::npos)
        << unknown.err;
    // The wrong name is noticed before a database is left at the output path.
    EXPECT_FALSE(fs::exists(Path("nope.db")));
}

TEST_F(SqliteExportTest, NamesAreQuotedAndMadeUnique) {
    DatabaseBuilder b;
    // These names are awkward in different ways: one equals the positions column, two differ in
    // case alone and hold a double quote, one has a byte outside ASCII, one a semicolon, and the
    // last is empty.
    b.AddField("_position", sdb::writer::kTextType, 4)
        .AddField("a\"b", sdb::writer::kTextType, 4)
        .AddField("A\"B", sdb::writer::kTextType, 4)
        .AddField("CAF\x82", sdb::writer::kTextType, 4)
        .AddField("x;y", sdb::writer::kNumberType, 8)
        .AddField("", sdb::writer::kTextType, 4);
    b.AddRecord({Cell::Text("p"), Cell::Text("q"), Cell::Text("r"), Cell::Text("s"), Cell::Number(1), Cell::Text("t")});
    const std::string input = Write("names.sdb", b);
    // Holds a double quote, a semicolon and a second statement. It must end up as the literal name
    // of the one table; with poor quoting the SQL would break or run the rest.
    const std::string hostile = "t\"; DROP TABLE x; --";
    // The suffix goes to the later of two equal names, so a"b keeps its name and A"B becomes
    // A"B_2. With --encoding raw a name must still be valid UTF-8, so byte 0x82 becomes the
    // character with that number, C2 82, and not the accented e.
    const struct {
        std::vector<std::string> options;
        std::string table;
        std::vector<std::string> columns;
    } cases[] = {
        // A field never takes the positions column's name, with --positions or without.
        {{}, "names", {"_position_2", "a\"b", "A\"B_2", "CAF\xC3\xA9", "x;y", "field_6"}},
        {{"--positions", "--table", hostile},
         hostile,
         {"_position", "_position_2", "a\"b", "A\"B_2", "CAF\xC3\xA9", "x;y", "field_6"}},
        {{"--encoding", "raw", "--table", "t"},
         "t",
         {"_position_2", "a\"b", "A\"B_2", "CAF\xC2\x82", "x;y", "field_6"}},
    };
    for (const auto& c : cases) {
        const std::string label = ::testing::PrintToString(c.options);
        std::vector<std::string> args = {"--format", "sqlite", "--force", "--output", Path("names.db")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(input);
        const ToolRun r = Dump(args);
        ASSERT_EQ(r.exitCode, 0) << label << r.err;
        EXPECT_EQ(Tables(Path("names.db")), std::vector<std::string>{c.table}) << label;
        std::vector<std::string> names;
        std::string quotedTable;
        // Columns puts the name between single quotes, so a single quote inside is doubled. Double
        // quotes need no care there.
        for (char ch : c.table) quotedTable += ch == '\'' ? std::string("''") : std::string(1, ch);
        for (const auto& [name, type] : Columns(Path("names.db"), quotedTable)) names.push_back(name);
        EXPECT_EQ(names, c.columns) << label;
    }
}

TEST_F(SqliteExportTest, TableNameFromTheFileOrTheOption) {
    const sdb::writer::DatabaseBuilder people = sdb::testing::People();
    Write("people.sdb", people);
    Write("two.dots.sdb", people);
    Write("noext", people);
    Write("sqlite_stat1.sdb", people);
    // The name is the file name without its last extension: two.dots.sdb gives "two.dots".
    // Standard input has no file name and gives "stdin". SQLite reserves names that begin with
    // "sqlite_" in either case, so such a name is refused whether it comes from the file or from
    // the option, and so is an empty one.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string table;  // empty: no database is made
    } cases[] = {
        // People()'s NOTE of code 7: a table with a warning, exit 5.
        {{Path("people.sdb")}, 5, "people"},
        {{Path("two.dots.sdb")}, 5, "two.dots"},
        {{Path("noext")}, 5, "noext"},
        {{"--table", "Main Table", Path("people.sdb")}, 5, "Main Table"},
        {{"-"}, 5, "stdin"},
        {{Path("sqlite_stat1.sdb")}, 1, ""},
        {{"--table", "SQLite_mine", Path("people.sdb")}, 1, ""},
        {{"--table", "", Path("people.sdb")}, 1, ""},
    };
    for (const auto& c : cases) {
        const std::string label = ::testing::PrintToString(c.args);
        const std::string out = Path("named.db");
        // Without --force an existing output is refused, so the database of the case before has to
        // go first.
        fs::remove(out);
        std::vector<std::string> args = {"--format", "sqlite", "--output", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Standard input is supplied in all the cases, though it matters just for the one whose
        // input is "-".
        const ToolRun r = Dump(args, {.stdinFile = fs::path(Path("people.sdb"))});
        EXPECT_EQ(r.exitCode, c.exitCode) << label << r.err;
        if (c.table.empty()) {
            EXPECT_FALSE(fs::exists(out)) << label;
            // A file name that cannot serve as a table name is the user's to solve, so the message
            // has to point at the option that sets another.
            EXPECT_NE(r.err.find("--table"), std::string::npos) << label << r.err;
        } else {
            EXPECT_EQ(Tables(out), std::vector<std::string>{c.table}) << label;
        }
    }
}

// ---------------------------------------------------------------------------
// What is refused, and what a failure leaves.
// ---------------------------------------------------------------------------

TEST_F(SqliteExportTest, AnExistingDatabaseIsReplacedOnlyWithForce) {
    const std::string input = Write("people.sdb", sdb::testing::People());
    const std::string out = Path("people.db");
    // Plain text and no database, so any write to the file would show in the comparison
    // afterwards.
    WriteFile(out, "keep me");
    const ToolRun kept = Dump({"--format", "sqlite", "--output", out, input});
    // Exit 8 stands for an output that is already there, apart from the 1 of wrong options.
    EXPECT_EQ(kept.exitCode, 8);
    EXPECT_NE(kept.err.find("--force"), std::string::npos) << kept.err;
    EXPECT_EQ(ReadFile(out), "keep me");

    const ToolRun replaced = Dump({"--format", "sqlite", "--force", "--output", out, input});
    EXPECT_EQ(replaced.exitCode, 5) << replaced.err;  // NOTE's code 7
    Rows rows;
    ASSERT_TRUE(Query(out, "SELECT count(*) FROM people", &rows));
    EXPECT_EQ(rows, (Rows{{Sql::Integer(3)}}));
    // The new database is built under another name or with a journal beside it at most for a time;
    // after a successful replacement neither may remain.
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(SqliteExportTest, TruncatedInputGivesNothingUnlessKeepPartial) {
    const sdb::writer::BuiltFile built = sdb::testing::People().Assemble();
    // The cut below uses the third position as an index, so the count is checked first.
    ASSERT_EQ(built.recordPositions.size(), 3u);
    // Cut inside the third record: two records are read whole.
    sdb::tools::publish::WriteFileAtomically(Path("cut.sdb"),
                                             sdb::writer::Cut(built.bytes, built.recordPositions[2] + 3));
    // Cut inside the header.
    sdb::tools::publish::WriteFileAtomically(Path("header.sdb"), sdb::writer::Cut(built.bytes, 0x100));
    const std::string out = Path("cut.db");
    // A cut among the records can be kept with --keep-partial: the two whole records and the part
    // of the third give 3 rows. A cut in the header leaves no fields to build a table from, so the
    // option changes nothing there. Both cut.sdb cases exit with 5, and the database and the
    // message tell them apart.
    const struct {
        std::string input;
        bool keepPartial;
        int64_t rows;  // -1: no database
        int exitCode;
        std::string message;  // in what stderr says
    } cases[] = {
        {Path("cut.sdb"), false, -1, 5, "nothing written"},
        {Path("cut.sdb"), true, 3, 5, "warning"},  // the third record is read in part
        {Path("header.sdb"), false, -1, 7, "header.sdb: not a Smart DataBase file: it is 256 bytes long"},
        {Path("header.sdb"), true, -1, 7, "header.sdb: not a Smart DataBase file: it is 256 bytes long"},
    };
    for (const auto& c : cases) {
        const std::string label = c.input + (c.keepPartial ? " --keep-partial" : "");
        fs::remove(out);
        // A fixed table name lets one query serve inputs with different file names.
        std::vector<std::string> args = {"--format", "sqlite", "--output", out, "--table", "t"};
        if (c.keepPartial) args.push_back("--keep-partial");
        args.push_back(c.input);
        const ToolRun r = Dump(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << label << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << label << r.err;
        if (c.rows < 0) {
            EXPECT_FALSE(fs::exists(out)) << label;
        } else {
            Rows rows;
            ASSERT_TRUE(Query(out, "SELECT count(*) FROM t", &rows)) << label;
            EXPECT_EQ(rows, (Rows{{Sql::Integer(c.rows)}})) << label;
        }
        EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << label;
    }

    // A failing export with --force leaves the old database as it was.
    WriteFile(out, "old database");
    const ToolRun r = Dump({"--format", "sqlite", "--force", "--output", out, Path("cut.sdb")});
    EXPECT_EQ(r.exitCode, 5);
    // Replacing waits for a complete export: --force allows the old file to go, but a damaged
    // input without --keep-partial never reaches that step.
    EXPECT_EQ(ReadFile(out), "old database");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(SqliteExportTest, FailuresLeaveNoDatabase) {
    const std::string input = Write("people.sdb", sdb::testing::People());
    WriteFile(Path("plain.txt"), "a file, not a folder");
    DatabaseBuilder noValues;
    // The one field has code 7, so the file has a record but no column to export.
    noValues.AddField("NOTE", 7, 4).AddRecord({Cell::Missing()});
    const std::string onlyNotes = Write("notes.sdb", noValues);
    // A folder at the output path. --force replaces files, and this must still be there at the
    // end.
    fs::create_directories(Path("folder.db"));
    // The first two paths lie below a plain file and below folders that do not exist, which the
    // tool does not create. A file without usable fields is answered with a hint at --positions.
    // The exit code tells the causes apart: 4 for the output, 2 for the input, 3 for the filter
    // and 1 for the request.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string output;   // must not be there afterwards (empty: none to look at)
        std::string message;  // part of stderr
    } cases[] = {
        {{"--output", Path("plain.txt") + "/sub.db", input}, 4, "", "cannot make a file"},
        {{"--output", Path("nowhere") + "/x/out.db", input}, 4, "", "cannot make a file"},
        {{"--output", Path("folder.db"), "--force", input}, 4, "", "is a folder"},
        {{"--output", Path("missing.db"), Path("missing.sdb")}, 2, Path("missing.db"), "missing.sdb"},
        {{"--output", Path("notes.db"), onlyNotes}, 1, Path("notes.db"), "--positions"},
        {{"--output", Path("filter.db"), "--filter", Path("nofilter.so"), input}, 3, Path("filter.db"), "nofilter"},
    };
    for (const auto& c : cases) {
        const std::string label = ::testing::PrintToString(c.args);
        std::vector<std::string> args = {"--format", "sqlite"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun r = Dump(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << label << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << label << r.err;
        if (!c.output.empty()) {
            EXPECT_FALSE(fs::exists(c.output)) << label;
        }
        // Checked after each failure, so a temporary file is caught in the case that left it.
        EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << label;
    }
    EXPECT_TRUE(fs::is_directory(Path("folder.db")));

    // Only a column of positions: a file with no field with values still gives a table.
    const ToolRun positions = Dump({"--format", "sqlite", "--positions", "--output", Path("notes.db"), onlyNotes});
    EXPECT_EQ(positions.exitCode, 5) << positions.err;  // the field of code 7
    Rows rows;
    ASSERT_TRUE(Query(Path("notes.db"), "SELECT count(*) FROM notes", &rows));
    // The record has no values to show, yet it still counts as one row with its position.
    EXPECT_EQ(rows, (Rows{{Sql::Integer(1)}}));
}

// SQLite's column limit, asked of the library as sdbdump asks it.
int ColumnLimit() {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr), SQLITE_OK);
    // A new limit of -1 asks for the present one without changing it. Both limits count: an insert
    // that binds one value for each column needs as many variables as columns, so the smaller of
    // the two decides. Asking at run time keeps the test right for libraries built with other
    // limits.
    const int limit =
        std::min(sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1), sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    sqlite3_close(db);
    return limit;
}

// A file of `fields` number fields F1, F2, ... and one record.
DatabaseBuilder ManyFields(int fields) {
    DatabaseBuilder builder;
    std::vector<Cell> cells;
    for (int i = 1; i <= fields; ++i) {
        std::string name = "F";
        // Field Fi holds the value i, so names and values can be told from the number alone.
        name += std::to_string(i);
        builder.AddField(name, sdb::writer::kNumberType, 8);
        cells.push_back(Cell::Number(i));
    }
    builder.AddRecord(std::move(cells));
    return builder;
}

// More columns than an SQLite table holds (the positions column counts) are
// refused before anything is made, with exit 7 and a message that says so;
// up to the limit the table is made, and --columns can choose fewer.
TEST_F(SqliteExportTest, MoreColumnsThanSqliteHoldsAreRefusedBeforeAnythingIsMade) {
    const int limit = ColumnLimit();
    // The cases need room around the limit: limit - 1 fields must still be a table, and the two
    // columns chosen from the largest file must fit.
    ASSERT_GT(limit, 2);
    // One file on each side of the limit and one on it. With a limit of 2000 they have 2001, 2000
    // and 1999 fields.
    const std::string over = Write("over.sdb", ManyFields(limit + 1));
    const std::string at = Write("at.sdb", ManyFields(limit));
    const std::string under = Write("under.sdb", ManyFields(limit - 1));
    const std::string limitText = std::to_string(limit);
    // The first and the very last field, as in "F1,F2001". The count that matters is that of the
    // chosen columns, so a field whose own number is over the limit can still be exported.
    std::string firstAndLast = "F1,F";
    firstAndLast += std::to_string(limit + 1);
    // The positions column takes one place: with a limit of 2000, the file of 2000 fields is
    // refused with --positions, and the one of 1999 then fills the table exactly.
    const struct {
        std::vector<std::string> args;  // before --output OUT.db
        std::string input;
        int exitCode;
        int columns;  // in the table made; 0: refused
    } cases[] = {
        {{}, over, 7, 0},
        {{"--positions"}, at, 7, 0},
        {{}, at, 0, limit},
        {{"--positions"}, under, 0, limit},
        {{"--columns", firstAndLast}, over, 0, 2},
        {{"--force"}, over, 7, 0},  // over an OUT.db that is there, which stays
    };
    for (const auto& c : cases) {
        const std::string label = ::testing::PrintToString(c.args) + " " + c.input;
        const std::string out = Path("many.db");
        // The case is recognised by its options: the one with --force alone gets a file at the
        // output path beforehand, to show that it outlives the refusal.
        const bool before = c.args == std::vector<std::string>{"--force"};
        if (before) WriteFile(out, "the old database");
        std::vector<std::string> args = {"--format", "sqlite"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--output", out, c.input});
        const ToolRun r = Dump(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << label << r.err;
        EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << label;
        // Both kinds of refusal come to limit + 1 columns, so one message fits them: either the
        // largest file as it is, or the one at the limit with its positions.
        if (c.columns == 0) {
            // One over the limit: the fields of `over`, or those of `at` and _position.
            EXPECT_EQ(r.err, "sdbdump: error: " + c.input + ": " + std::to_string(limit + 1) +
                                 " columns to export, more than the " + limitText +
                                 " an SQLite table holds here: nothing is made (--columns chooses fewer)\n")
                << label;
            if (before) {
                EXPECT_EQ(ReadFile(out), "the old database") << label;
            } else {
                EXPECT_FALSE(fs::exists(out)) << label;
            }
        } else {
            EXPECT_EQ(r.err, "") << label;
            Rows rows;
            // No --table is given, so the table is named after the input: over, at or under.
            ASSERT_TRUE(Query(
                out, "SELECT count(*) FROM pragma_table_info('" + fs::path(c.input).stem().string() + "')", &rows))
                << label;
            EXPECT_EQ(rows, (Rows{{Sql::Integer(c.columns)}})) << label;
        }
        // Most cases run without --force and would be refused if the database of the last one were
        // still there.
        fs::remove(out);
    }
    const ToolRun help = Dump({"--help"});
    EXPECT_NE(help.out.find("SQLite's column limit"), std::string::npos) << help.out;
}

TEST_F(SqliteExportTest, OptionsThatDoNotGoTogether) {
    const std::string input = Write("people.sdb", sdb::testing::People());
    // Some options belong to the database alone and are refused with CSV or with no format; others
    // describe text output or a single look at the file and are refused with a database. The
    // message must name the option to change, and not just say that the request is wrong.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--format", "sqlite", input}, "--output"},
        {{"--output", Path("x.db"), input}, "--format sqlite"},
        {{"--format", "csv", "--force", input}, "--format sqlite"},
        {{"--format", "sqlite", "--output", Path("x.db"), "--at", "0x900", input}, "--at"},
        {{"--format", "sqlite", "--output", Path("x.db"), "--schema", input}, "--schema"},
        {{"--format", "sqlite", "--output", Path("x.db"), "--trace", input}, "--trace"},
        {{"--format", "sqlite", "--output", Path("x.db"), "--null", "-", input}, "--null"},
        {{"--format", "sqlite", "--output", Path("x.db"), "--no-header", input}, "--no-header"},
        // A database is a file: no "-" for stdout, and no file of that name.
        {{"--format", "sqlite", "--output", "-", input},
         "--output must name a file: an SQLite database cannot go to stdout"},
    };
    for (const auto& c : cases) {
        const std::string label = ::testing::PrintToString(c.args);
        const ToolRun r = Dump(c.args);
        EXPECT_EQ(r.exitCode, 1) << label << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << label << r.err;
        // The options are judged before any output is made, so a refused request leaves no empty
        // database.
        EXPECT_FALSE(fs::exists(Path("x.db"))) << label;
        EXPECT_FALSE(fs::exists("-")) << label;
    }
    const ToolRun help = Dump({"--help"});
    EXPECT_NE(help.out.find("--format sqlite --output OUT.db"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--keep-partial"), std::string::npos) << help.out;
}

#else  // a build without SQLite

TEST_F(SqliteExportTest, TheFormatIsLeftOutAndSaidToBe) {
    const std::string input = Write("people.sdb", sdb::testing::People());
    const ToolRun help = Dump({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    std::string flat = help.out;  // the list of formats is wrapped
    // The sentence may be broken across lines and indented in the help text. Line ends become
    // spaces here, and the next step shrinks each run of spaces to one, so "not in", a line end
    // and four spaces before "this" read as plain words again.
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    // The test is true for two spaces side by side and for nothing else, so double letters stay.
    // std::unique moves the kept characters forward and returns the new end; the erase drops the
    // rest.
    flat.erase(std::unique(flat.begin(), flat.end(), [](char a, char b) { return a == ' ' && b == ' '; }), flat.end());
    EXPECT_NE(flat.find("sqlite is not in this build"), std::string::npos) << help.out;
    // Its own options are left out (--keep-partial stays, for --format sql).
    EXPECT_EQ(help.out.find("--append"), std::string::npos) << help.out;

    const ToolRun r = Dump({"--format", "sqlite", "--output", Path("x.db"), input});
    EXPECT_EQ(r.exitCode, 1);
    // Asking for the format by name gets a reason of its own, so a user can tell a smaller build
    // from a mistyped format.
    EXPECT_NE(r.err.find("built without SQLite"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("x.db")));
    // The other formats are all there.
    const ToolRun csv = Dump({"--format", "csv", "--limit", "1", input});
    EXPECT_EQ(csv.exitCode, 5) << csv.err;  // NOTE's code 7
    // NOTE has no column in CSV either, but the warning about its code still makes the exit code
    // 5.
    EXPECT_EQ(csv.out, "NAME,PRICE,QTY,BORN,AT\nCaf\xC3\xA9,1.5,-2,1970-01-01,12:30:15\n");
}

#endif

}  // namespace
