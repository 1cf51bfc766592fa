// The SQLite extension as a program loads it (sqlite3_load_extension of the
// built library beside the test), on files the writer makes and on the
// examples, against sdbdump --format sqlite run on the same files.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "fixtures.h"
#include "sdb/writer.h"
#include "sql_rows.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;
using sdb::testing::IntegerParameter;
using sdb::testing::RealParameter;
using sdb::testing::ScratchFolder;
using sdb::testing::SqlConnection;
using sdb::testing::SqlRows;
using sdb::testing::SqlValue;
using sdb::testing::TextParameter;
using sdb::testing::ToolRun;
using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;

SqlValue Null() {
    return {};
}
SqlValue Text(const std::string& text) {
    return {SQLITE_TEXT, text, 0};
}
SqlValue Blob8(double value) {
    const auto b = sdb::writer::DoubleBytes(value);
    return {SQLITE_BLOB, std::string(b.begin(), b.end()), 0};
}
SqlValue Real(double value) {
    return {SQLITE_FLOAT, std::string(reinterpret_cast<const char*>(&value), sizeof value), 0};
}
SqlValue Integer(int64_t value) {
    return {SQLITE_INTEGER, "", value};
}

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const std::string kLongText(1024, 'x');

// Values that are hard to carry over: quotes, backslashes, line breaks,
// letters outside ASCII and bytes some code pages leave undefined, empty and
// missing texts, -0, the largest and smallest numbers, NaN and infinities,
// the first and last day a calendar shows and days none does, times in the
// last second of a day, outside a day or not finite; names that the naming rule tells
// apart, one of them the hidden column's.
DatabaseBuilder HardValues() {
    DatabaseBuilder b;
    b.AddField("text", sdb::writer::kTextType, 40)
        .AddField("Text", sdb::writer::kTextType, 8)
        .AddField("_position", sdb::writer::kNumberType, 8)
        .AddField("_file", sdb::writer::kLongTextType, 1100)
        .AddField("day", sdb::writer::kDateType, 8)
        .AddField("at", sdb::writer::kTimeType, 8)
        .AddField("", sdb::writer::kNumber4Type, 8);
    b.AddRecord({Cell::Text("it's \"quoted\" \\back\\slash"), Cell::Text("a"), Cell::Number(-0.0),
                 Cell::Text("line 1\r\nline 2\nline 3\ttab"), Cell::Date(1, 1, 1), Cell::Time(0, 0, 0),
                 Cell::Number(1e300)});
    b.AddRecord({Cell::Text("Caf\x82 \xE1 \x9B \xC9\xCD\xBB"), Cell::Text(""), Cell::Number(1e-300),
                 Cell::Text(kLongText), Cell::Date(9999, 12, 31), Cell::Time(23, 59, 59), Cell::Number(-1e300)});
    b.AddRecord({Cell::Text(""), Cell::Missing(sdb::writer::kSecondNoValueFlag), Cell::Number(kNan), Cell::Text(""),
                 Cell::Number(1e9), Cell::Number(0.9999999), Cell::Number(kInf)});
    b.AddRecord({Cell::Missing(), Cell::Missing(), Cell::Missing(sdb::writer::kSecondNoValueFlag), Cell::Missing(),
                 Cell::Date(1899, 12, 30), Cell::Number(-0.25), Cell::Number(5e-324)});
    b.AddRecord({Cell::Text("\x81\x8D\xFF"), Cell::Text("~"), Cell::Number(-kInf), Cell::Missing(), Cell::Number(-1e9),
                 Cell::Number(kInf), Cell::Missing(sdb::writer::kSecondNoValueFlag)});
    return b;
}

// People()'s fields and records with NOTE a text whose values are all
// missing, where People()'s NOTE has a type code that is no field type (which
// every scan reports as damage): the same records in a sound file.
DatabaseBuilder SoundPeople() {
    const DatabaseBuilder people = sdb::testing::People();
    DatabaseBuilder b;
    for (sdb::writer::FieldDefinition field : people.fields()) {
        if (field.name == "NOTE") field.type = sdb::writer::kTextType;
        b.AddField(field);
    }
    b.AddRecord({Cell::Text("Caf\x82"), Cell::Missing(), Cell::Number(1.5), Cell::Number(-2), Cell::Date(1970, 1, 1),
                 Cell::Time(12, 30, 15)});
    b.AddRecord({Cell::Text("a,\"b\"~c"), Cell::Missing(), Cell::Missing(), Cell::Number(1e21), Cell::Missing(),
                 Cell::Time(0, 0, 1)});
    b.AddRecord({Cell::Text("two\nlines"), Cell::Missing(), Cell::Number(0.1),
                 Cell::Missing(sdb::writer::kSecondNoValueFlag), Cell::Date(1899, 12, 31), Cell::Missing()});
    return b;
}

class ExtensionTest : public ::testing::Test {
  protected:
    void SetUp() override { scratch_ = std::make_unique<ScratchFolder>("sqlite_extension_test"); }
    void TearDown() override { scratch_.reset(); }

    std::string Path(const std::string& name) const { return (*scratch_ / name).string(); }
    std::vector<uint32_t> Write(const std::string& name, const DatabaseBuilder& builder) const {
        return sdb::testing::WriteFixture(builder, Path(name)).recordPositions;
    }
    ToolRun Dump(const std::vector<std::string>& args) const {
        return sdb::testing::RunTool(sdb::testing::ToolBeside("sdbdump"), args, scratch_->path());
    }
    // sdbdump's message for a file or an option, without "sdbdump: ", its
    // "error: " or "warning: " and its line end.
    std::string DumpMessage(const std::vector<std::string>& args) const {
        const ToolRun r = Dump(args);
        EXPECT_NE(r.exitCode, 0) << r.err;
        std::string message = r.err.substr(0, r.err.find('\n'));
        for (const std::string prefix : {"sdbdump: ", "error: ", "warning: "}) {
            if (message.rfind(prefix, 0) == 0) message.erase(0, prefix.size());
        }
        return message;
    }
    // Every line sdbdump tells of a file, each without "sdbdump: " and its
    // "error: " or "warning: ", joined by line ends.
    std::string DumpLines(const std::vector<std::string>& args) const {
        const ToolRun r = Dump(args);
        EXPECT_NE(r.exitCode, 0) << r.err;
        std::string lines;
        for (size_t at = 0; at < r.err.size();) {
            const size_t end = std::min(r.err.find('\n', at), r.err.size());
            std::string line = r.err.substr(at, end - at);
            for (const std::string prefix : {"sdbdump: ", "error: ", "warning: "}) {
                if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
            }
            if (!lines.empty()) lines += '\n';
            lines += line;
            at = end + 1;
        }
        return lines;
    }
    // The export of file into its own database (the positions first), attached to db as e.
    void AttachExport(const SqlConnection& db, const std::string& file, const std::string& encoding) const {
        const std::string out = Path("export-" + encoding + ".db");
        fs::remove(out);
        const ToolRun r =
            Dump({"--format", "sqlite", "--positions", "--table", "x", "--encoding", encoding, "--output", out, file});
        // A file with damage (People's field of type code 7) is exported with its warnings, exit 5.
        ASSERT_TRUE(r.exitCode == 0 || (r.exitCode == 5 && r.err.find("error:") == std::string::npos)) << r.err;
        db.Run("DETACH DATABASE e");  // an export attached before, if any
        db.Rows("ATTACH DATABASE ? AS e", {TextParameter(out)});
    }

    std::unique_ptr<ScratchFolder> scratch_;
};

SqlRows Table(const std::vector<std::vector<std::string>>& texts) {
    SqlRows rows;
    for (const auto& row : texts) {
        rows.emplace_back();
        for (const std::string& text : row) rows.back().push_back(Text(text));
    }
    return rows;
}

// ---------------------------------------------------------------------------
// The table of a file is its export.
// ---------------------------------------------------------------------------

// The values a table of the hard file holds in code page 437, on every
// system: the same as the export's (below).
TEST_F(ExtensionTest, HardValuesComeAsTheExportStoresThem) {
    const std::vector<uint32_t> at = Write("hard.sdb", HardValues());
    SqlConnection db;
    db.Rows("CREATE VIRTUAL TABLE temp.t USING sdb('" + Path("hard.sdb") + "', 'cp437')");
    EXPECT_EQ(db.Rows("SELECT name, type FROM pragma_table_info('t')"), Table({{"text", "TEXT"},
                                                                               {"Text_2", "TEXT"},
                                                                               {"_position_2", "REAL"},
                                                                               {"_file", "TEXT"},
                                                                               {"day", "TEXT"},
                                                                               {"at", "TEXT"},
                                                                               {"field_7", "REAL"}}));
    const SqlRows expected = {
        {Integer(at[0]), Text("it's \"quoted\" \\back\\slash"), Text("a"), Real(0.0),
         Text("line 1\r\nline 2\nline 3\ttab"), Text("0001-01-01"), Text("00:00:00"), Real(1e300)},
        {Integer(at[1]), Text("Caf\xC3\xA9 \xC3\x9F \xC2\xA2 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"), Text(""),
         Real(1e-300), Text(kLongText), Text("9999-12-31"), Text("23:59:59"), Real(-1e300)},
        // A NaN is its 8 bytes, as are a day that no calendar shows and a
        // time outside a day; a time shows the second it lies in.
        {Integer(at[2]), Text(""), Null(), Blob8(kNan), Text(""), Blob8(1e9), Text("23:59:59"), Real(kInf)},
        {Integer(at[3]), Null(), Null(), Null(), Null(), Text("1899-12-30"), Blob8(-0.25), Real(5e-324)},
        // The filter shows a tilde as a space.
        {Integer(at[4]), Text("\xC3\xBC\xC3\xAC\xC2\xA0"), Text(" "), Real(-kInf), Null(), Blob8(-1e9), Blob8(kInf),
         Null()},
    };
    EXPECT_EQ(db.Rows("SELECT _position, * FROM t"), expected);
    AttachExport(db, Path("hard.sdb"), "cp437");
    EXPECT_EQ(db.Rows("SELECT * FROM e.x ORDER BY rowid"), expected);
}

// A NaN of any sign and payload, a signalling one among them, in a number,
// date or time column, is its own 8 bytes, whether a scan, a lookup by
// _position or the long form reads it, as in the export.
TEST_F(ExtensionTest, EveryNanIsItsOwnEightBytes) {
    const std::vector<double> nans = {std::bit_cast<double>(uint64_t{0xFFF8000000001234}),
                                      std::bit_cast<double>(uint64_t{0x7FF0000000000001}),
                                      std::bit_cast<double>(uint64_t{0x7FFFFFFFFFFFFFFF})};
    DatabaseBuilder b;
    b.AddField("n", sdb::writer::kNumberType, 8)
        .AddField("day", sdb::writer::kDateType, 8)
        .AddField("at", sdb::writer::kTimeType, 8);
    SqlRows expected;
    for (size_t r = 0; r < nans.size(); ++r) {
        const double a = nans[r], d = nans[(r + 1) % nans.size()], t = nans[(r + 2) % nans.size()];
        b.AddRecord({Cell::Number(a), Cell::Number(d), Cell::Number(t)});
        expected.push_back({Blob8(a), Blob8(d), Blob8(t)});
    }
    const std::vector<uint32_t> at = Write("nan.sdb", b);
    SqlConnection db;
    db.Rows("CREATE VIRTUAL TABLE temp.t USING sdb('" + Path("nan.sdb") + "', 'cp437')");
    EXPECT_EQ(db.Rows("SELECT * FROM t"), expected);
    AttachExport(db, Path("nan.sdb"), "cp437");
    EXPECT_EQ(db.Rows("SELECT n, day, at FROM e.x ORDER BY rowid"), expected);
    for (size_t r = 0; r < at.size(); ++r) {
        EXPECT_EQ(db.Rows("SELECT * FROM t WHERE _position = ?", {IntegerParameter(at[r])}), SqlRows{expected[r]});
        EXPECT_EQ(db.Rows("SELECT value FROM sdb(?) WHERE _position = ? AND name = 'at'",
                          {TextParameter(Path("nan.sdb")), IntegerParameter(at[r])}),
                  (SqlRows{{expected[r][2]}}));
    }
}

TEST_F(ExtensionTest, EveryFileAndEncodingGivesTheExportValueByValue) {
    Write("hard.sdb", HardValues());
    Write("people.sdb", SoundPeople());
    Write("fixed.sdb", sdb::testing::Fixed());
    Write("empty.sdb", sdb::testing::Empty());
    std::vector<std::string> files = {Path("hard.sdb"), Path("people.sdb"), Path("fixed.sdb"), Path("empty.sdb")};
    for (const char* example : {"inventory.sdb", "inventory-fixed.sdb", "contacts.sdb"}) {
        files.push_back(std::string(SDB_EXAMPLES) + "/" + example);
    }
    SqlConnection db;
    for (const std::string& file : files) {
        for (const std::string encoding : {"cp437", "cp1252", "latin1", "raw"}) {
            SCOPED_TRACE(file + " " + encoding);
            AttachExport(db, file, encoding);
            db.Rows("DROP TABLE IF EXISTS temp.t");
            db.Rows("CREATE VIRTUAL TABLE temp.t USING sdb('" + file + "', '" + encoding + "')");
            SqlRows exported = db.Rows("SELECT name, type FROM e.pragma_table_info('x') ORDER BY cid");
            ASSERT_FALSE(exported.empty());
            exported.erase(exported.begin());  // _position, hidden in the table
            EXPECT_EQ(db.Rows("SELECT name, type FROM pragma_table_info('t') ORDER BY cid"), exported);
            const SqlRows rows = db.Rows("SELECT * FROM e.x ORDER BY rowid");
            EXPECT_EQ(db.Rows("SELECT _position, * FROM t"), rows);
            // The table-valued function: a row per value, in record and column order.
            SqlRows values;
            for (const auto& row : rows) {
                for (size_t c = 1; c < row.size(); ++c)
                    values.push_back({row[0], Text(exported[c - 1][0].bytes), row[c]});
            }
            EXPECT_EQ(db.Rows("SELECT * FROM sdb(?, ?)", {TextParameter(file), TextParameter(encoding)}), values);
        }
    }
}

// ---------------------------------------------------------------------------
// WHERE _position = P.
// ---------------------------------------------------------------------------

TEST_F(ExtensionTest, APositionReadsThatRecordAlone) {
    const std::vector<uint32_t> at = Write("hard.sdb", HardValues());
    SqlConnection db;
    db.Rows("CREATE VIRTUAL TABLE temp.t USING sdb('" + Path("hard.sdb") + "')");
    const SqlRows all = db.Rows("SELECT _position, * FROM t");
    ASSERT_EQ(all.size(), at.size());
    const std::string query = "SELECT _position, * FROM t WHERE _position = ?";
    EXPECT_NE(db.Rows("EXPLAIN QUERY PLAN " + query, {IntegerParameter(at[1])})[0][3].bytes.find("the record at"),
              std::string::npos);
    for (size_t i = 0; i < at.size(); ++i) {
        SCOPED_TRACE(at[i]);
        for (const auto& p : {IntegerParameter(at[i]), RealParameter(at[i]), TextParameter(std::to_string(at[i]))}) {
            EXPECT_EQ(db.Rows(query, {p}), SqlRows{all[i]});
        }
        EXPECT_EQ(db.Rows("SELECT _position, value FROM sdb(?) WHERE _position = ? AND name = 'day'",
                          {TextParameter(Path("hard.sdb")), IntegerParameter(at[i])}),
                  (SqlRows{{all[i][0], all[i][5]}}));
    }
    EXPECT_EQ(db.Rows("SELECT _position, * FROM t WHERE _position IN (?, ?, ?)",
                      {IntegerParameter(at[3]), IntegerParameter(at[0] + 1), IntegerParameter(at[1])}),
              (SqlRows{all[1], all[3]}));
    // Where no record begins: no row.
    for (const auto& p : {IntegerParameter(at[0] + 1), IntegerParameter(-1), IntegerParameter(int64_t{1} << 40),
                          RealParameter(at[0] + 0.5), TextParameter("first")}) {
        EXPECT_EQ(db.Rows(query, {p}), SqlRows{});
    }
}

// A query that asks for no value (count(*), _position) reads positions
// alone, one that asks for any column reads values: SQLite tells the columns
// a query uses by a bit each up to the 63rd and one bit for all after it.
TEST_F(ExtensionTest, AQueryReadsValuesWhereItAsksForAColumn) {
    DatabaseBuilder wide;
    for (int i = 1; i <= 70; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "n%d", i);
        wide.AddField(name, sdb::writer::kNumberType, 8);
    }
    for (int r = 0; r < 3; ++r) {
        std::vector<Cell> cells;
        for (int i = 1; i <= 70; ++i) cells.push_back(Cell::Number(r * 100 + i));
        wide.AddRecord(cells);
    }
    const std::vector<uint32_t> at = Write("wide.sdb", wide);
    SqlConnection db;
    db.Rows("CREATE VIRTUAL TABLE temp.t USING sdb('" + Path("wide.sdb") + "')");
    const struct {
        std::string sql;
        SqlRows rows;
    } cases[] = {
        {"SELECT count(*) FROM t", {{Integer(3)}}},
        {"SELECT _position FROM t", {{Integer(at[0])}, {Integer(at[1])}, {Integer(at[2])}}},
        {"SELECT count(*) FROM sdb(?)", {{Integer(3 * 70)}}},
        {"SELECT max(_position) FROM sdb(?) WHERE name = 'n70'", {{Integer(at[2])}}},
        {"SELECT n1 FROM t", {{Real(1)}, {Real(101)}, {Real(201)}}},
        {"SELECT n63 FROM t", {{Real(63)}, {Real(163)}, {Real(263)}}},
        {"SELECT n64 FROM t", {{Real(64)}, {Real(164)}, {Real(264)}}},
        {"SELECT n70 FROM t WHERE n1 > 100", {{Real(170)}, {Real(270)}}},
        {"SELECT value FROM sdb(?) WHERE name = 'n70'", {{Real(70)}, {Real(170)}, {Real(270)}}},
    };
    for (const auto& c : cases) {
        std::vector<sdb::testing::SqlParameter> file;
        if (c.sql.find("sdb(?)") != std::string::npos) file.push_back(TextParameter(Path("wide.sdb")));
        EXPECT_EQ(db.Rows(c.sql, file), c.rows) << c.sql;
    }
}

// A file cut inside its third record: a scan ends with sdbdump's warnings as
// the error, after the records before it; a record before the cut is read
// alone without one.
TEST_F(ExtensionTest, ADamagedFileIsAnErrorAtTheEndOfAScanButNotForARecordBeforeIt) {
    const sdb::writer::BuiltFile built = HardValues().Assemble();
    sdb::testing::WriteFile(Path("cut.sdb"),
                            std::string(built.bytes.begin(), built.bytes.begin() + built.recordPositions[2] + 3));
    // How reading ended, then a line per kind of damage (the encoding named,
    // so that sdbdump says nothing of how surely it found one).
    const std::string message = DumpLines({"--encoding", "437", Path("cut.sdb")});
    ASSERT_EQ(message.substr(0, message.find('\n')), DumpMessage({"--encoding", "437", Path("cut.sdb")}));
    ASSERT_NE(message.find("the data ends"), std::string::npos) << message;
    ASSERT_NE(message.find('\n'), std::string::npos) << message;
    SqlConnection db;
    db.Rows("CREATE VIRTUAL TABLE temp.t USING sdb('" + Path("cut.sdb") + "')");
    for (const std::string& sql : std::vector<std::string>{
             "SELECT _position FROM t", "SELECT _position FROM sdb('" + Path("cut.sdb") + "') WHERE name = 'day'"}) {
        const sdb::testing::SqlResult scan = db.Run(sql);
        EXPECT_EQ(scan.error, message) << sql;
        EXPECT_GE(scan.rows.size(), 2u) << sql;
    }
    EXPECT_EQ(db.Rows("SELECT _position FROM t WHERE _position = ?", {IntegerParameter(built.recordPositions[1])}),
              SqlRows{{Integer(built.recordPositions[1])}});
    // A damaged file never leaves half a table.
    EXPECT_EQ(db.Error("CREATE TABLE copy AS SELECT * FROM t"), message);
    EXPECT_EQ(db.Rows("SELECT name FROM sqlite_schema WHERE name = 'copy'"), SqlRows{});
}

// A file of many batches, read ahead of the query: a scan gives the export
// value by value, of every column or a few; a scan left early (LIMIT, a
// subquery begun again for each row of another) gives what the export
// gives; a file cut in a later batch is the error after the records up to
// the cut, each before it as the sound file has it.
TEST_F(ExtensionTest, AScanOfManyBatchesIsTheExportWhereverItStopsOrEnds) {
    constexpr size_t kRecords = 2000;  // eight batches
    DatabaseBuilder b;
    b.AddField("name", sdb::writer::kTextType, 12)
        .AddField("n", sdb::writer::kNumberType, 8)
        .AddField("day", sdb::writer::kDateType, 8);
    for (size_t r = 0; r < kRecords; ++r) {
        const int i = static_cast<int>(r);
        b.AddRecord({r % 5 == 0 ? Cell::Missing() : Cell::Text(std::to_string(r) + " r"), Cell::Number(i),
                     Cell::Date(1900 + i % 200, 1 + i % 12, 1 + i % 28)});
    }
    const sdb::writer::BuiltFile built = b.Assemble();
    const std::string bytes(built.bytes.begin(), built.bytes.end());
    sdb::testing::WriteFile(Path("many.sdb"), bytes);
    SqlConnection db;
    AttachExport(db, Path("many.sdb"), "cp437");
    db.Rows("CREATE VIRTUAL TABLE temp.t USING sdb('" + Path("many.sdb") + "')");
    const SqlRows rows = db.Rows("SELECT * FROM e.x ORDER BY rowid");
    ASSERT_EQ(rows.size(), kRecords);
    EXPECT_EQ(db.Rows("SELECT _position, * FROM t"), rows);
    for (const std::string query : {"SELECT day, name FROM %", "SELECT n FROM % LIMIT 700",
                                    "WITH RECURSIVE k(v) AS (SELECT 3 UNION ALL SELECT v + 301 FROM k WHERE v < 1900) "
                                    "SELECT v, (SELECT name FROM % WHERE n > v AND name IS NOT NULL LIMIT 1) FROM k"}) {
        const auto on = [&](const std::string& table) {
            return query.substr(0, query.find('%')) + table + query.substr(query.find('%') + 1);
        };
        EXPECT_EQ(db.Rows(on("t")), db.Rows(on("e.x"))) << query;
    }
    const size_t cut = 1500;
    sdb::testing::WriteFile(Path("cut.sdb"), bytes.substr(0, built.recordPositions[cut] + 3));
    db.Rows("CREATE VIRTUAL TABLE temp.c USING sdb('" + Path("cut.sdb") + "')");
    const sdb::testing::SqlResult scan = db.Run("SELECT _position, * FROM c");
    EXPECT_EQ(scan.error, DumpLines({"--encoding", "437", Path("cut.sdb")}));
    // The cut record comes too, with what of it stands.
    ASSERT_EQ(scan.rows.size(), cut + 1);
    EXPECT_EQ(SqlRows(scan.rows.begin(), scan.rows.begin() + cut), SqlRows(rows.begin(), rows.begin() + cut));
    EXPECT_EQ(scan.rows.back()[0], Integer(built.recordPositions[cut]));
}

// How many ranges a scan reads a file in, for the scope of the object
// (SDB_SQLITE_RANGES; unset after).
class ScanRanges {
  public:
    explicit ScanRanges(int ranges) { Set(std::to_string(ranges).c_str()); }
    ~ScanRanges() { Set(""); }
    ScanRanges(const ScanRanges&) = delete;
    ScanRanges& operator=(const ScanRanges&) = delete;

  private:
    static void Set(const char* value) {
#ifdef _WIN32
        _putenv_s("SDB_SQLITE_RANGES", value);
#else
        if (*value != '\0') {
            setenv("SDB_SQLITE_RANGES", value, 1);
        } else {
            unsetenv("SDB_SQLITE_RANGES");
        }
#endif
    }
};

DatabaseBuilder Numbered(size_t records, std::initializer_list<size_t> passedOverBefore = {}) {
    DatabaseBuilder b;
    b.AddField("name", sdb::writer::kTextType, 12)
        .AddField("n", sdb::writer::kNumberType, 8)
        .AddField("day", sdb::writer::kDateType, 8);
    for (size_t r = 0; r < records; ++r) {
        const int i = static_cast<int>(r);
        for (const size_t before : passedOverBefore) {
            if (before == r) b.AddSkipBlock(sdb::writer::kPassedOverBlockKind, r % 7);
        }
        b.AddRecord({r % 5 == 0 ? Cell::Missing() : Cell::Text(std::to_string(r) + " r"), Cell::Number(i),
                     Cell::Date(1900 + i % 200, 1 + i % 12, 1 + i % 28)});
    }
    return b;
}

// A scan read in ranges on several threads is the scan read in one, row by
// row and to the error's last line, over a table of files: sound ones of
// many ranges, of one and of one batch, blocks passed over where ranges
// begin, damage in the middle that leaves the chain or leads it astray, a
// file cut short, the fixed layout, damaged definitions.
TEST_F(ExtensionTest, AScanInRangesIsTheScanInOne) {
    constexpr size_t kRecords = 7000;  // pieces of 768 records: ten of them
    const sdb::writer::BuiltFile sound = Numbered(kRecords).Assemble();
    const std::vector<uint32_t>& at = sound.recordPositions;
    std::vector<uint8_t> astray = sound.bytes;  // record 3001's block a byte longer
    astray.at(at[3000] - 2) += 1;
    // Record 3001's block two bytes longer than its record: the chain holds.
    DatabaseBuilder longer = Numbered(3000);
    const std::vector<Cell> cells = {Cell::Text("long"), Cell::Number(1), Cell::Date(2000, 1, 1)};
    std::vector<uint8_t> body = sdb::writer::EncodeRecordBody(longer.fields(), longer.layoutByte(), cells);
    body.insert(body.end(), {0, 0});
    longer.AddRawRecord(body);
    for (int r = 0; r < 3000; ++r) longer.AddRecord(cells);
    DatabaseBuilder fixed = Numbered(4000);
    fixed.SetLayoutByte(1);
    DatabaseBuilder typeCode;
    typeCode.AddField("X", 9, 8).AddField("N", sdb::writer::kNumberType, 8);
    for (int r = 0; r < 3000; ++r) typeCode.AddRecord({Cell::Raw({1, 2, 3, 4, 5, 6, 7, 8}), Cell::Number(r)});
    const struct {
        std::string name;
        std::vector<uint8_t> bytes;
        bool damaged;
    } cases[] = {
        {"sound", sound.bytes, false},
        {"small", Numbered(300).Build(), false},
        {"one batch", Numbered(200).Build(), false},
        {"blocks passed over where ranges begin", Numbered(kRecords, {768, 1536, 1537, 4608}).Build(), false},
        {"a block length that leads the chain astray", astray, true},
        {"a block longer than its record", longer.Build(), true},
        {"cut short", sdb::writer::Cut(sound.bytes, at[5000] + 5), true},
        {"fixed layout", fixed.Build(), false},
        {"a type code outside the table", typeCode.Build(), true},
    };
    SqlConnection db;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("ranges.sdb");
        sdb::testing::WriteFile(path, std::string(c.bytes.begin(), c.bytes.end()));
        db.Rows("DROP TABLE IF EXISTS temp.t");
        db.Rows("CREATE VIRTUAL TABLE temp.t USING sdb('" + path + "')");
        const std::vector<std::string> queries = {
            "SELECT _position, * FROM t",
            "SELECT count(*) FROM t",
            "SELECT max(name), sum(n) FROM t",
            "SELECT _position, name, value FROM sdb('" + path + "') WHERE name <> 'n'",
        };
        std::vector<sdb::testing::SqlResult> inOne;
        {
            const ScanRanges set(1);
            for (const std::string& sql : queries) inOne.push_back(db.Run(sql));
        }
        ASSERT_FALSE(inOne[0].rows.empty());
        EXPECT_EQ(inOne[0].error.has_value(), c.damaged) << inOne[0].error.value_or("");
        for (const int ranges : {2, 3, 8}) {
            const ScanRanges set(ranges);
            for (size_t q = 0; q < queries.size(); ++q) {
                const sdb::testing::SqlResult got = db.Run(queries[q]);
                EXPECT_EQ(got.rows, inOne[q].rows) << queries[q] << " in " << ranges << " ranges";
                EXPECT_EQ(got.error, inOne[q].error) << queries[q] << " in " << ranges << " ranges";
            }
        }
    }
}

// A table's scan begins its pieces where the last scan's began: where the
// file has changed under the table since (the same columns and records,
// other lengths), they are not where the reading goes on, and the scan is
// the new file's all the same; the one after begins where its own began.
TEST_F(ExtensionTest, AScanInRangesAfterTheFileChangedIsTheNewFiles) {
    const std::string path = Path("changing.sdb");
    Write("changing.sdb", Numbered(7000));
    SqlConnection db;
    db.Rows("CREATE VIRTUAL TABLE temp.t USING sdb('" + path + "')");
    DatabaseBuilder longer;
    longer.AddField("name", sdb::writer::kTextType, 12)
        .AddField("n", sdb::writer::kNumberType, 8)
        .AddField("day", sdb::writer::kDateType, 8);
    // The first record as it was, so that the scan takes the last one's starts.
    longer.AddRecord({Cell::Missing(), Cell::Number(0), Cell::Date(1900, 1, 1)});
    for (int r = 1; r < 7000; ++r) {
        longer.AddRecord({Cell::Text(std::string(1 + r % 11, 'x')), Cell::Number(-r), Cell::Date(2000, 1, 1 + r % 28)});
    }
    Write("longer.sdb", longer);
    SqlRows expected;
    {
        const ScanRanges set(1);
        db.Rows("CREATE VIRTUAL TABLE temp.l USING sdb('" + Path("longer.sdb") + "')");
        expected = db.Rows("SELECT _position, * FROM l");
    }
    const ScanRanges set(8);
    EXPECT_EQ(db.Rows("SELECT count(*) FROM t"), SqlRows{{Integer(7000)}});
    Write("changing.sdb", longer);
    for (int again = 0; again < 2; ++again) EXPECT_EQ(db.Rows("SELECT _position, * FROM t"), expected) << again;
}

// Files that the filter reads whole but whose reading finds damage: every
// scan ends with the lines sdbdump tells, no table is made of one, and
// sdb_files shows the lines; a sound file has none.
TEST_F(ExtensionTest, DamageFoundByAScanIsAnErrorWithSdbdumpsLines) {
    DatabaseBuilder two;
    two.AddField("name", sdb::writer::kTextType, 5).AddRecord({Cell::Text("ABCD")}).AddRecord({Cell::Text("XY")});
    std::vector<uint8_t> blockLength = two.Build();
    blockLength.at(0x856) = 0;  // the first block's length: the second record is read from its bytes
    DatabaseBuilder typeCode;
    typeCode.AddField("X", 9, 8).AddField("N", sdb::writer::kNumberType, 8);
    const Cell eight = Cell::Raw({1, 2, 3, 4, 5, 6, 7, 8});
    typeCode.AddRecord({eight, Cell::Number(2)}).AddRecord({eight, Cell::Number(4)});
    DatabaseBuilder afterCount = sdb::testing::People();
    afterCount.SetRecordCount(2);
    const struct {
        std::string file;
        std::vector<uint8_t> bytes;
        std::string kind;  // in the lines
    } cases[] = {
        {"length.sdb", blockLength, "length differs"},
        {"type.sdb", typeCode.Build(), "type code"},
        {"after.sdb", afterCount.Build(), "after the"},
    };
    Write("sound.sdb", SoundPeople());
    SqlConnection db;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = Path(c.file);
        sdb::testing::WriteFile(path, std::string(c.bytes.begin(), c.bytes.end()));
        const std::string lines = DumpLines({path});
        ASSERT_NE(lines.find(c.kind), std::string::npos) << lines;
        db.Rows("DROP TABLE IF EXISTS temp.t");
        db.Rows("CREATE VIRTUAL TABLE temp.t USING sdb('" + path + "')");
        for (const std::string& sql :
             {std::string("SELECT * FROM t"), "SELECT * FROM sdb('" + path + "')",
              std::string("SELECT count(*) FROM t"), "SELECT count(*) FROM sdb('" + path + "')",
              std::string("SELECT max(_position) FROM t")}) {
            EXPECT_EQ(db.Error(sql), lines) << sql;
        }
        EXPECT_EQ(db.Error("CREATE TABLE copy AS SELECT * FROM t"), lines);
        EXPECT_EQ(db.Rows("SELECT name FROM sqlite_schema WHERE name = 'copy'"), SqlRows{});
        // The lines without the file's name, which the row has.
        std::string damage;
        for (size_t at = 0; at < lines.size();) {
            const size_t end = std::min(lines.find('\n', at), lines.size());
            const std::string line = lines.substr(at, end - at);
            ASSERT_EQ(line.rfind(path + ": ", 0), 0u) << line;
            if (!damage.empty()) damage += '\n';
            damage.append(line, path.size() + 2);
            at = end + 1;
        }
        EXPECT_EQ(db.Rows("SELECT damage FROM sdb_files(?)", {TextParameter(path)}), SqlRows{{Text(damage)}});
    }
    EXPECT_EQ(db.Rows("SELECT damage FROM sdb_files(?)", {TextParameter(Path("sound.sdb"))}), SqlRows{{Null()}});
}

// ---------------------------------------------------------------------------
// What is refused.
// ---------------------------------------------------------------------------

TEST_F(ExtensionTest, WhatCannotBeReadIsAnSqlErrorWithSdbdumpsMessage) {
    sdb::testing::WriteFile(Path("short.sdb"), "not a database");
    std::vector<uint8_t> bytes = HardValues().Assemble().bytes;
    bytes.resize(2104);
    sdb::testing::WriteFile(Path("header.sdb"), std::string(bytes.begin(), bytes.end()));
    Write("hard.sdb", HardValues());
    const struct {
        std::vector<std::string> dump;  // sdbdump's arguments
        std::vector<std::string> sql;   // what gives its message
    } cases[] = {
        {{Path("short.sdb")},
         {"CREATE VIRTUAL TABLE temp.t USING sdb('" + Path("short.sdb") + "')",
          "SELECT * FROM sdb('" + Path("short.sdb") + "')"}},
        {{Path("header.sdb")}, {"CREATE VIRTUAL TABLE temp.t USING sdb('" + Path("header.sdb") + "')"}},
        {{Path("missing.sdb")},
         {"CREATE VIRTUAL TABLE temp.t USING sdb('" + Path("missing.sdb") + "')",
          "SELECT * FROM sdb('" + Path("missing.sdb") + "')"}},
        {{"--encoding", "ebcdic", Path("hard.sdb")},
         {"CREATE VIRTUAL TABLE temp.t USING sdb('" + Path("hard.sdb") + "', 'ebcdic')",
          "SELECT * FROM sdb('" + Path("hard.sdb") + "', 'ebcdic')"}},
    };
    SqlConnection db;
    for (const auto& c : cases) {
        const std::string message = DumpMessage(c.dump);
        for (const std::string& sql : c.sql) EXPECT_EQ(db.Error(sql), message) << sql;
    }
    const std::string usage = "sdb takes a file and an encoding";
    for (const std::string& sql : std::vector<std::string>{
             "CREATE VIRTUAL TABLE temp.t USING sdb", "SELECT * FROM sdb",
             "CREATE VIRTUAL TABLE temp.t USING sdb('" + Path("hard.sdb") + "', 'cp437', 'more')"}) {
        EXPECT_EQ(db.Error(sql).substr(0, usage.size()), usage) << sql;
    }
    EXPECT_EQ(db.Error("SELECT * FROM sdb_files"), "sdb_files takes a pattern: SELECT * FROM sdb_files('DIR/*.sdb')");
}

TEST_F(ExtensionTest, TheFileIsReadAndNeverChanged) {
    Write("hard.sdb", HardValues());
    const std::string before = sdb::testing::ReadFile(Path("hard.sdb"));
    fs::permissions(Path("hard.sdb"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    {
        SqlConnection db;
        db.Rows("CREATE VIRTUAL TABLE temp.t USING sdb('" + Path("hard.sdb") + "')");
        EXPECT_EQ(db.Rows("SELECT count(*) FROM t"), SqlRows{{Integer(5)}});
        for (const std::string& sql :
             std::vector<std::string>{"INSERT INTO t(text) VALUES ('x')", "UPDATE t SET text = 'x'", "DELETE FROM t"}) {
            EXPECT_EQ(db.Error(sql), "table t may not be modified") << sql;
        }
        db.Rows("DROP TABLE t");
    }
    EXPECT_EQ(sdb::testing::ReadFile(Path("hard.sdb")), before);
    EXPECT_EQ(scratch_->Entries(), std::vector<std::string>{"hard.sdb"});
    fs::permissions(Path("hard.sdb"), fs::perms::owner_write, fs::perm_options::add);
}

// A database that brings a view or trigger over a file along reads no file.
TEST_F(ExtensionTest, FilesAreReadOnlyWhereSqlNamesThemDirectly) {
    Write("hard.sdb", HardValues());
    SqlConnection db;
    db.Rows("CREATE VIEW v AS SELECT * FROM sdb('" + Path("hard.sdb") + "')");
    db.Rows("CREATE VIEW f AS SELECT * FROM sdb_files('" + Path("*.sdb") + "')");
    EXPECT_EQ(db.Error("SELECT * FROM v"), "unsafe use of virtual table \"sdb\"");
    EXPECT_EQ(db.Error("SELECT * FROM f"), "unsafe use of virtual table \"sdb_files\"");
}

// ---------------------------------------------------------------------------
// Several files.
// ---------------------------------------------------------------------------

TEST_F(ExtensionTest, ATableReadsAnotherFileOfItsColumns) {
    Write("a.sdb", SoundPeople());
    DatabaseBuilder more = SoundPeople();
    more.AddRecord(
        {Cell::Text("more"), Cell::Missing(), Cell::Number(2), Cell::Number(3), Cell::Missing(), Cell::Missing()});
    Write("b.sdb", more);
    Write("other.sdb", sdb::testing::Fixed());
    SqlConnection db;
    db.Rows("CREATE VIRTUAL TABLE temp.t USING sdb('" + Path("a.sdb") + "')");
    EXPECT_EQ(db.Rows("SELECT count(*), max(_file) FROM t"), (SqlRows{{Integer(3), Text(Path("a.sdb"))}}));
    EXPECT_EQ(db.Rows("SELECT count(*), max(_file) FROM t(?)", {TextParameter(Path("b.sdb"))}),
              (SqlRows{{Integer(4), Text(Path("b.sdb"))}}));
    EXPECT_EQ(db.Rows("SELECT NAME FROM t(?) WHERE PRICE = 2", {TextParameter(Path("b.sdb"))}), Table({{"more"}}));
    EXPECT_EQ(db.Run("SELECT * FROM t(?)", {TextParameter(Path("other.sdb"))}).error,
              Path("other.sdb") + ": its columns are not those of the table, which are " + Path("a.sdb") + "'s");
}

TEST_F(ExtensionTest, AFolderIsListedAndJoined) {
    fs::create_directories(Path("dir/sub.sdb"));
    Write("dir/a.sdb", SoundPeople());
    Write("dir/b.sdb", HardValues());
    Write("dir/c.txt", sdb::testing::People());
    sdb::testing::WriteFile(Path("dir/notes.sdb"), "no database");
    const std::string pattern = Path("dir/*.sdb");
    const std::string notes = DumpMessage({Path("dir/notes.sdb")});
    // Each file's encoding is the one found from its own text, as sdbdump finds it.
    const auto found = [&](const std::string& file) {
        const std::string schema = Dump({"--schema", Path(file)}).out;
        const size_t at = schema.find("encoding: ") + 10;
        return schema.substr(at, schema.find_first_of(",\n", at) - at);
    };
    SqlConnection db;
    EXPECT_EQ(db.Rows("SELECT * FROM sdb_files(?)", {TextParameter(pattern)}),
              (SqlRows{{Text(Path("dir/a.sdb")), Integer(3), Integer(6), Text(found("dir/a.sdb")), Null(), Null()},
                       {Text(Path("dir/b.sdb")), Integer(5), Integer(7), Text(found("dir/b.sdb")), Null(), Null()},
                       {Text(Path("dir/notes.sdb")), Null(), Null(), Null(), Text(notes), Null()}}));
    EXPECT_EQ(db.Rows("SELECT * FROM sdb_files(?)", {TextParameter(Path("dir/*.none"))}), SqlRows{});
    EXPECT_EQ(db.Rows("SELECT * FROM sdb_files(?)", {TextParameter(Path("nowhere/*.sdb"))}), SqlRows{});
    // Every file's values, a row each, with the file they come from.
    EXPECT_EQ(db.Rows("SELECT f.path, count(*) FROM sdb_files(?) AS f, sdb(f.path) AS v WHERE f.error IS NULL "
                      "GROUP BY f.path ORDER BY f.path",
                      {TextParameter(pattern)}),
              (SqlRows{{Text(Path("dir/a.sdb")), Integer(3 * 6)}, {Text(Path("dir/b.sdb")), Integer(5 * 7)}}));
    // A table's records of every file of its columns.
    db.Rows("CREATE VIRTUAL TABLE temp.people USING sdb('" + Path("dir/a.sdb") + "')");
    EXPECT_EQ(db.Rows("SELECT f.path, count(*) FROM sdb_files(?) AS f, people(f.path) AS p WHERE f.fields = 6 "
                      "GROUP BY f.path",
                      {TextParameter(pattern)}),
              (SqlRows{{Text(Path("dir/a.sdb")), Integer(3)}}));
}

}  // namespace
