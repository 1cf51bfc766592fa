// sdbdump's choices of what a dump shows, run as a program in a folder of
// the test's own: --columns, --date-format and --time-format, and the typed
// header that sdbmake reads back.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "calendar_text.h"
#include "fixtures.h"
#include "format_names.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

using sdb::testing::RunTool;
using sdb::testing::ScratchFolder;
using sdb::testing::ToolBeside;
using sdb::testing::ToolRun;
using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;

// Runs the built sdbdump as a separate process on small files made with the writer, and checks its
// exit code, stdout and stderr against texts written out in each test. One scratch folder and one
// people.sdb are made before the first test and shared by the whole suite, so a test that needs
// other columns writes its own file under another name in that folder. Path turns a name into a
// path there, Dump runs the tool on a list of arguments, and Position gives the expected text for
// a record's position. The round-trip test also feeds sdbdump's CSV to sdbmake and compares dumps
// of both files.
class SdbdumpChoicesTest : public ::testing::Test {
  protected:
    // googletest calls this once, before the first test of the suite. The folder has to come
    // first, because Path dereferences scratch_ to say where people.sdb goes.
    static void SetUpTestSuite() {
        scratch_ = new ScratchFolder("sdbdump_choices_test");
        people_ = new sdb::writer::BuiltFile(sdb::testing::WriteFixture(sdb::testing::People(), Path("people.sdb")));
    }
    // Runs once after the last test and releases both objects in the reverse order of their
    // making. Path, Dump and Position must not be called after this.
    static void TearDownTestSuite() {
        delete people_;
        delete scratch_;
    }
    static std::string Path(const std::string& name) { return (*scratch_ / name).string(); }
    // The arguments are the options followed by the file to dump; the program's own name is not
    // among them. Each element is one argument, so an empty value or one with spaces, commas or
    // quotes needs no shell quoting.
    static ToolRun Dump(const std::vector<std::string>& args) {
        return RunTool(ToolBeside("sdbdump"), args, scratch_->path());
    }
    // Records count from 0. The expected position comes from what the writer reported when it
    // built people.sdb, so a change to the fixture's layout does not leave stale numbers in the
    // tests. The index must be that of a record the fixture has.
    static std::string Position(size_t record) { return std::to_string(people_->recordPositions[record]); }

    // Static because the suite's set-up and tear-down are static and googletest makes a new
    // fixture object for each test. Pointers put off the making of the folder and the file until
    // the suite starts.
    static ScratchFolder* scratch_;
    static sdb::writer::BuiltFile* people_;
};

ScratchFolder* SdbdumpChoicesTest::scratch_ = nullptr;
sdb::writer::BuiltFile* SdbdumpChoicesTest::people_ = nullptr;

// Columns come out in the order the option names them, not in the file's order, and a name matches
// in either case but is printed as the file spells it: "at,born" gives the header "AT,BORN".
TEST_F(SdbdumpChoicesTest, ColumnsChooseAndOrderInEveryFormat) {
    const std::string people = Path("people.sdb");
    // The two --positions cases differ in where the position goes. With "NAME" alone it is put in
    // front, giving "_position,NAME"; with "NAME,_position" it stays where it was named and is not
    // added a second time. Naming _position is also enough without --positions. A missing value is
    // an empty cell in CSV and null in JSON lines. The table case pads to the field widths, 8 for
    // QTY and 12 for NAME.
    const struct {
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        {{"--format", "csv", "--columns", "QTY,NAME"},
         "QTY,NAME\n-2,Caf\xC3\xA9\n1e+21,\"a,\"\"b\"\" c\"\n,\"two\nlines\"\n"},
        {{"--format", "csv", "--columns=at,born", "--limit", "1"}, "AT,BORN\n12:30:15,1970-01-01\n"},
        {{"--format", "csv", "--columns", "NAME", "--positions", "--limit", "1"},
         "_position,NAME\n" + Position(0) + ",Caf\xC3\xA9\n"},
        {{"--format", "csv", "--columns", "NAME,_position", "--positions", "--limit", "1"},
         "NAME,_position\nCaf\xC3\xA9," + Position(0) + "\n"},
        {{"--format", "csv", "--columns", "_POSITION", "--limit", "2"},
         "_position\n" + Position(0) + "\n" + Position(1) + "\n"},
        {{"--format", "jsonl", "--columns", "PRICE,_position", "--limit", "2"},
         "{\"PRICE\":1.5,\"_position\":" + Position(0) + "}\n{\"PRICE\":null,\"_position\":" + Position(1) + "}\n"},
        {{"--columns", "QTY,NAME", "--limit", "1"},
         "     QTY  NAME\n"
         "--------  ------------\n"
         "      -2  Caf\xC3\xA9\n"},
        {{"--format", "csv", "--columns", "NAME", "--at", Position(1)}, "NAME\n\"a,\"\"b\"\" c\"\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back(people);
        const ToolRun r = Dump(args);
        const std::string label = ::testing::PrintToString(c.options);
        EXPECT_EQ(r.exitCode, 5) << label << r.err;  // NOTE's code 7
        // stderr is compared whole: the warning about the file must still appear when columns are
        // chosen, and the choice must add no message of its own.
        EXPECT_EQ(r.err, sdb::testing::PeopleWarning(people)) << label;
        EXPECT_EQ(r.out, c.expected) << label;
    }
}

// A bad column list ends with exit code 1, not the 5 that a dump of this file gives. Two kinds of
// message are told apart: those that depend on the file's columns start with "sdbdump: error:",
// while a list that is malformed in itself, such as "NAME,,QTY", gets the usage form with the
// --help hint.
TEST_F(SdbdumpChoicesTest, ColumnsThatAreNotThere) {
    const std::string people = Path("people.sdb");
    const std::string names = "the columns are 'NAME', 'PRICE', 'QTY', 'BORN', 'AT' (and '_position')";
    // NOTE is refused although the file has a field of that name, since a field sdbdump cannot
    // show is not among the columns to choose from. "NAME,name" counts as a repeat because names
    // are matched without regard to case.
    const struct {
        std::string columns;
        std::string message;  // stderr, whole
    } cases[] = {
        {"NAME,NOTE", "sdbdump: error: --columns: no column is named 'NOTE'; " + names + "\n"},
        {"nothing", "sdbdump: error: --columns: no column is named 'nothing'; " + names + "\n"},
        {"NAME,name", "sdbdump: error: --columns: the column 'NAME' is named twice\n"},
        {"NAME,,QTY", "sdbdump: --columns 'NAME,,QTY' names an empty column\nTry 'sdbdump --help'.\n"},
    };
    for (const auto& c : cases) {
        // The check is repeated for each record format because an empty stdout is part of the
        // rule: no format may have written a header or an opening line before the names are found
        // to be wrong.
        for (const std::string& format : sdb::testing::RecordFormatNames()) {
            const ToolRun r = Dump({"--format", format, "--columns", c.columns, people});
            EXPECT_EQ(r.exitCode, 1) << c.columns << " " << format;
            EXPECT_EQ(r.out, "") << c.columns << " " << format;
            EXPECT_EQ(r.err, c.message) << c.columns << " " << format;
        }
    }
    const ToolRun schema = Dump({"--schema", "--columns", "NAME", people});
    EXPECT_EQ(schema.exitCode, 1);
    EXPECT_NE(schema.err.find("--columns does not go with --schema"), std::string::npos) << schema.err;
}

// A name that holds a comma or a quote is chosen as a CSV row writes it; the
// message that lists the names quotes each.
TEST_F(SdbdumpChoicesTest, ColumnNamesWithCommasAndQuotes) {
    DatabaseBuilder b;
    b.AddField("last, first", sdb::writer::kTextType, 12)
        .AddField("say \"hi\"", sdb::writer::kTextType, 4)
        .AddField("plain", sdb::writer::kNumberType, 8);
    b.AddRecord({Cell::Text("Doe, J"), Cell::Text("yo"), Cell::Number(7)});
    const std::string file = Path("commas.sdb");
    sdb::testing::WriteFixture(b, file);
    // A quote has meaning only at the start of a name. So "last, first" in quotes is one name,
    // while the same text without them splits at the comma and fails on 'last'. In say "hi" the
    // quotes stand inside the name and are taken as they are, and the fully quoted form with
    // doubled quotes picks the same column. A trailing comma or a pair of quotes with nothing
    // between them names an empty column.
    const struct {
        std::string columns;
        int exitCode;
        std::string out;  // stdout, or stderr when the exit is not 0
    } cases[] = {
        {"\"last, first\",plain", 0, "\"last, first\",plain\n\"Doe, J\",7\n"},
        {"plain,\"LAST, FIRST\"", 0, "plain,\"last, first\"\n7,\"Doe, J\"\n"},
        {"\"say \"\"hi\"\"\"", 0, "\"say \"\"hi\"\"\"\nyo\n"},
        {"say \"hi\",plain", 0, "\"say \"\"hi\"\"\",plain\nyo,7\n"},
        {"last, first", 1,
         "sdbdump: error: --columns: no column is named 'last'; the columns are 'last, first', 'say \"hi\"', "
         "'plain' (and '_position')\n"},
        {"\"last, first", 1,
         "sdbdump: --columns '\"last, first' opens a quote that is not closed: '\"last, first'\n"
         "Try 'sdbdump --help'.\n"},
        {"\"last\"x,plain", 1,
         "sdbdump: --columns '\"last\"x,plain' has 'x' after the quoted name 'last', not a comma\n"
         "Try 'sdbdump --help'.\n"},
        {"plain,\"\"", 1, "sdbdump: --columns 'plain,\"\"' names an empty column\nTry 'sdbdump --help'.\n"},
        {"plain,", 1, "sdbdump: --columns 'plain,' names an empty column\nTry 'sdbdump --help'.\n"},
    };
    for (const auto& c : cases) {
        const ToolRun r = Dump({"--format", "csv", "--columns", c.columns, file});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.columns << r.err;
        // The one expected text is held against stdout when the case should succeed and against
        // stderr when it should fail.
        EXPECT_EQ(c.exitCode == 0 ? r.out : r.err, c.out) << c.columns;
    }
}

// The conversions --help and README list are the ones a format may hold, and
// each writes something of the day or time.
TEST_F(SdbdumpChoicesTest, TheListedConversionsAreTheOnesTaken) {
    using sdb::tools::dump::CalendarKind;
    const std::string readme = sdb::testing::WithoutCarriageReturns(sdb::testing::ReadFile(SDB_README));
    const ToolRun help = Dump({"--help"});
    for (const CalendarKind kind : {CalendarKind::kDate, CalendarKind::kTime}) {
        const std::string list = sdb::tools::dump::CalendarConversionList(kind);
        const std::string option = kind == CalendarKind::kDate ? "--date-format" : "--time-format";
        // The backticks make the README match the whole list and nothing longer; a changed order
        // or spacing also counts as not listed.
        EXPECT_NE(readme.find("`" + list + "`"), std::string::npos) << option << ": README does not list " << list;
        EXPECT_NE(help.out.find(list), std::string::npos) << option << ": --help does not list " << list;
        const std::string sample = kind == CalendarKind::kDate ? "2000-09-27" : "23:59:58";
        // Tries a percent sign with every printable ASCII character except the space, so a
        // conversion that is accepted but not listed is caught as well as one that is listed but
        // refused.
        for (char c = '!'; c <= '~'; ++c) {
            const std::string format = std::string("%") + c;
            const bool listed = list.find(format) != std::string::npos;
            std::string why;
            EXPECT_EQ(sdb::tools::dump::CheckCalendarFormat(format, kind, &why), listed) << option << " " << format;
            if (listed) {
                const std::string text = sdb::tools::dump::FormatCalendar(sample, format, kind);
                // Text equal to the format would mean the conversion was copied through unread.
                // "%%" passes as well, since it writes a single "%".
                EXPECT_NE(text, format) << option << " " << format << " writes nothing of its own";
                EXPECT_NE(text, "") << option << " " << format;
            }
        }
    }
}

// README and both tools' --help list the encodings by the names of their
// one table (SdbEncodingChoices), the help's lines wrapped.
TEST_F(SdbdumpChoicesTest, TheListedEncodingsAreTheTable) {
    const std::string choices = SdbEncodingChoices();
    const std::string readme = sdb::testing::WithoutCarriageReturns(sdb::testing::ReadFile(SDB_README));
    EXPECT_NE(readme.find("`" + choices + "`"), std::string::npos) << "README does not list " << choices;
    for (const char* tool : {"sdbdump", "sdbmake"}) {
        const ToolRun help = RunTool(ToolBeside(tool), {"--help"}, scratch_->path());
        ASSERT_EQ(help.exitCode, 0) << tool;
        std::string joined;  // each line break and the indent after it as one space
        // Undoes the help's wrapping so that a list broken over two lines can be found as one
        // string: "a,", a line break, four spaces and "b" become "a, b". Spaces inside a line are
        // kept as they are.
        for (size_t i = 0; i < help.out.size(); ++i) {
            if (help.out[i] != '\n') {
                joined += help.out[i];
                continue;
            }
            joined += ' ';
            while (i + 1 < help.out.size() && help.out[i + 1] == ' ') ++i;
        }
        EXPECT_NE(joined.find(choices), std::string::npos) << tool << " --help does not list " << choices;
    }
}

// The dates are picked for their edges: a leap day, the first day of year 1 with its leading
// zeros, and the last day of a year. The times cover the hour after midnight and noon, where a
// 12-hour clock writes 12.
TEST_F(SdbdumpChoicesTest, DatesAndTimesInAFormatOfTheirOwn) {
    DatabaseBuilder b;
    b.AddField("D", sdb::writer::kDateType, 10).AddField("T", sdb::writer::kTimeType, 8);
    b.AddRecord({Cell::Date(2024, 2, 29), Cell::Time(0, 5, 9)});
    b.AddRecord({Cell::Date(1, 1, 1), Cell::Time(12, 0, 0)});
    b.AddRecord({Cell::Date(1999, 12, 31), Cell::Time(23, 59, 59)});
    b.AddRecord({Cell::Number(1e300), Cell::Missing()});  // no calendar shows this day
    const std::string file = Path("days.sdb");
    sdb::testing::WriteFixture(b, file);
    const std::string hex = sdb::testing::Hex(1e300);
    // In the long format, 29 February is day 060 (31 + 29), %e pads the 1st with a space, and year
    // 1 has century 00. 00:05:09 becomes 12:05:09 AM and 12:00:00 becomes PM. A date whose format
    // puts a comma in it is quoted in CSV. The value no calendar shows stays in hex whatever the
    // format, and the missing time stays an empty cell. The table's first column is 23 wide
    // although the longer date shown has 21 characters, so the width comes from the format and not
    // from the rows.
    const struct {
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        {{"--format", "csv"}, "D,T\n2024-02-29,00:05:09\n0001-01-01,12:00:00\n1999-12-31,23:59:59\n" + hex + ",\n"},
        {{"--format", "csv", "--date-format", "%d.%m.%Y", "--time-format", "%H:%M"},
         "D,T\n29.02.2024,00:05\n01.01.0001,12:00\n31.12.1999,23:59\n" + hex + ",\n"},
        {{"--format", "csv", "--date-format", "%a %e %b %y, day %j, %u/%w, %C", "--time-format", "%I:%M:%S %p"},
         "D,T\n\"Thu 29 Feb 24, day 060, 4/4, 20\",12:05:09 AM\n\"Mon  1 Jan 01, day 001, 1/1, 00\",12:00:00 PM\n"
         "\"Fri 31 Dec 99, day 365, 5/5, 19\",11:59:59 PM\n" +
             hex + ",\n"},
        {{"--format", "csv", "--date-format", "%A %B %D %F %%", "--time-format", "%T %R %%"},
         "D,T\nThursday February 02/29/24 2024-02-29 %,00:05:09 00:05 %\n"
         "Monday January 01/01/01 0001-01-01 %,12:00:00 12:00 %\n"
         "Friday December 12/31/99 1999-12-31 %,23:59:59 23:59 %\n" +
             hex + ",\n"},
        // A table column is as wide as the longest date of the format:
        // "Wednesday, September 27".
        {{"--date-format", "%A, %B %e", "--limit", "2"},
         "D                        T\n"
         "-----------------------  --------\n"
         "Thursday, February 29    00:05:09\n"
         "Monday, January  1       12:00:00\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back(file);
        const ToolRun r = Dump(args);
        const std::string label = ::testing::PrintToString(c.options);
        EXPECT_EQ(r.exitCode, 0) << label << r.err;
        EXPECT_EQ(r.out, c.expected) << label;
    }
}

// Formats are refused as usage errors, with the reason given exactly. A conversion that belongs to
// the other kind (%H in a date) gets a different reason from one that is unknown (%Q). In the last
// two cases the format itself is good, and it is the combination with the other options that is
// refused.
TEST_F(SdbdumpChoicesTest, FormatsThatAreRefused) {
    const std::string people = Path("people.sdb");
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--date-format", "%H"}, "--date-format '%H': %H is not for a date"},
        {{"--time-format", "%Y"}, "--time-format '%Y': %Y is not for a time"},
        {{"--date-format", "%Q"}, "--date-format '%Q': %Q is not a conversion sdbdump knows"},
        {{"--date-format", "day %"}, "--date-format 'day %': it ends in a lone '%' (write %% for a percent sign)"},
        {{"--date-format", ""}, "--date-format '': it is empty"},
        {{"--format", "jsonl", "--date-format", "%Y"}, "--date-format goes with --format table, csv or xlsx only"},
        {{"--format", "csv", "--raw", "--time-format", "%H"}, "--time-format does not go with --raw"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back(people);
        const ToolRun r = Dump(args);
        const std::string label = ::testing::PrintToString(c.options);
        EXPECT_EQ(r.exitCode, 1) << label;
        EXPECT_EQ(r.err, "sdbdump: " + c.message + "\nTry 'sdbdump --help'.\n") << label;
    }
}

// A file, and how sdbmake is to make it again.
struct RoundTrip {
    // Labels the case in failure messages.
    std::string name;
    DatabaseBuilder builder;
    std::vector<std::string> options;  // of both tools: the layout, the encoding
};

// Builds the files for the round trip in memory; the test writes each one to disk when its turn
// comes. Each case pairs a file with the sdbmake options needed to make it again.
std::vector<RoundTrip> RoundTrips() {
    DatabaseBuilder all;
    all.AddField("TEXT", sdb::writer::kTextType, 12)
        .AddField("LONG", sdb::writer::kLongTextType, 90)
        .AddField("NUMBER", sdb::writer::kNumberType, 8)
        .AddField("NUMBER4", sdb::writer::kNumber4Type, 12)
        .AddField("DAY", sdb::writer::kDateType, 10)
        .AddField("TIME", sdb::writer::kTimeType, 8);
    // The first text holds a comma, quotes and a line break, so it survives only if CSV quoting
    // works in both tools. The long text fills its 90 characters, and -0.0 has to keep its sign.
    all.AddRecord({Cell::Text("a,\"b\"\nc"), Cell::Text(std::string(90, 'L')), Cell::Number(-0.0), Cell::Number(1e-300),
                   Cell::Date(1, 1, 1), Cell::Time(23, 59, 59)});
    // An empty text stands in the same record as missing values, and midnight, a time that is all
    // zeros, has to come back as a time and not as a missing one.
    all.AddRecord({Cell::Text(""), Cell::Missing(), Cell::Missing(), Cell::Number(123456.789), Cell::Missing(),
                   Cell::Time(0, 0, 0)});
    // The 't' ends the first hex escape, so the text is three characters with a byte above ASCII
    // on each side. The second no-value flag checks that a value marked missing in the other way
    // also dumps alike after the rebuild.
    all.AddRecord({Cell::Text("\x82t\x82"), Cell::Text("x"), Cell::Number(1e21),
                   Cell::Missing(sdb::writer::kSecondNoValueFlag), Cell::Date(9999, 12, 31), Cell::Missing()});
    // Copied after the records are added, so both layout cases hold the same values; setting the
    // layout byte on the copy leaves the packed one as it was.
    DatabaseBuilder fixed = all;
    fixed.SetLayoutByte(sdb::writer::kFixedLayout);
    DatabaseBuilder names;
    // Two names that differ only in case and one that is empty: sdbdump has to give columns
    // distinct names, and those names, once stored by sdbmake, must dump the same again.
    names.AddField("a", sdb::writer::kTextType, 3).AddField("A", sdb::writer::kTextType, 3).AddField("", 3, 8);
    names.AddRecord({Cell::Text("x"), Cell::Text("y"), Cell::Number(2)});
    // Values no decimal number, date or time shows: sdbdump's nan, inf and
    // hex come back as they were.
    DatabaseBuilder unshown;
    unshown.AddField("N", sdb::writer::kNumberType, 8)
        .AddField("D", sdb::writer::kDateType, 8)
        .AddField("T", sdb::writer::kTimeType, 8);
    const double inf = std::numeric_limits<double>::infinity();
    unshown.AddRecord({Cell::Number(std::numeric_limits<double>::quiet_NaN()), Cell::Number(1e9), Cell::Number(1.5)});
    unshown.AddRecord({Cell::Number(inf), Cell::Number(-inf), Cell::Number(-0.25)});
    unshown.AddRecord(
        {Cell::Number(-inf), Cell::Number(std::numeric_limits<double>::quiet_NaN()), Cell::Number(0.999994213)});
    return {
        {"values no text but hex shows", unshown, {}},
        {"every type, packed", all, {"--layout", "packed"}},
        {"every type, fixed", fixed, {"--layout", "fixed"}},
        {"names made unique", names, {}},
        {"no record", sdb::testing::Empty(), {}},
        {"latin1, passed-over blocks", sdb::testing::Fixed(), {"--layout", "fixed", "--encoding", "latin1"}},
    };
}

// The path is original.sdb to typed CSV, to sdbmake's stdin, to made.sdb. The two files are then
// compared through their dumps in each record format, not byte by byte. Both paths are used again
// for each case.
TEST_F(SdbdumpChoicesTest, ATypedHeaderComesBackThroughSdbmake) {
    for (const RoundTrip& c : RoundTrips()) {
        const std::string original = Path("original.sdb");
        const std::string made = Path("made.sdb");
        sdb::testing::WriteFixture(c.builder, original);
        std::vector<std::string> encoding;
        // Picks out the encoding, which both tools must be given alike; --layout goes to sdbmake
        // alone. Testing i + 1 keeps the value in range and makes an empty option list skip the
        // loop, where size() - 1 would wrap around.
        for (size_t i = 0; i + 1 < c.options.size(); ++i) {
            if (c.options[i] == "--encoding") encoding = {"--encoding", c.options[i + 1]};
        }
        std::vector<std::string> dump = {"--format", "csv", "--typed-header"};
        dump.insert(dump.end(), encoding.begin(), encoding.end());
        dump.push_back(original);
        const ToolRun csv = Dump(dump);
        // A fatal check, here and after sdbmake, because the later steps would otherwise work on a
        // broken CSV or on the made.sdb of the case before.
        ASSERT_EQ(csv.exitCode, 0) << c.name << csv.err;
        const sdb::testing::ToolInput in{.stdinFile = *scratch_ / "typed.csv"};
        // The CSV has to be on disk before sdbmake starts, as the tool reads it as its standard
        // input.
        sdb::testing::WriteFile(*in.stdinFile, csv.out);
        std::vector<std::string> make = c.options;
        make.push_back("--force");  // over the file of the case before
        make.push_back(made);
        const ToolRun rebuilt = RunTool(ToolBeside("sdbmake"), make, scratch_->path(), in);
        ASSERT_EQ(rebuilt.exitCode, 0) << c.name << "\n" << csv.out << rebuilt.err;
        // The records dump alike; their positions are the new file's.
        for (const std::string& format : sdb::testing::RecordFormatNames()) {
            std::vector<std::string> args = {"--format", format};
            args.insert(args.end(), encoding.begin(), encoding.end());
            // A table named after the file would differ by the file's name.
            if (sdb::tools::dump::NamesOption(sdb::tools::dump::FindFormat(format)->takes, "--table")) {
                args.insert(args.end(), {"--table", "t"});
            }
            // The file goes last so that args.back() can be swapped for the second run, which
            // leaves the file as the one difference between the two commands.
            args.push_back(original);
            const ToolRun before = Dump(args);
            args.back() = made;
            const ToolRun after = Dump(args);
            EXPECT_EQ(before.exitCode, 0) << c.name << " " << format;
            EXPECT_EQ(after.out, before.out) << c.name << " " << format;
        }
    }
}

// Each header cell reads name:type:width, so QTY:4:8 is type code 4 with width 8. The cells follow
// the order of --columns, as the plain header does.
TEST_F(SdbdumpChoicesTest, ATypedHeaderNamesTypesAndWidths) {
    const ToolRun r =
        Dump({"--format", "csv", "--typed-header", "--columns", "QTY,NAME", "--limit", "1", Path("people.sdb")});
    EXPECT_EQ(r.exitCode, 5) << r.err;  // NOTE's code 7
    EXPECT_EQ(r.out, "QTY:4:8,NAME:1:12\n-2,Caf\xC3\xA9\n");

    // A colon in a column's name would make its cell ambiguous: "a:b:1:3" has four parts where
    // three are expected. The dump is refused before anything reaches stdout.
    DatabaseBuilder colon;
    colon.AddField("a:b", sdb::writer::kTextType, 3).AddRecord({Cell::Text("x")});
    sdb::testing::WriteFixture(colon, Path("colon.sdb"));
    const ToolRun refused = Dump({"--format", "csv", "--typed-header", Path("colon.sdb")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "sdbdump: error: --typed-header cannot name the column 'a:b': the name of a name:type:width cell "
              "holds no colon\n");

    // Options that cannot be combined with a typed header, each tried alone. The first element is
    // the option's name, which the message must start with, and a second one is its value. The
    // vector type is spelled out because a range-for over a braced list needs elements of one
    // known type.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--no-header"}, std::vector<std::string>{"--null", "-"},
          std::vector<std::string>{"--delimiter", ";"}, std::vector<std::string>{"--raw"},
          std::vector<std::string>{"--positions"}, std::vector<std::string>{"--date-format", "%Y"}}) {
        std::vector<std::string> args = {"--format", "csv", "--typed-header"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(Path("people.sdb"));
        const ToolRun r2 = Dump(args);
        EXPECT_EQ(r2.exitCode, 1) << options[0];
        EXPECT_NE(r2.err.find(options[0] + " does not go with --typed-header"), std::string::npos) << r2.err;
    }
    // No --format is given, so the default, the table, is what gets refused.
    const ToolRun table = Dump({"--typed-header", Path("people.sdb")});
    EXPECT_EQ(table.exitCode, 1);
    EXPECT_NE(table.err.find("--typed-header goes with --format csv only"), std::string::npos) << table.err;
    // _position can be chosen in a plain CSV, but it is not a field of the file, so a typed header
    // is refused for it.
    const ToolRun position = Dump({"--format", "csv", "--typed-header", "--columns", "_position", Path("people.sdb")});
    EXPECT_EQ(position.exitCode, 1);
    EXPECT_NE(position.err.find("the positions column is none"), std::string::npos) << position.err;
}

}  // namespace
