// The bytes sdbdump writes for values that are hard to show (every class of
// number, far dates, times that round, texts that need quotes or escapes),
// in every record format and the options that change a cell, against the
// outputs checked in beside this file (*.out).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "fixtures.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;
using sdb::writer::Cell;

// One record per row; every column holds something hard in some row.
sdb::writer::DatabaseBuilder HardValues() {
    sdb::writer::DatabaseBuilder b;
    // The order of these calls fixes the column order, and the cells passed to AddRecord below
    // have to follow it.
    b.AddField("TEXT", sdb::writer::kLongTextType, 60)
        .AddField("NUMBER", sdb::writer::kNumberType, 12)
        .AddField("DAY", sdb::writer::kDateType, 10)
        .AddField("AT", sdb::writer::kTimeType, 8)
        .AddField("NUMBER4", sdb::writer::kNumber4Type, 8);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The smallest positive double, to show how values next to zero are printed.
    const double denormal = std::numeric_limits<double>::denorm_min();
    struct Row {
        Cell text, number, day, at, number4;
    };
    // DAY and AT also take Cell::Number, which gives them values no calendar date or clock time
    // has, such as NaN or 1e300. Some numbers test rounding: 9007199254740993 is 2^53 + 1, which a
    // double can't hold, so the stored value is 9007199254740992, and 0.30000000000000004 needs
    // all 17 digits to read back the same. Adding, changing or moving a row alters the checked-in
    // outputs, and the case with --limit 3 depends on which rows come first.
    const std::vector<Row> rows = {
        {Cell::Text(""), Cell::Number(-0.0), Cell::Date(1, 1, 1), Cell::Time(0, 0, 0), Cell::Number(0.0)},
        {Cell::Text("plain"), Cell::Number(1e300), Cell::Date(9999, 12, 31), Cell::Time(23, 59, 59),
         Cell::Number(-1e300)},
        {Cell::Text("a,b"), Cell::Number(1e-300), Cell::Number(-693594.0), Cell::Number(0.999999),
         Cell::Number(denormal)},
        {Cell::Text("say \"hi\""), Cell::Number(nan), Cell::Number(-693595.0), Cell::Number(-0.25),
         Cell::Number(-denormal)},
        {Cell::Text("two\nlines\r"), Cell::Number(inf), Cell::Number(2958465.0), Cell::Number(nan), Cell::Number(-inf)},
        {Cell::Text("tab\there\\"), Cell::Number(0.1), Cell::Number(2958466.0), Cell::Number(inf),
         Cell::Number(0.30000000000000004)},
        {Cell::Text("\x01\x7f ctl"), Cell::Number(9007199254740993.0), Cell::Number(1e300), Cell::Number(1e300),
         Cell::Number(1.0 / 3.0)},
        {Cell::Text("Caf\x82 \x9b\xe1"), Cell::Number(123456789012345678.0), Cell::Number(nan), Cell::Number(0.5),
         Cell::Number(5e-324 * 3)},
        {Cell::Text("a long text that is cut in the table, at forty characters"), Cell::Number(1e21),
         Cell::Number(-0.5), Cell::Number(12.0 / 24 + 1e-7), Cell::Number(1e22)},
        {Cell::Text("  spaced  "), Cell::Number(-1.5e-7), Cell::Number(36525.75), Cell::Number(1.0 / 86400 * 0.5),
         Cell::Number(2.2250738585072014e-308)},
        {Cell::Missing(), Cell::Missing(), Cell::Missing(), Cell::Missing(), Cell::Missing()},
        {Cell::Text("end~"), Cell::Number(4.35), Cell::Date(2000, 2, 29), Cell::Time(12, 0, 0.5), Cell::Number(100.0)},
        {Cell::Text("0123456789abcd"), Cell::Number(1e15), Cell::Date(1899, 12, 30), Cell::Time(6, 7, 8),
         Cell::Number(1e16)},
        {Cell::Text("1234567\"89abcdef\\ghijklmn\x1fopqrstu\x7fvwxyz\x82\x9b, ABCDEFGH\tIJKLMNO"), Cell::Number(0.001),
         Cell::Date(1970, 1, 1), Cell::Time(0, 0, 1), Cell::Number(-12.5e-5)},
        {Cell::Text("x"), Cell::Number(123456.789), Cell::Date(1582, 10, 4), Cell::Time(13, 14, 15),
         Cell::Number(-123456789.0)},
    };
    // The members are passed in the order of the AddField calls, not looked up by column name.
    for (const Row& r : rows) b.AddRecord({r.text, r.number, r.day, r.at, r.number4});
    return b;
}

// The name serves both as the file to compare with and as the label in failure messages.
struct OutputCase {
    std::string golden;                // the output file's name, without .out
    std::vector<std::string> options;  // before the file
};

// Each name must be unique, since an update run writes one file per case and a repeated name would
// overwrite the earlier output. An option and its value are separate entries because each becomes
// its own argument.
const std::vector<OutputCase> kCases = {
    {"hard_table", {}},
    {"hard_table_positions_raw_text", {"--positions", "--encoding", "raw", "--null", "-"}},
    {"hard_csv", {"--format", "csv"}},
    {"hard_csv_options",
     {"--format", "csv", "--delimiter", "tab", "--null", "NULL", "--date-format", "%A %e %B %Y %j", "--time-format",
      "%I:%M:%S %p"}},
    {"hard_csv_typed_header", {"--format", "csv", "--typed-header", "--limit", "3"}},
    // Delimiters that numbers, dates and times hold themselves.
    {"hard_csv_delimiter_point", {"--format", "csv", "--delimiter", ".", "--positions"}},
    {"hard_csv_delimiter_letters", {"--format", "csv", "--delimiter", "e", "--raw"}},
    {"hard_csv_delimiter_colon", {"--format", "csv", "--delimiter", ":", "--null", "-"}},
    {"hard_csv_delimiter_digit", {"--format", "csv", "--delimiter", "1", "--positions"}},
    // A number beside a missing value's text.
    {"hard_csv_null_number", {"--format", "csv", "--null", "0"}},
    {"hard_csv_raw", {"--format", "csv", "--raw", "--no-header", "--positions"}},
    {"hard_jsonl", {"--format", "jsonl"}},
    {"hard_jsonl_raw_text", {"--format", "jsonl", "--encoding", "raw", "--positions"}},
    {"hard_jsonl_raw_values", {"--format", "jsonl", "--raw", "--encoding", "1252"}},
};

TEST(GoldenOutput, FormatsWriteTheCheckedInBytes) {
    const sdb::testing::ScratchFolder scratch("golden_output_test");
    // The database is written once and every case reads the same file, so outputs differ only
    // through their options.
    sdb::testing::WriteFixture(HardValues(), scratch / "hard.sdb");
    // Only the presence of the variable counts: setting it to 0 or to an empty value still turns
    // updating on.
    const bool update = std::getenv("SDB_UPDATE_GOLDEN") != nullptr;
    for (const OutputCase& c : kCases) {
        // A copy, because kCases is const and the encoding and the path are still to be appended.
        std::vector<std::string> args = c.options;
        // The fixture's texts are code page 437, whose few letters another
        // page reads as well; a case that names none names that one.
        if (std::find(args.begin(), args.end(), "--encoding") == args.end()) {
            // The three cases that name raw or 1252 skip this and keep their own encoding.
            args.insert(args.end(), {"--encoding", "437"});
        }
        // The path is appended last, after any encoding added above, so that all options stand
        // before the file.
        args.push_back((scratch / "hard.sdb").string());
        const sdb::testing::ToolRun r =
            sdb::testing::RunTool(sdb::testing::ToolBeside("sdbdump"), args, scratch.path());
        // A failed expectation doesn't end the loop, so one run reports every case with a wrong
        // exit code, along with what the tool wrote to its error stream.
        EXPECT_EQ(r.exitCode, 0) << c.golden << "\n" << r.err;
        const fs::path golden = fs::path(SDB_GOLDEN_DIR) / (c.golden + ".out");
        if (update) {
            // Binary mode keeps the bytes as the tool gave them; text mode on Windows would turn
            // each line feed into two characters. The temporary stream is flushed and closed at
            // the end of this statement.
            std::ofstream(golden, std::ios::binary) << r.out;
            // An update run compares nothing with the old outputs, so the exit code is all it
            // checks. The new files need to be looked over before they are checked in.
            continue;
        }
        // Unlike the expectations around it, this ends the whole test, so the cases after a
        // missing file are not run.
        ASSERT_TRUE(fs::exists(golden)) << golden << " is missing (SDB_UPDATE_GOLDEN=1 writes it)";
        // Carriage returns are dropped from the checked-in text, so a checkout that changed its
        // line ends to CR LF still matches. The tool's output is compared just as RunTool returned
        // it.
        EXPECT_EQ(r.out, sdb::testing::WithoutCarriageReturns(sdb::testing::ReadFile(golden))) << c.golden;
    }
}

}  // namespace
