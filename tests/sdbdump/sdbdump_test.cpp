// sdbdump as a user runs it: the built program, the filter beside it, and
// database files the writer makes for each test.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;
using sdb::testing::Hex;
using sdb::testing::ScratchFolder;
using sdb::testing::Stdout;
using sdb::testing::ToolRun;
using sdb::writer::BuiltFile;
using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;

size_t CountLines(const std::string& text) {
    // Line ends are counted, not lines: text after the last one adds nothing, so "a\nb" gives 1. A
    // message of one line is therefore expected to give 1 only when it ends its line.
    size_t n = 0;
    for (char c : text) n += c == '\n' ? 1 : 0;
    return n;
}

// The text with each of the names, longest first, made "-".
std::string NamedAsStandardInput(const std::string& text, const std::vector<std::string>& names) {
    std::string out = text;
    // The order matters when one name ends another: with people.sdb replaced first, a full path
    // would be left as its folder followed by "-", and the path would no longer be found.
    for (const std::string& name : names) {
        std::string replaced;
        size_t from = 0;
        // The search goes on after the name just found, so replaced text is not searched again. A
        // name must not be empty, as from would then stay in place and the loop would not end.
        for (size_t found; (found = out.find(name, from)) != std::string::npos; from = found + name.size()) {
            replaced += out.substr(from, found - from) + "-";
        }
        // What follows the last match is added here. With no match, from is still 0 and the text
        // comes through unchanged.
        out = replaced + out.substr(from);
    }
    return out;
}

// The suite writes two databases once and keeps what the builder made of them. Tests take their
// expected record positions, and the bytes they cut or change, from people_ and fixed_ instead of
// from fixed numbers, so a change to a fixture moves both sides of a comparison together.
class SdbdumpTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The folder comes first, because Path() goes through scratch_ to place both databases in
        // it.
        scratch_ = new ScratchFolder("sdbdump_test");
        people_ = new BuiltFile(sdb::testing::WriteFixture(sdb::testing::People(), Path("people.sdb")));
        fixed_ = new BuiltFile(sdb::testing::WriteFixture(sdb::testing::Fixed(), Path("fixed.sdb")));
    }
    static void TearDownTestSuite() {
        delete people_;
        delete fixed_;
        delete scratch_;
    }

    static std::string Path(const std::string& name) { return (*scratch_ / name).string(); }
    // Output is captured unless a test asks otherwise; OutputThatCannotBeWritten passes
    // kUnwritable to see the writes fail.
    static ToolRun Dump(const std::vector<std::string>& args, Stdout how = Stdout::kCapture) {
        return sdb::testing::RunTool(sdb::testing::ToolBeside("sdbdump"), args, scratch_->path(), {.output = how});
    }
    // A file of its own for one test.
    static std::string Write(const std::string& name, const DatabaseBuilder& builder) {
        // Tests may use one name again and again, as Encodings does for its cases, so a path
        // returned earlier then leads to the newer file.
        sdb::testing::WriteFixture(builder, Path(name));
        return Path(name);
    }
    // Takes the bytes as they are, for contents that no builder makes: cut files, noise and files
    // changed in one byte.
    static std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        sdb::tools::publish::WriteFileAtomically(Path(name), bytes);
        return Path(name);
    }

    static ScratchFolder* scratch_;
    static BuiltFile* people_;
    static BuiltFile* fixed_;
};

ScratchFolder* SdbdumpTest::scratch_ = nullptr;
BuiltFile* SdbdumpTest::people_ = nullptr;
BuiltFile* SdbdumpTest::fixed_ = nullptr;

// ---------------------------------------------------------------------------
// The record formats, over the same three records.
// ---------------------------------------------------------------------------

TEST_F(SdbdumpTest, RecordFormats) {
    // The text a,"b" c is quoted in CSV even when the delimiter is a semicolon, since it holds
    // quotes, and these are doubled. The line end inside the third name also forces quotes in CSV,
    // becomes \n in JSON and a question mark in the table, where a real one would break the row.
    // With --raw the numbers, dates and times come out as hex, which JSON has to put in quotes.
    const struct {
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        {{"--format", "csv"},
         "NAME,PRICE,QTY,BORN,AT\n"
         "Caf\xC3\xA9,1.5,-2,1970-01-01,12:30:15\n"
         "\"a,\"\"b\"\" c\",,1e+21,,00:00:01\n"
         "\"two\nlines\",0.1,,1899-12-31,\n"},
        {{"--format=csv", "--no-header", "--delimiter", ";", "--null", "NULL"},
         "Caf\xC3\xA9;1.5;-2;1970-01-01;12:30:15\n"
         "\"a,\"\"b\"\" c\";NULL;1e+21;NULL;00:00:01\n"
         "\"two\nlines\";0.1;NULL;1899-12-31;NULL\n"},
        {{"--format", "csv", "--delimiter", "tab", "--no-header"},
         "Caf\xC3\xA9\t1.5\t-2\t1970-01-01\t12:30:15\n"
         "\"a,\"\"b\"\" c\"\t\t1e+21\t\t00:00:01\n"
         "\"two\nlines\"\t0.1\t\t1899-12-31\t\n"},
        {{"--format", "jsonl"},
         "{\"NAME\":\"Caf\xC3\xA9\",\"PRICE\":1.5,\"QTY\":-2,\"BORN\":\"1970-01-01\",\"AT\":\"12:30:15\"}\n"
         "{\"NAME\":\"a,\\\"b\\\" c\",\"PRICE\":null,\"QTY\":1e+21,\"BORN\":null,\"AT\":\"00:00:01\"}\n"
         "{\"NAME\":\"two\\nlines\",\"PRICE\":0.1,\"QTY\":null,\"BORN\":\"1899-12-31\",\"AT\":null}\n"},
        {{},
         "NAME             PRICE       QTY  BORN        AT\n"
         "------------  --------  --------  ----------  --------\n"
         "Caf\xC3\xA9               1.5        -2  1970-01-01  12:30:15\n"
         "a,\"b\" c                    1e+21              00:00:01\n"
         "two?lines          0.1            1899-12-31\n"},
        {{"--format", "table", "--no-header", "--null", "-"},
         "Caf\xC3\xA9               1.5        -2  1970-01-01  12:30:15\n"
         "a,\"b\" c       -            1e+21  -           00:00:01\n"
         "two?lines          0.1  -         1899-12-31  -\n"},
        {{"--format", "csv", "--raw", "--no-header"},
         "Caf\xC3\xA9," + Hex(1.5) + "," + Hex(-2) + "," + Hex(sdb::writer::DateValue(1970, 1, 1)) + "," +
             Hex(sdb::writer::TimeValue(12, 30, 15)) + "\n" + "\"a,\"\"b\"\" c\",," + Hex(1e21) + ",," +
             Hex(sdb::writer::TimeValue(0, 0, 1)) + "\n" + "\"two\nlines\"," + Hex(0.1) + ",," +
             Hex(sdb::writer::DateValue(1899, 12, 31)) + ",\n"},
        {{"--format", "jsonl", "--raw", "--limit", "1"},
         "{\"NAME\":\"Caf\xC3\xA9\",\"PRICE\":\"" + Hex(1.5) + "\",\"QTY\":\"" + Hex(-2) + "\",\"BORN\":\"" +
             Hex(sdb::writer::DateValue(1970, 1, 1)) + "\",\"AT\":\"" + Hex(sdb::writer::TimeValue(12, 30, 15)) +
             "\"}\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back(Path("people.sdb"));
        const ToolRun r = Dump(args);
        const std::string label = ::testing::PrintToString(c.options);
        // Exit 5 is expected from each case, --limit 1 included: it comes from the field NOTE,
        // whose type code gives no value, and not from the records. NOTE is also missing from
        // every expected header.
        EXPECT_EQ(r.exitCode, 5) << label << "\n" << r.err;
        EXPECT_EQ(r.out, c.expected) << label;
        // The warning is compared whole, so no format and no option may add to it or drop it.
        EXPECT_EQ(r.err, sdb::testing::PeopleWarning(Path("people.sdb"))) << label;
    }
}

// A value that reads as the --null text in CSV is quoted; a missing value is not.
TEST_F(SdbdumpTest, CsvQuotesAValueThatReadsAsAMissingOne) {
    DatabaseBuilder b;
    b.AddField("T", sdb::writer::kTextType, 6).AddField("N", sdb::writer::kNumberType, 8);
    // The three records set a text, an empty text and a missing text side by side, so that each
    // --null below has a value that could be mistaken for it.
    b.AddRecord({Cell::Text("NULL"), Cell::Number(0)});
    b.AddRecord({Cell::Text(""), Cell::Missing()});
    b.AddRecord({Cell::Missing(), Cell::Number(0.5)});
    const std::string input = Write("nulls.sdb", b);
    const struct {
        std::vector<std::string> options;
        // With no --null a missing value is written as nothing, so the empty text must be quoted
        // to stay apart from it. With --null NULL it is the text NULL that needs quotes, and the
        // empty text goes bare. With --null 0 the number 0 is quoted, while 0.5 is not: the whole
        // value has to match.
        std::string expected;
    } cases[] = {
        {{}, "NULL,0\n\"\",\n,0.5\n"},
        {{"--null", "NULL"}, "\"NULL\",0\n,NULL\nNULL,0.5\n"},
        {{"--null", "0"}, "NULL,\"0\"\n,0\n0,0.5\n"},
        {{"--null", "NULL", "--delimiter", ";"}, "\"NULL\";0\n;NULL\nNULL;0.5\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--format", "csv", "--no-header"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(input);
        const ToolRun r = Dump(args);
        // Both fields have known types that fit their widths, so there is nothing to warn of and
        // the run ends with 0, unlike those on people.sdb.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.expected) << ::testing::PrintToString(c.options);
    }
}

TEST_F(SdbdumpTest, PositionsComeFromTheRecordBreaks) {
    const std::vector<uint32_t>& at = people_->recordPositions;
    // The lines below index the three positions, so a wrong count must end the test here.
    ASSERT_EQ(at.size(), 3u);
    const ToolRun csv = Dump({"--format", "csv", "--positions", Path("people.sdb")});
    EXPECT_EQ(csv.exitCode, 5);
    EXPECT_EQ(csv.out, "_position,NAME,PRICE,QTY,BORN,AT\n" + std::to_string(at[0]) +
                           ",Caf\xC3\xA9,1.5,-2,1970-01-01,12:30:15\n" + std::to_string(at[1]) +
                           ",\"a,\"\"b\"\" c\",,1e+21,,00:00:01\n" + std::to_string(at[2]) +
                           ",\"two\nlines\",0.1,,1899-12-31,\n");
    const ToolRun json = Dump({"--format", "jsonl", "--positions", "--limit", "1", Path("people.sdb")});
    // Calling rfind with 0 as its start can match only at the beginning, so this asks whether the
    // text starts with the given part. The same form is used throughout these tests.
    EXPECT_EQ(json.out.rfind("{\"_position\":" + std::to_string(at[0]) + ",\"NAME\":", 0), 0u) << json.out;
    const ToolRun table = Dump({"--positions", "--limit", "2", Path("people.sdb")});
    EXPECT_EQ(table.out.rfind(" _position  NAME", 0), 0u) << table.out;
    // The position column is 10 wide, enough for the largest 32-bit number, and two spaces follow
    // it. That makes 12 characters and the ending zero, which the 16 bytes hold. The heading
    // above, a space and the nine characters of _position, has the same width.
    char second[16];
    std::snprintf(second, sizeof second, "%10u  ", at[1]);
    EXPECT_NE(table.out.find(std::string("\n") + second + "a,\"b\" c"), std::string::npos) << table.out;

    // Passed-over blocks between records are never delivered; the positions
    // still name the record blocks' data.
    const ToolRun fixed =
        Dump({"--format", "csv", "--positions", "--no-header", "--encoding", "latin1", Path("fixed.sdb")});
    EXPECT_EQ(fixed.exitCode, 0) << fixed.err;
    // Two records are expected, whatever else lies between them in the file; both positions are
    // used just below.
    ASSERT_EQ(fixed_->recordPositions.size(), 2u);
    EXPECT_EQ(fixed.out, std::to_string(fixed_->recordPositions[0]) + ",ABCDEF,R\xC3\xA9sum\xC3\xA9 " +
                             std::string(50, 'x') + ",2000-02-29\n" + std::to_string(fixed_->recordPositions[1]) +
                             ",G,,1900-01-01\n");
}

TEST_F(SdbdumpTest, OneRecordAtAPosition) {
    const uint32_t second = people_->recordPositions[1];
    // The hex form is at most 0x and eight digits, which with the ending zero takes 11 of the 16
    // bytes. --at must take it and the decimal form alike.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", second);
    for (const std::string& position : {std::to_string(second), std::string(hex)}) {
        const ToolRun r = Dump({"--format", "csv", "--positions", "--at", position, Path("people.sdb")});
        EXPECT_EQ(r.exitCode, 5) << position << r.err;
        // The warning about the field table is the same as for a whole dump, even though only one
        // record is read.
        EXPECT_EQ(r.err, sdb::testing::PeopleWarning(Path("people.sdb"))) << position;
        // The header line is still written, and the record shows the position that was asked for,
        // not its number in the file.
        EXPECT_EQ(r.out, "_position,NAME,PRICE,QTY,BORN,AT\n" + std::to_string(second) +
                             ",\"a,\"\"b\"\" c\",,1e+21,,00:00:01\n")
            << position;
    }
    // The last record of a fixed-layout file, read directly.
    const ToolRun fixed =
        Dump({"--format", "jsonl", "--at", std::to_string(fixed_->recordPositions[1]), Path("fixed.sdb")});
    EXPECT_EQ(fixed.out, "{\"CODE\":\"G\",\"REMARK\":null,\"DAY\":\"1900-01-01\"}\n");
}

TEST_F(SdbdumpTest, AtTakesOnlyPositionsWhereARecordBegins) {
    // A position is that of a record's data, which begins 4 bytes after its block. So at[0] - 4,
    // where the first block starts, is refused, and so is at[1] - 1, which still lies in the
    // header of the second block. The last case is the greatest 32-bit number, which must be read
    // as a position and not as bad usage.
    const std::vector<uint32_t>& at = people_->recordPositions;
    const std::string file = Path("people.sdb");
    const std::string nearest = "the records nearest to it begin at ";
    const struct {
        uint32_t position;
        std::string why;
    } cases[] = {
        {0, "the first record begins at " + std::to_string(at[0])},
        {at[0] - 4, "the first record begins at " + std::to_string(at[0])},
        {at[0] + 1, nearest + std::to_string(at[0]) + " and " + std::to_string(at[1])},
        {at[1] - 1, nearest + std::to_string(at[0]) + " and " + std::to_string(at[1])},
        {at[2] + 1, "the last record begins at " + std::to_string(at[2])},
        {999999, "the last record begins at " + std::to_string(at[2])},
        {UINT32_MAX, "the last record begins at " + std::to_string(at[2])},
    };
    for (const auto& c : cases) {
        const ToolRun r = Dump({"--at", std::to_string(c.position), file});
        EXPECT_EQ(r.exitCode, 1) << c.position;
        // Not even a table heading may come out, so the position has to be checked before any
        // output is made.
        EXPECT_EQ(r.out, "") << c.position;
        EXPECT_EQ(r.err, "sdbdump: error: --at " + std::to_string(c.position) + ": no record of " + file +
                             " begins there; " + c.why + "\n")
            << c.position;
    }
    // A database without records has no position to take.
    const std::string empty = Write("at_empty.sdb", sdb::testing::Empty());
    // The position is one that people.sdb has, but here it can match nothing; the message says
    // that there are no records instead of naming the nearest.
    const ToolRun none = Dump({"--at", std::to_string(at[0]), empty});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("begins there; it has no records\n"), std::string::npos) << none.err;
    // Every position the records report is taken.
    for (const uint32_t p : at) {
        // What --positions reports and what --at accepts must be the same numbers, so that one can
        // be copied into the other.
        const ToolRun r = Dump({"--format", "csv", "--no-header", "--positions", "--at", std::to_string(p), file});
        EXPECT_EQ(r.exitCode, 5) << p << r.err;
        EXPECT_EQ(r.out.rfind(std::to_string(p) + ",", 0), 0u) << r.out;
    }
}

TEST_F(SdbdumpTest, LimitStopsAfterThatManyRecords) {
    const ToolRun all = Dump({"--format", "jsonl", Path("people.sdb")});
    // In jsonl a record is one line: there is no header, and the line end inside the third name is
    // escaped. That is what lets the loop below count records by line ends.
    ASSERT_EQ(CountLines(all.out), 3u);
    const struct {
        // A limit of 0 gives no records and one of 50 gives the three there are; neither is an
        // error.
        const char* limit;
        size_t records;
    } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"50", 3}};
    for (const auto& c : cases) {
        const ToolRun r = Dump({"--format", "jsonl", "--limit", c.limit, Path("people.sdb")});
        EXPECT_EQ(r.exitCode, 5) << c.limit << r.err;
        // The limit cuts the records only: the warning about the field table is told even when no
        // record is written.
        EXPECT_EQ(r.err, sdb::testing::PeopleWarning(Path("people.sdb"))) << c.limit;
        size_t end = 0;
        // Each step moves end past one more line end: for a limit of 2 it stops at the start of
        // the third line, and for 0 it stays at 0 and the expected text is empty. The record
        // counts in the table never exceed 3, so find does not run out of line ends.
        for (size_t i = 0; i < c.records; ++i) end = all.out.find('\n', end) + 1;
        EXPECT_EQ(r.out, all.out.substr(0, end)) << c.limit;
    }
}

TEST_F(SdbdumpTest, Schema) {
    // The schema lists all six fields, NOTE among them, though the record formats leave NOTE out
    // for having no value. Its numbers start at 0, whereas warnings count fields from 1: the
    // second field is 1 here and field 2 in a message.
    const ToolRun r = Dump({"--schema", Path("people.sdb")});
    EXPECT_EQ(r.exitCode, 5) << r.err;  // NOTE's code 7
    EXPECT_EQ(r.err, sdb::testing::PeopleWarning(Path("people.sdb")));
    EXPECT_EQ(r.out, "file: " + Path("people.sdb") +
                         "\n"
                         "encoding: cp437, found (confidence 0.71, over mac-roman; 1 of 42 text bytes from 0x80 up)\n"
                         "layout: packed\n"
                         "records announced: 3\n"
                         "fields: 6\n"
                         "\n"
                         "#  name   type  meaning   width  display  size  kind  subkind  flags     parameter  class\n"
                         "0  NAME   1     text      12     12       68    11    0        0x0       12         1\n"
                         "1  NOTE   7     no value  4      4        68    11    0        0x0       12         1\n"
                         "2  PRICE  3     number    8      8        68    4     0        0x0       2          2\n"
                         "3  QTY    4     number    8      8        68    4     0        0x0       2          2\n"
                         "4  BORN   5     date      8      10       68    4     6        0x20c100  1672       2\n"
                         "5  AT     6     time      8      8        68    4     7        0x40000   4096       2\n");
    // The long text's display width is capped at 73; its width stays 80.
    const ToolRun fixed = Dump({"--schema", "--encoding", "latin1", Path("fixed.sdb")});
    // An encoding named on the command line is shown as given, without the confidence and the
    // runner-up that a found one gets.
    EXPECT_NE(fixed.out.find("encoding: latin1, given\nlayout: fixed\nrecords announced: 2\nfields: 3\n"),
              std::string::npos)
        << fixed.out;
    EXPECT_NE(fixed.out.find("1  REMARK  2     long text  80     73       68    11"), std::string::npos) << fixed.out;
}

TEST_F(SdbdumpTest, TableCutsLongTextsAndKeepsNumbersWhole) {
    DatabaseBuilder b;
    b.AddField("T", sdb::writer::kLongTextType, 200).AddField("N", sdb::writer::kNumberType, 2);
    // The text has 63 characters, more than a table column shows, and the number has more digits
    // than its column is wide: the one must be cut and the other must not.
    b.AddRecord({Cell::Text(std::string(60, 'a') + "end"), Cell::Number(123456.25)});
    b.AddRecord({Cell::Text("short"), Cell::Number(1)});
    const ToolRun r = Dump({"--no-header", Write("long.sdb", b)});
    EXPECT_EQ(r.exitCode, 5) << r.err;  // N's width
    // The offset is that of the field's definition: the header takes 2104 bytes and each
    // definition 28, so the second begins at 2104 + 28 = 2132.
    EXPECT_EQ(r.err, "sdbdump: warning: " + Path("long.sdb") +
                         ": 1 field whose width cannot hold its values: offset 2132: field 2 'N': the width 2 is "
                         "narrower than the field's 8-byte value\n");
    // Display width 73, bounded to 40 columns: 39 characters and the mark.
    // The number column is 2 wide, as its display width says; a longer
    // number runs over it rather than lose digits.
    EXPECT_EQ(r.out, std::string(39, 'a') + "~  123456.25\n" + "short" + std::string(35, ' ') + "   1\n");
}

TEST_F(SdbdumpTest, JsonKeysAreUniqueAndFieldsWithoutValuesAreLeftOut) {
    // Two fields share a name, two have none and one is called _position, which --positions uses
    // for its own column. As JSON keys they must all differ.
    DatabaseBuilder b;
    b.AddField("A", sdb::writer::kTextType, 4)
        .AddField("", 9, 0)
        .AddField("A", sdb::writer::kNumberType, 8)
        .AddField("", sdb::writer::kTextType, 3)
        .AddField("_position", sdb::writer::kTextType, 3);
    // A record needs a cell for each field, also for the second one, whose code 9 gives it no
    // value in the output. NaN is here because JSON has no number for it.
    b.AddRecord({Cell::Text("x"), Cell::Missing(), Cell::Number(std::numeric_limits<double>::quiet_NaN()),
                 Cell::Text("\x01\x7F"), Cell::Text("p")});
    const ToolRun r = Dump({"--format", "jsonl", "--positions", Write("keys.sdb", b)});
    EXPECT_EQ(r.exitCode, 5) << r.err;  // the second field's code 9
    EXPECT_NE(r.err.find(": field 2 'field_2': the type code 9 is not one of 1 to 6"), std::string::npos) << r.err;
    // A name used before gets _2, and an unnamed field is called by its number in the file. The
    // field left out still counts, so the fourth field is field_4 and not field_3. NaN becomes the
    // text "nan", and both control characters are escaped.
    EXPECT_EQ(r.out, "{\"_position\":" + std::to_string(b.RecordPositions()[0]) +
                         ",\"A\":\"x\",\"A_2\":\"nan\",\"field_4\":\"\\u0001\\u007f\",\"_position_2\":\"p\"}\n");
}

TEST_F(SdbdumpTest, EveryFormatNamesTheColumnsAlike) {
    // Name and NAME differ only in case, as do _Position and the column that --positions adds.
    // Each pair counts as a clash, so the later one gets _2 and keeps its own spelling.
    DatabaseBuilder b;
    b.AddField("Name", sdb::writer::kTextType, 4)
        .AddField("NAME", sdb::writer::kTextType, 4)
        .AddField("", sdb::writer::kNumberType, 8)
        .AddField("_Position", sdb::writer::kTextType, 4);
    b.AddRecord({Cell::Text("a"), Cell::Text("b"), Cell::Number(1), Cell::Text("c")});
    const std::string file = Write("alike.sdb", b);
    const std::string position = std::to_string(b.RecordPositions()[0]);
    const ToolRun csv = Dump({"--format", "csv", "--positions", file});
    EXPECT_EQ(csv.out, "_position,Name,NAME_2,field_3,_Position_2\n" + position + ",a,b,1,c\n");
    const ToolRun json = Dump({"--format", "jsonl", "--positions", file});
    EXPECT_EQ(json.out,
              "{\"_position\":" + position + ",\"Name\":\"a\",\"NAME_2\":\"b\",\"field_3\":1,\"_Position_2\":\"c\"}\n");
    const ToolRun table = Dump({"--positions", file});
    // Only the heading is compared, up to the first line end. The number column is 8 wide and its
    // heading stands to the right, hence three spaces before field_3.
    EXPECT_EQ(table.out.substr(0, table.out.find('\n')), " _position  Name  NAME_2   field_3  _Position_2");
}

// ---------------------------------------------------------------------------
// Code pages: the same byte means another character in each.
// ---------------------------------------------------------------------------

TEST_F(SdbdumpTest, Encodings) {
    const struct {
        const char* encoding;
        uint8_t byte;
        std::string csv;   // the value, as csv writes it
        std::string json;  // the value, as jsonl writes it
    } cases[] = {
        {"437", 0x82, "\xC3\xA9", "\"\xC3\xA9\""},           // é
        {"cp437", 0x9B, "\xC2\xA2", "\"\xC2\xA2\""},         // ¢
        {"850", 0x9B, "\xC3\xB8", "\"\xC3\xB8\""},           // ø
        {"cp850", 0x82, "\xC3\xA9", "\"\xC3\xA9\""},         // é
        {"1252", 0x80, "\xE2\x82\xAC", "\"\xE2\x82\xAC\""},  // €
        {"cp1252", 0xE9, "\xC3\xA9", "\"\xC3\xA9\""},        // é
        {"latin1", 0xE9, "\xC3\xA9", "\"\xC3\xA9\""},        // é
        {"latin1", 0x80, "\xC2\x80", "\"\xC2\x80\""},        // U+0080
        {"raw", 0xE9, "\xE9", "\"\\u00e9\""},                // the byte as it is
    };
    for (const auto& c : cases) {
        DatabaseBuilder b;
        // The byte is put into the field's name as well as into a value, so the test covers the
        // decoding of headings and keys along with that of the data.
        const std::string name = std::string("N") + static_cast<char>(c.byte);
        b.AddField(name, sdb::writer::kTextType, 10);
        b.AddRecord({Cell::Text(std::string("<") + static_cast<char>(c.byte) + ">")});
        const std::string file = Write("encoding.sdb", b);
        const ToolRun csv = Dump({"--format", "csv", "--encoding", c.encoding, file});
        EXPECT_EQ(csv.exitCode, 0) << c.encoding << csv.err;
        EXPECT_EQ(csv.out, "N" + c.csv + "\n<" + c.csv + ">\n") << c.encoding;
        const ToolRun json = Dump({"--format", "jsonl", "--encoding", c.encoding, file});
        // The table holds the JSON value with its quotes. They are taken off here, because the
        // character stands inside longer strings, after N in the key and between < and > in the
        // value.
        const std::string quoted = c.json.substr(1, c.json.size() - 2);
        EXPECT_EQ(json.out, "{\"N" + quoted + "\":\"<" + quoted + ">\"}\n") << c.encoding;
    }
}

// A file large enough that its encoding is found beside the reading, whose
// formats wait for it: the same text as with the encoding named, the
// undefined bytes as U+FFFD; a --columns the names refuse still ends the run
// before any record is written.
TEST_F(SdbdumpTest, AnEncodingFoundBesideTheReadingDumpsAsTheEncodingNamed) {
    // Greek in code page 1253, whose 0xFF is undefined.
    const std::vector<std::string> names = {
        "\xC3\xE9\xFE\xF1\xE3\xEF\xF2 \xD0\xE1\xF0\xE1\xE4\xFC\xF0\xEF\xF5\xEB\xEF\xF2",
        "\xCC\xE1\xF1\xDF\xE1 \xCD\xE9\xEA\xEF\xEB\xDC\xEF\xF5\xFF",
        "\xC5\xEB\xDD\xED\xE7 \xCA\xF9\xED\xF3\xF4\xE1\xED\xF4\xDF\xED\xEF\xF5"};
    DatabaseBuilder b;
    // The first field's name is Greek too, so the heading depends on the encoding as much as the
    // records do, and cannot be written before the encoding is known.
    b.AddField("\xCF\xED\xEF\xEC\xE1", sdb::writer::kTextType, 40)
        .AddField("street", sdb::writer::kTextType, 40)
        .AddField("n", sdb::writer::kNumberType, 8);
    // The number of records is there for the size: the file must reach 1 MiB, which the ASSERT
    // below checks. With shorter texts or fewer records the test would stop there instead of
    // quietly covering the path for small files.
    for (int i = 0; i < 24000; ++i) {
        b.AddRecord({Cell::Text(names[i % names.size()]),
                     Cell::Text("\xEF\xE4\xFC\xF2 \xC5\xF1\xEC\xEF\xFD " + std::to_string(i)), Cell::Number(i)});
    }
    const std::string file = Write("found_beside.sdb", b);
    ASSERT_GE(std::filesystem::file_size(file), 1u << 20) << "the file is to be one whose encoding is found beside";
    for (const char* format : {"csv", "jsonl", "table"}) {
        const ToolRun found = Dump({"--format", format, file});
        const ToolRun named = Dump({"--format", format, "--encoding", "cp1253", file});
        EXPECT_EQ(found.exitCode, 0) << format << found.err;
        // The texts are compared inside EXPECT_TRUE, so a difference prints this message and not
        // two dumps of 24000 records each.
        EXPECT_TRUE(found.out == named.out) << format << ": the found encoding's text differs";
        // The second name ends in 0xFF, so the replacement character has to turn up in each
        // format. Without this check two runs that both lost the byte would still agree.
        EXPECT_NE(found.out.find("\xEF\xBF\xBD"), std::string::npos) << format << ": no U+FFFD for 0xFF";
    }
    const ToolRun refused = Dump({"--format", "csv", "--columns", "nowhere", file});
    EXPECT_EQ(refused.exitCode, 1);
    // Not even the heading line may have been written by the time the column is refused.
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("--columns"), std::string::npos) << refused.err;
}

// ---------------------------------------------------------------------------
// Failures: exit status and message.
// ---------------------------------------------------------------------------

TEST_F(SdbdumpTest, UsageAndOpenErrors) {
    const std::string people = Path("people.sdb");
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the tool tries to load it. It is a file that exists but is no library, next to a path
    // below where there is nothing at all.
    std::ofstream(Path("not_a_library.txt")) << "this is no library\n";
    // Exit 1 is for bad usage, 2 for an input that cannot be opened and 3 for a filter that cannot
    // be loaded. Some values lie just past a limit: 4294967296 is one more than 32 bits hold, and
    // 4194304 KB is one more than --buffer-kb takes.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;  // part of stderr
    } cases[] = {
        {{}, 1, "no FILE given"},
        {{people, people}, 1, "one FILE at a time"},
        {{"--bogus", people}, 1, "unknown option '--bogus'"},
        {{"--format", "xml", people}, 1, "unknown format 'xml'"},
        {{"--format"}, 1, "--format needs a value"},
        {{"--encoding", "ebcdic", people}, 1, "unknown encoding 'ebcdic'"},
        {{"--limit", "-1", people}, 1, "--limit needs a number"},
        {{"--limit", "4294967296", people}, 1, "--limit needs a number"},
        {{"--at", "0xZZ", people}, 1, "--at needs a position"},
        {{"--at", "2000", "--limit", "1", people}, 1, "does not go with it"},
        {{"--buffer-kb", "4194304", people}, 1, "--buffer-kb needs"},
        {{"--delimiter", "ab", people}, 1, "the delimiter must be one character"},
        {{"--delimiter", "\"", people}, 1, "the delimiter must be one character"},
        {{"--schema=yes", people}, 1, "unknown option '--schema=yes'"},
        {{Path("missing.sdb")}, 2, "missing.sdb"},
        {{scratch_->path().string()}, 2, "is a directory"},
        {{"--filter", Path("not_a_library.txt"), people}, 3, "cannot load"},
        {{"--filter", Path("no_such_filter"), people}, 3, "cannot load"},
    };
    for (const auto& c : cases) {
        const ToolRun r = Dump(c.args);
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << label << "\n" << r.err;
        // Only part of the message is compared, because the rest may hold the system's own words,
        // for instance for a missing file or a library that does not load.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << label << "\n" << r.err;
        EXPECT_EQ(r.out, "") << label;
    }
}

// Standard input, "-", is read whole and then as a file, in every mode; the
// copy leaves nothing in the temporary folder.
TEST_F(SdbdumpTest, StandardInputIsReadAsTheFileWouldBe) {
    const std::string at = std::to_string(people_->recordPositions[1]);
    const std::vector<std::vector<std::string>> modes = {
        {"--format", "csv"}, {"--format", "jsonl", "--columns", "AT,NAME"}, {"--schema"}, {"--trace"}, {"--check"},
        {"--at", at},
    };
    // The test uses a temporary folder of its own, so that anything found in it afterwards was
    // left by the runs below and not by another program. It has to exist before the setting names
    // it.
    const fs::path temporary = scratch_->path() / "temporary";
    fs::create_directory(temporary);
    const sdb::testing::TemporaryFolderSetting setting(temporary);
    for (const std::vector<std::string>& mode : modes) {
        const std::string label = ::testing::PrintToString(mode);
        std::vector<std::string> named = mode;
        named.push_back(Path("people.sdb"));
        std::vector<std::string> piped = mode;
        piped.push_back("-");
        const ToolRun byName = Dump(named);
        // The piped run gets the same file as its standard input, so the two runs can differ only
        // in the name they show.
        const ToolRun byInput = sdb::testing::RunTool(sdb::testing::ToolBeside("sdbdump"), piped, scratch_->path(),
                                                      {.stdinFile = fs::path(Path("people.sdb"))});
        EXPECT_EQ(byInput.exitCode, byName.exitCode) << label << byInput.err;
        // Both names are needed for stdout: the schema shows the full path, the heading of a trace
        // only people.sdb. The full path goes first, as it ends in the other.
        EXPECT_EQ(byInput.out, NamedAsStandardInput(byName.out, {Path("people.sdb"), "people.sdb"})) << label;
        // Two empty outputs would also be equal, so each mode must have written something.
        EXPECT_NE(byInput.out, "") << label;
        EXPECT_EQ(byInput.err, NamedAsStandardInput(byName.err, {Path("people.sdb")})) << label;
        // Checked after every mode and not once at the end, so that a failure names the mode that
        // left a file behind.
        EXPECT_TRUE(fs::is_empty(temporary)) << label;
    }
    // Empty input is refused like an empty file, with exit 7, and the message names it as "-".
    const ToolRun empty = Dump({"-"});
    EXPECT_EQ(empty.exitCode, 7) << empty.err;
    EXPECT_EQ(empty.err, "sdbdump: error: -: not a Smart DataBase file: it is empty\n");
}

// A file name reaches stderr as printable text, in one line per problem.
TEST_F(SdbdumpTest, MessagesShowFileNamesAsText) {
    // The system's reason differs (Windows takes no such name at all).
    const std::string missing = Path("no\nsuch\x01.sdb");
    const ToolRun r = Dump({missing});
    EXPECT_EQ(r.exitCode, 2);
    // The line end in the name is shown as \x0A and the byte 1 as \x01, so the name cannot split
    // the message over two lines, which the count below confirms.
    EXPECT_EQ(r.err.rfind("sdbdump: error: " + Path("no") + "\\x0Asuch\\x01.sdb: ", 0), 0u) << r.err;
    EXPECT_EQ(CountLines(r.err), 1u) << r.err;
#ifndef _WIN32
    // The file has to exist here, with a tab in its name, which Windows does not allow. Its 16
    // bytes are fewer than a header takes, so it is opened and then refused.
    const std::string odd = WriteBytes("odd\tname.sdb", std::vector<uint8_t>(16, 0));
    const ToolRun small = Dump({"--schema", odd});
    EXPECT_EQ(small.exitCode, 7);
    EXPECT_EQ(small.err, "sdbdump: error: " + Path("odd") +
                             "\\x09name.sdb: not a Smart DataBase file: it is 16 bytes long, shorter than a header "
                             "(2104 bytes)\n");
    EXPECT_EQ(small.out, "");
#endif
}

// What cannot be a database is refused before anything is shown, in every
// way of showing it.
TEST_F(SdbdumpTest, WhatIsNoDatabaseShowsNothing) {
    // The seed is fixed, and the standard fixes the sequence of mt19937, so the noise is the same
    // in every run. At 4096 bytes it is longer than the 2104 of a header, so it has to be refused
    // for what it holds and not for its size.
    std::mt19937 random(1);
    std::vector<uint8_t> noise(4096);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    std::string csv = "item:text:16,quantity:number\n";
    while (csv.size() < 3000) csv += "Schraube M4,250\n";
    // A copy of a good file, changed in one place, so that people_ stays whole for the other
    // tests.
    std::vector<uint8_t> impossible = people_->bytes;
    impossible[0x820] = 0xFF;  // 65535 field definitions
    const struct {
        std::string name;
        std::vector<uint8_t> bytes;
    } files[] = {
        {"noise.sdb", noise},           {"text.csv", std::vector<uint8_t>(csv.begin(), csv.end())}, {"empty.sdb", {}},
        {"impossible.sdb", impossible}, {"cut.sdb", sdb::writer::Cut(people_->bytes, 2000)},
    };
    for (const auto& f : files) {
        const std::string path = WriteBytes(f.name, f.bytes);
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, std::vector<std::string>{"--schema"},
              std::vector<std::string>{"--format", "jsonl"}, std::vector<std::string>{"--trace"}}) {
            std::vector<std::string> args = options;
            args.push_back(path);
            const ToolRun r = Dump(args);
            EXPECT_EQ(r.exitCode, 7) << f.name << " " << ::testing::PrintToString(options);
            // Only the start is compared, as the reason that follows differs from file to file.
            EXPECT_EQ(r.err.rfind("sdbdump: error: " + path + ": not a Smart DataBase file: ", 0), 0u) << r.err;
            EXPECT_EQ(CountLines(r.err), 1u) << r.err;
            // A trace shows its heading line only: the filter never saw the file.
            EXPECT_EQ(CountLines(r.out), options.empty() || options[0] != "--trace" ? 0u : 1u) << r.out;
        }
    }
}

TEST_F(SdbdumpTest, HelpAndVersion) {
    const ToolRun help = Dump({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Parts of the help are enough here; that every option and format is shown is checked against
    // the rows in rows_test.cpp.
    for (const char* part : {"usage: sdbdump", "--format", "--encoding", "--at POSITION", "--buffer-kb",
                             "exit status (the same for every tool):", "5  the input is truncated or damaged",
                             "7  the input is refused: not a Smart DataBase file"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    const ToolRun version = Dump({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Only the major version is fixed, so a new minor release does not break the test.
    EXPECT_EQ(version.out.rfind("sdbdump 1.", 0), 0u) << version.out;
}

TEST_F(SdbdumpTest, OutputThatCannotBeWritten) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{Path("people.sdb")}, std::vector<std::string>{"--trace", Path("people.sdb")},
          std::vector<std::string>{"--schema", Path("people.sdb")}}) {
        const ToolRun r = Dump(args, Stdout::kUnwritable);
        // Records, trace and schema must all notice the failed write. The same file gives exit 5
        // when its output can be written, so a failed write outranks damage in the input.
        EXPECT_EQ(r.exitCode, 4) << ::testing::PrintToString(args) << r.err;
        EXPECT_NE(r.err.find("sdbdump: cannot write to stdout"), std::string::npos) << r.err;
    }
}

// ---------------------------------------------------------------------------
// Truncated and damaged files: dumped as far as they go, with a warning.
// ---------------------------------------------------------------------------

TEST_F(SdbdumpTest, FilesCutAtEveryKindOfPlace) {
    const std::vector<uint8_t>& whole = people_->bytes;
    const std::vector<uint32_t>& at = people_->recordPositions;
    const size_t size = whole.size();
    // A block's header takes 4 bytes before the record's data, so the first block starts 4 bytes
    // before the first position. From here on a cut file counts as a damaged database; before it,
    // as none.
    const size_t firstBlock = at[0] - 4;
    // Where to cut, and what must come out.
    std::vector<size_t> cuts = {0,          0x800,          0x812, 0x822,    0x823, 0x838 + 28 * 3,
                                firstBlock, firstBlock + 2, at[0], at[0] + 1};
    // For each later record the file is cut where its block starts, where its data starts and
    // three bytes into its data. The first two leave the record out; the third leaves it begun but
    // not whole.
    for (size_t i = 1; i < at.size(); ++i) {
        cuts.push_back(at[i] - 4);
        cuts.push_back(at[i]);
        cuts.push_back(at[i] + 3);
    }
    cuts.push_back(size - 1);
    cuts.push_back(size);
    for (const size_t cut : cuts) {
        const std::string file = WriteBytes("cut.sdb", sdb::writer::Cut(whole, cut));
        const ToolRun r = Dump({"--format", "csv", "--no-header", "--positions", file});
        // A record is delivered when its data begins inside the file.
        std::vector<uint32_t> delivered;
        for (uint32_t p : at) {
            // The comparison is strict: a file cut at p holds the bytes before p only, so a record
            // whose data would start there is not delivered. A cut at at[0] gives none, one at
            // at[0] + 1 gives one.
            if (p < cut) delivered.push_back(p);
        }
        std::string label = "cut at " + std::to_string(cut) + " of " + std::to_string(size);
        if (cut == size) {
            EXPECT_EQ(r.exitCode, 5) << label << r.err;  // NOTE's code 7, no more
            EXPECT_EQ(r.err, sdb::testing::PeopleWarning(file)) << label;
        } else if (cut < firstBlock) {
            // Before the first block the file cannot be a database at all.
            EXPECT_EQ(r.exitCode, 7) << label << r.err;
            // The reason depends on how much is left: nothing, less than the 0x838 = 2104 bytes of
            // a header, or a whole header with the first block out of reach. A cut at 0x822, for
            // example, says 2082 bytes long.
            const std::string why =
                cut == 0      ? "it is empty"
                : cut < 0x838 ? "it is " + std::to_string(cut) + " bytes long, shorter than a header (2104 bytes)"
                              : "its first block at byte " + std::to_string(firstBlock) + " lies past its end (" +
                                    std::to_string(cut) + " bytes)";
            EXPECT_EQ(r.err, "sdbdump: error: " + file + ": not a Smart DataBase file: " + why + "\n") << label;
        } else {
            EXPECT_EQ(r.exitCode, 5) << label << r.err;
            // With fewer positions inside the file than announced, the message counts the records
            // read, and the word follows the number: 0 records, 1 record, 2 records. When all
            // three begin inside the file, as with a cut at at[2] + 3, it is the last record that
            // is told as incomplete.
            const std::string expected = delivered.size() < at.size()
                                             ? "the data ends before the 3 records the header announces; " +
                                                   std::to_string(delivered.size()) +
                                                   (delivered.size() == 1 ? " record read" : " records read")
                                             : "the data ends inside the last record (record 3)";
            EXPECT_NE(r.err.find("warning: " + file + ": " + expected), std::string::npos) << label << "\n" << r.err;
        }
        // Every record delivered comes out, at its position, first column.
        size_t from = 0;
        for (uint32_t p : delivered) {
            const size_t found = r.out.find(std::to_string(p) + ",", from);
            EXPECT_NE(found, std::string::npos) << label << " position " << p << "\n" << r.out;
            // The next search starts after this match, so the positions must come out in the order
            // of the file and not merely somewhere in the text.
            if (found != std::string::npos) from = found + 1;
        }
        // The run has --no-header, so without a record there is nothing to write. This covers the
        // refused files and also those cut between the first block and its data.
        if (delivered.empty()) {
            EXPECT_EQ(r.out, "") << label;
        }
    }
}

TEST_F(SdbdumpTest, BufferSizeReachesTheFilter) {
    // A buffer of 0 KB would have the filter ask for 0 bytes at every read
    // and find no data at all; it, and one past the limit, is bad usage and
    // never blames the file.
    for (const char* kb : {"0", "4194304", "-1", "1k"}) {
        const ToolRun bad = Dump({"--format", "csv", "--buffer-kb", kb, Path("people.sdb")});
        EXPECT_EQ(bad.exitCode, 1) << kb << bad.err;
        EXPECT_EQ(bad.out, "") << kb;
        EXPECT_EQ(bad.err,
                  "sdbdump: --buffer-kb needs a number of kilobytes from 1 to 4194303\n"
                  "Try 'sdbdump --help'.\n")
            << kb;
    }
    // The run with the default buffer is the measure: a smaller or larger one may change how the
    // file is read, but not a byte of what comes out.
    const ToolRun normal = Dump({"--format", "csv", Path("people.sdb")});
    for (const char* kb : {"1", "64"}) {
        const ToolRun r = Dump({"--format", "csv", "--buffer-kb", kb, Path("people.sdb")});
        EXPECT_EQ(r.exitCode, 5) << kb << r.err;
        EXPECT_EQ(r.out, normal.out) << kb;
    }
    const ToolRun trace = Dump({"--trace", "--buffer-kb", "1", Path("people.sdb")});
    // Equal output cannot show that the option had any effect, so the trace is asked for the value
    // that the filter was given.
    EXPECT_NE(trace.out.find("host option 111 (input buffer) = 1 KB\n"), std::string::npos) << trace.out;
}

// A buffer the process cannot have is out of memory (exit 6), not a filter
// that would not start.  The limit on the address space is the test's own,
// set for the run of the tool, which inherits it.
TEST_F(SdbdumpTest, ABufferBeyondTheMemoryIsOutOfMemory) {
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no address space limit to set here (Windows, or the sanitizer's shadow memory)";
#else
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    // Only the soft limit is changed in the copy. The hard limit stays as it was, which is what
    // lets the old value be set again afterwards without special rights.
    rlimit limited = old;
    limited.rlim_cur = rlim_t{2} << 30;  // 2 GiB: the tool runs, a buffer of 4 GiB cannot be had
    // A soft limit that is already lower than 2 GiB is kept, so the test does not loosen what it
    // runs under.
    if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur < limited.rlim_cur) limited.rlim_cur = old.rlim_cur;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    // 4194303 KB is the largest value --buffer-kb accepts, so the run gets past the usage check
    // and fails only when the memory, just under 4 GiB, is asked for.
    const ToolRun r = Dump({"--format", "csv", "--buffer-kb", "4194303", Path("people.sdb")});
    // The old limit is set again before the results are checked, since the test process itself is
    // under the lowered one and later tests run in it too.
    setrlimit(RLIMIT_AS, &old);
    EXPECT_EQ(r.exitCode, 6) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "sdbdump: error: out of memory: the filter could not allocate its input stream with a buffer of "
              "4194303 KB\n");
#endif
}

// Output past the file size limit is a write that fails, told as on a full
// disk (exit 4), not the end of the tool by SIGXFSZ.  The limit is the test's
// own, set for the run of the tool, which inherits it.
TEST_F(SdbdumpTest, OutputPastTheFileSizeLimitIsAWriteThatFails) {
#ifdef _WIN32
    GTEST_SKIP() << "no file size limit on Windows";
#else
    DatabaseBuilder b;
    b.AddField("T", sdb::writer::kTextType, 100);
    for (int i = 0; i < 2000; ++i) b.AddRecord({Cell::Text(std::string(90, 'x'))});
    // The database is written before the limit is lowered: the limit holds for this process as
    // well, and 2000 texts of 90 bytes already make a file larger than it allows.
    const std::string file = Write("large.sdb", b);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // Each record gives a line of 91 bytes, so the 2000 of them make 182000, well over the 65536
    // allowed here: the write fails partway through the dump and not at its start.
    limited.rlim_cur = 64 << 10;  // the csv takes about 180 KiB
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const ToolRun r = Dump({"--format", "csv", file});
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    // The message is compared whole: it is the one a stdout that cannot be written gives
    // elsewhere, without a word about the file size limit.
    EXPECT_EQ(r.err, "sdbdump: cannot write to stdout\n");
#endif
}

TEST_F(SdbdumpTest, TraceNamesTheEncodingAndEndsWithTheRelease) {
    const ToolRun r = Dump({"--trace", "--encoding", "cp850", "--limit", "1", Path("people.sdb")});
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_EQ(r.out.rfind("# sdbdump trace of people.sdb, text encoding cp850\n", 0), 0u) << r.out;
    // These lines must follow one another directly: the break that ends the first record, the
    // return of the read and the closing line. With --limit 1 the run is told as stopped after 1
    // of 3 records, not as truncated.
    EXPECT_NE(r.out.find("  5 OutBreak(5, " + std::to_string(people_->recordPositions[0]) +
                         ") -> 1\n"
                         "return VwStreamRead: 0\n"
                         "# end: stopped; 1 record read of 3 announced\n"),
              std::string::npos)
        << r.out;
    // The trace has to close with the release of the filter even though the limit ended the
    // reading early.
    const std::string tail = "call VwFreeProc\nreturn VwFreeProc\n";
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST_F(SdbdumpTest, AnEmptyDatabaseIsComplete) {
    const std::string file = Write("empty.sdb", sdb::testing::Empty());
    const ToolRun r = Dump({"--format", "csv", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The heading is written though no record follows, and an empty database is no damage: the
    // exit is 0 and nothing is told on stderr.
    EXPECT_EQ(r.out, "FIRST,LAST\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
