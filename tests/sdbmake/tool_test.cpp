// sdbmake run as a program: what it refuses and how it says so, its usage
// errors, its help, and what it leaves on disk when it cannot go on.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/tool_process.h"

#ifndef SDBMAKE_EXPECTED_VERSION
#error "the build names the version sdbmake must report"
#endif

namespace {

namespace fs = std::filesystem;
using sdb::testing::ReadFile;
using sdb::testing::RunTool;
using sdb::testing::ScratchFolder;
using sdb::testing::ToolBeside;
using sdb::testing::ToolRun;
using sdb::testing::WriteFile;

// Reserves the final size first, as the refusal cases use this for a text of 65536 rows.
std::string Repeat(const std::string& text, size_t n) {
    std::string out;
    out.reserve(text.size() * n);
    for (size_t i = 0; i < n; ++i) out += text;
    return out;
}

size_t CountOf(const std::string& text, char c) {
    size_t n = 0;
    // The comparison counts as 1 or 0, so n grows only on a match.
    for (char x : text) n += x == c;
    return n;
}

// One input that sdbmake must refuse, with the place and the words it must give. The csv is a
// std::string and not a C string because one case carries a zero byte in the middle.
struct RefusalCase {
    const char* name;
    std::string csv;
    std::vector<std::string> options;
    // Counted from 1 in lines of the input, not in records. A quoted cell may span lines: an
    // overlong text of two lines is reported at the line where it begins (2), while a bad number
    // after such a cell is reported at the line where the number stands (3).
    size_t line;
    // The number of the cell within its row, from 1, not a character position: in
    // "a:text:5,b:nope" the bad type is at column 2. For a row with too few cells it is the first
    // one missing, so two cells under three fields give 3.
    size_t column;
    const char* message;  // a part of the message
};

std::vector<RefusalCase> RefusalCases() {
    const std::string rows65536 = "n:number\n" + Repeat("1\n", 65536);
    std::string fields2266;
    for (int i = 1; i <= 2265; ++i) {
        fields2266 += 'f';
        fields2266 += std::to_string(i);
        fields2266 += ":number,";
    }
    fields2266 += "g:number\n";
    return {
        {"empty input", "", {}, 1, 1, "the input is empty"},
        {"only a byte order mark", "\xEF\xBB\xBF", {}, 1, 1, "the input is empty"},
        {"unknown type", "a:text:5,b:nope\nx,1\n", {}, 1, 2, "unknown field type 'nope'"},
        {"text without width", "a:number,b:text\n", {}, 1, 2, "needs a width"},
        {"text width 0", "a:text:0\n", {}, 1, 1, "must be 1 to 32767, not 0"},
        {"text width 32768", "a:date,b:longtext:32768\n", {}, 1, 2, "must be 1 to 32767, not 32768"},
        {"number width 7", "a:number:7\n", {}, 1, 1, "must be 8 to 32767"},
        {"width not a number", "a:text:ten\n", {}, 1, 1, "the width 'ten' is not a number"},
        {"header cell without type", "a:text:5,plain\n", {}, 1, 2, "does not name a field"},
        {"empty header cell", ",a:number\n", {}, 1, 1, "does not name a field"},
        {"field without a name", "a:text:5,:number\n", {}, 1, 2, "the field has no name: write name:number"},
        {"field without a name, with a width", ":text:5\n", {}, 1, 1, "the field has no name: write name:text:5"},
        {"the positions column's name, in any case",
         "a:text:5,_Position:number\n",
         {},
         1,
         2,
         "the field name '_Position' is the name of the positions column, _position, in every output"},
        {"two fields of one name",
         "a:text:5,b:date,a:number\n",
         {},
         1,
         3,
         "the field name 'a' is taken already by field 1: names must differ, also in case"},
        {"names that differ only in case",
         "Price:number,b:date,PRICE:number\n1,,2\n",
         {},
         1,
         3,
         "the field name 'PRICE' is taken as 'Price' by field 1"},
        {"names that differ only in case, raw", "x:text:1,X:text:1\n", {"--encoding", "raw"}, 1, 2, "is taken as 'x'"},
        {"name of 23 bytes", "abcdefghijklmnopqrstuvw:text:4\n", {}, 1, 1, "is 23 bytes in code page 437"},
        {"name of 23 bytes in raw that is 22 in 437",
         "abcdefghijklmnopqrstu\xC3\xB6:text:4\n",
         {"--encoding", "raw"},
         1,
         1,
         "is 23 bytes in raw"},
        {"name outside the code page", "x:date,pre\xE2\x82\xAC:text:4\n", {}, 1, 2, "(U+20AC) is not in code page 437"},
        {"too many fields", fields2266, {}, 1, 2266, "at most 2265"},
        {"fixed record longer than a block",
         "a:number:32767,b:number:32767,c:number\n",
         {"--layout", "fixed"},
         1,
         2,
         "a block holds at most 65535"},
        {"too many cells",
         "a:text:5,b:number\nx,1\nx,1,extra\n",
         {},
         3,
         3,
         "the row has 3 cells; the header names 2 fields"},
        {"too few cells",
         "a:text:5,b:number,c:date\nx,1\n",
         {},
         2,
         3,
         "the row has 2 cells; the header names 3 fields"},
        {"too few cells after a cell of two lines",
         "a:text:20,b:number,c:date\n\"x\ny\",1\n",
         {},
         3,
         3,
         "the row has 2"},
        {"a short row after empty lines, which are passed over but counted",
         "\na:text:5,b:number\nx,1\n\r\n\ny\n",
         {},
         6,
         2,
         "the row has 1 cell;"},
        {"text longer than its width",
         "a:text:3\nabc\nabcd\n",
         {},
         3,
         1,
         "the text is 4 characters in code page 437, longer than the field's width 3"},
        {"text longer than its width, fixed layout", "a:text:3\nabcd\n", {"--layout", "fixed"}, 2, 1, "longer than"},
        {"text longer than its width in raw only",
         "a:text:3\n\xC3\xA4\xC3\xA4\n",
         {"--encoding", "raw"},
         2,
         1,
         "the text is 4 characters in raw"},
        {"text of two lines longer than its width", "a:text:3,b:number\n\"ab\ncd\",1\n", {}, 2, 1, "is 5 characters"},
        {"text over 1024", "a:text:2000\n" + Repeat("x", 1025) + "\n", {}, 2, 1, "at most 1024"},
        {"text with a zero byte", std::string("a:text:5\nx\0y\n", 13), {}, 2, 1, "zero byte"},
        {"text outside code page 437",
         "a:text:10\nok\n\"x\xE2\x82\xAC\"\n",
         {},
         3,
         1,
         "(U+20AC) is not in code page 437"},
        {"text outside code page 850",
         "a:text:10\n\xE2\x82\xAC\n",
         {"--encoding", "850"},
         2,
         1,
         "not in code page 850"},
        {"text outside code page 1252, which has a look-alike",
         "a:text:10\n\xC5\x81\n",
         {"--encoding", "1252"},
         2,
         1,
         "(U+0141) is not in code page 1252"},
        {"text outside latin1", "a:text:10\n\xE2\x82\xAC\n", {"--encoding", "latin1"}, 2, 1, "is not in latin1"},
        {"text not UTF-8", "a:text:10\nab\xFF\n", {}, 2, 1, "not valid UTF-8: byte 0xFF at character 3"},
        {"number that does not parse", "n:number\n1.5\n12abc\n", {}, 3, 1, "'12abc' is not a number"},
        {"number Infinity", "a:text:4,n:number4\nx,Infinity\n", {}, 2, 2, "'Infinity' is not a number"},
        {"number beyond a double", "n:number\n1e400\n", {}, 2, 1, "beyond the range of a double"},
        {"number after a cell of two lines", "a:text:9,b:number\n\"ab\ncd\",x\n", {}, 3, 2, "'x' is not a number"},
        {"no such day", "d:date\n2023-02-29\n", {}, 2, 1, "'2023-02-29' is not a day of the calendar"},
        {"date not yyyy-mm-dd", "d:date\n1.2.2024\n", {}, 2, 1, "write yyyy-mm-dd"},
        {"year 0", "d:date\n0000-01-01\n", {}, 2, 1, "0001 to 9999"},
        {"no such time", "t:time\n24:00:00\n", {}, 2, 1, "'24:00:00' is not a time of day"},
        {"time not hh:mm:ss", "a:text:1,t:time\nx,9:30\n", {}, 2, 2, "write hh:mm:ss"},
        {"packed record longer than a block",
         "a:number:32767,b:number:32767,c:number\n,,1\n",
         {},
         2,
         2,
         "a block holds at most 65535"},
        {"more than 65535 records", rows65536, {}, 65537, 1, "more than 65535 records"},
        {"unclosed quote", "a:text:9,b:text:9\nx,\"open\nmore\n", {}, 2, 2, "not closed"},
        {"text after a closing quote", "a:text:9\n\"ab\"c\n", {}, 2, 1, "closing quote"},
        {"quote inside an unquoted cell", "a:text:9,b:text:9\nx,ab\"c\n", {}, 2, 2, "double quote inside"},
    };
}

// Every refusal: the message names the input, the line and the cell; the
// exit status is 7 (the input is refused); no output file appears, and none is left half-made
// beside it; an existing output file keeps its bytes.
TEST(SdbmakeRefusalTest, EveryRefusalSaysWhereAndWritesNothing) {
    ScratchFolder scratch("refusals");
    const fs::path input = scratch / "input.csv";
    const fs::path out = scratch / "out.sdb";
    // Any change to these bytes shows that the tool touched the old file before it had accepted
    // the input.
    const std::string before = "this is not a database, and must stay as it is\n";
    for (const RefusalCase& c : RefusalCases()) {
        SCOPED_TRACE(c.name);
        WriteFile(input, c.csv);
        std::string where = ":";
        where += std::to_string(c.line);
        where += ":";
        where += std::to_string(c.column);
        where += ": ";

        // From a file, with no output file there before.
        std::vector<std::string> args = c.options;
        // The output comes before the input on the command line. The second run relies on this
        // order when it takes the last argument away.
        args.push_back(out.string());
        args.push_back(input.string());
        ToolRun run = RunTool(ToolBeside("sdbmake"), args, scratch.path());
        EXPECT_EQ(run.exitCode, 7);
        // rfind with start position 0 can match only at the beginning, so this tests for a prefix
        // without searching the rest of the text.
        EXPECT_EQ(run.err.rfind("sdbmake: " + input.string() + where, 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // A single newline means that the tool stops at the first problem and adds no follow-on
        // messages.
        EXPECT_EQ(CountOf(run.err, '\n'), 1u) << run.err;
        EXPECT_EQ(run.out, "");
        // The whole listing is compared, so a temporary file under any name fails the test just as
        // out.sdb would.
        EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"input.csv"});

        // From stdin, over an existing output file that --force would replace.
        WriteFile(out, before);
        // Without the input's name the tool reads stdin, which is given the same file. The message
        // must then say <stdin>, with line and column unchanged.
        args.pop_back();
        // With --force the existing file alone is no reason to stop, so exit status 7 can come
        // only from the input.
        args.insert(args.begin(), "--force");
        run = RunTool(ToolBeside("sdbmake"), args, scratch.path(), {.stdinFile = input});
        EXPECT_EQ(run.exitCode, 7);
        EXPECT_EQ(run.err.rfind("sdbmake: <stdin>" + where, 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(out), before);
        EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"input.csv", "out.sdb"}));
        // The next case begins by expecting no output file, so this one must not stay.
        fs::remove(out);
    }
}

// A text that holds '~' reads back as a space: sdbmake makes the file (exit
// 0) and warns once per field, at its first such text.  Names that differ
// beyond ASCII case are different names.
TEST(SdbmakeWarningTest, ATildeIsToldOncePerField) {
    ScratchFolder scratch("tilde");
    const fs::path input = scratch / "input.csv";
    const fs::path out = scratch / "out.sdb";
    // The part that all the warnings share. Each case lists only what stands between the input's
    // name and this text.
    const std::string warning = "holds '~', which the reader gives back as a space";
    const struct {
        const char* name;
        std::string csv;
        std::vector<std::string> options;
        // An empty list means that stderr must be empty. With the rows "x~,plain,1" and "~~,q~,2"
        // the list has two entries: field a at 2:1 and field b at 3:2. The second tilde text of
        // field a, at 3:1, is not told again.
        std::vector<std::string> warnings;  // the start of each warning line, in order
    } cases[] = {
        {"no tilde", "a:text:5,b:number\nxy,1\n", {}, {}},
        {"one", "a:text:5\nx~y\n", {}, {":2:1: a text of field 'a' "}},
        {"twice in one field, then in another",
         "a:text:5,b:text:5,c:number\nx~,plain,1\n~~,q~,2\n",
         {},
         {":2:1: a text of field 'a' ", ":3:2: a text of field 'b' "}},
        {"in a quoted text of two lines", "a:text:9\n\"x\n~\"\n", {}, {":2:1: a text of field 'a' "}},
        {"in the raw encoding", "\xC3\xA9:text:5\nab~\n", {"--encoding", "raw"}, {":2:1: a text of field '\xC3\xA9' "}},
        {"in a name only: names are not changed", "a~b:text:5\nxy\n", {}, {}},
        {"under a name with a control character, shown as \\xNN",
         "a\x01:text:5\n~\n",
         {},
         {":2:1: a text of field 'a\\x01' "}},
        {"names that differ beyond ASCII case",
         "\xC3\xA9:text:5,\xC3\x89:text:5\nab~,c\n",
         {"--encoding", "1252"},
         {":2:1: a text of field '\xC3\xA9' "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(input, c.csv);
        std::vector<std::string> args = c.options;
        args.push_back(out.string());
        args.push_back(input.string());
        const ToolRun run = RunTool(ToolBeside("sdbmake"), args, scratch.path());
        // A warning does not change the exit status: the file is made with or without one.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(fs::is_regular_file(out));
        std::vector<std::string> lines;
        // Splits stderr at the newlines. "a\nb\n" gives "a" and "b", and then start is 4, the
        // size, so no empty line follows. If the last line lacks its newline, substr takes the
        // rest and the loop ends.
        for (size_t start = 0; start < run.err.size();) {
            const size_t end = run.err.find('\n', start);
            lines.push_back(run.err.substr(start, end - start));
            start = end == std::string::npos ? run.err.size() : end + 1;
        }
        // This must be an ASSERT: the loop below uses one index for both lists and would run past
        // the end of c.warnings if the tool wrote more lines than expected.
        ASSERT_EQ(lines.size(), c.warnings.size()) << run.err;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string expected = "sdbmake: warning: " + input.string() + c.warnings[i] + warning;
            // Only the start of the line is fixed, so the tool may add to the warning after the
            // shared text.
            EXPECT_EQ(lines[i].rfind(expected, 0), 0u) << lines[i] << "\nnot\n" << expected;
        }
        // No case passes --force, so each must find the output's place free.
        fs::remove(out);
    }
}

TEST(SdbmakeUsageTest, BadUsageWritesNothingAndExitsWith1) {
    ScratchFolder scratch("usage");
    const std::string out = (scratch / "out.sdb").string();
    const fs::path input = scratch / "input.csv";
    // The input is valid, so bad usage is the only thing left to complain about.
    WriteFile(input, "a:number\n1\n");
    struct Case {
        std::vector<std::string> args;
        // A part of the message, looked for anywhere in stderr.
        const char* message;
    };
    const Case cases[] = {
        {{}, "the output file is missing"},
        {{"--layout", "diagonal", out}, "unknown layout 'diagonal'"},
        {{"--layout=diagonal", out}, "unknown layout 'diagonal'"},
        {{out, "--layout"}, "--layout needs a value"},
        {{"--encoding", "utf8", out}, "unknown encoding 'utf8'"},
        {{"--bogus", out}, "unknown option '--bogus'"},
        {{"-x", out}, "unknown option '-x'"},
        {{"--skip-blocks=yes", out}, "unknown option '--skip-blocks=yes'"},
        {{out, input.string(), "third.csv"}, "too many files"},
        {{"-", input.string()}, "the output must be a file"},
    };
    for (const Case& c : cases) {
        // Puts the arguments together as they would be typed, so that a failure names the command
        // line that caused it.
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        SCOPED_TRACE("sdbmake" + line);
        // Stdin holds the valid CSV. If the tool overlooked a bad option and went on, it would
        // have good input to convert, and the listing below would show the new file.
        const ToolRun run = RunTool(ToolBeside("sdbmake"), c.args, scratch.path(), {.stdinFile = input});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind("sdbmake: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Besides naming the mistake, each usage error has to point the user to the help.
        EXPECT_NE(run.err.find("sdbmake --help"), std::string::npos) << run.err;
        EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"input.csv"});
    }
}

// Both options are answered on their own, with no output file named, and end with status 0.
TEST(SdbmakeUsageTest, HelpAndVersion) {
    ScratchFolder scratch("help");
    ToolRun run = RunTool(ToolBeside("sdbmake"), {"--help"}, scratch.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    // Only these parts of the help are fixed, and the text around them may change freely. The two
    // status lines include their leading spaces and so pin the layout of that list as well.
    for (const char* part :
         {"usage: sdbmake [options] OUT.sdb [INPUT.csv]", "name:type:width", "--layout L", "--encoding NAME",
          "--skip-blocks", "sdbmake: INPUT:LINE:COLUMN:", "number of that cell within its row",
          "exit status (the same for every tool):", "  4  the output cannot be written", "  7  the input is refused"}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part;
    }
    run = RunTool(ToolBeside("sdbmake"), {"--version"}, scratch.path());
    EXPECT_EQ(run.exitCode, 0);
    // Here the whole of stdout is compared, so the version line must be all there is. The expected
    // number comes from the build.
    EXPECT_EQ(run.out, std::string("sdbmake ") + SDBMAKE_EXPECTED_VERSION + "\n");
    EXPECT_TRUE(scratch.Entries().empty());
}

TEST(SdbmakeFilesTest, InputThatCannotBeReadExitsWith2) {
    ScratchFolder scratch("no-input");
    const fs::path missing = scratch / "missing.csv";
    const ToolRun run =
        RunTool(ToolBeside("sdbmake"), {(scratch / "out.sdb").string(), missing.string()}, scratch.path());
    EXPECT_EQ(run.exitCode, 2);
    // The text after "cannot read: " is left open, because the reason is the system's and differs
    // between platforms.
    EXPECT_EQ(run.err.rfind("sdbmake: " + missing.string() + ": cannot read: ", 0), 0u) << run.err;
    // The output's folder is there and can be written, yet out.sdb must not appear when the input
    // fails to open.
    EXPECT_TRUE(scratch.Entries().empty());
}

TEST(SdbmakeFilesTest, OutputThatCannotBeWrittenExitsWith4AndLeavesNothing) {
    ScratchFolder scratch("no-output");
    const fs::path input = scratch / "input.csv";
    WriteFile(input, "a:text:4\nabc\n");
    // The parent folder does not exist, and the tool must report that and not create it. The
    // listing below would show the folder if it did.
    const fs::path intoNowhere = scratch / "no such folder" / "out.sdb";
    ToolRun run = RunTool(ToolBeside("sdbmake"), {intoNowhere.string(), input.string()}, scratch.path());
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.err.rfind("sdbmake: " + intoNowhere.string() + ": cannot make a file in ", 0), 0u) << run.err;
    EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"input.csv"});

    // A folder in the output's place stays a folder, and no temporary file is left beside it.
    const fs::path folder = scratch / "taken";
    // The output's name is now taken by a folder, while its parent can be written. A temporary
    // file could therefore be made here, unlike in the first half, which is why the listing is
    // checked again.
    fs::create_directory(folder);
    run = RunTool(ToolBeside("sdbmake"), {folder.string(), input.string()}, scratch.path());
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.err, "sdbmake: " + folder.string() +
                           ": is a folder, not a regular file: left as it is (only a regular file is written or "
                           "replaced)\n");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(scratch.Entries(), (std::vector<std::string>{"input.csv", "taken"}));
}

// What comes from the input reaches stderr as printable text: control
// characters and zero bytes as \xNN, one line per problem.
TEST(SdbmakeMessagesTest, EveryByteOfTheInputIsShownAsText) {
    ScratchFolder scratch("messages");
    const fs::path binary = scratch / "binary.sdb";
    // The length is given because the literal holds a zero byte, at which a plain C string would
    // end.
    WriteFile(binary, std::string("\x01\x02\x00\x03:text:4\n", 11));
    const struct {
        std::string name;
        std::vector<std::string> args;
        std::string stdinText;
        // A text that ends in a newline is the whole of stderr. One without it is only the start,
        // for the case where the system's own reason follows.
        std::string message;  // stderr, whole
    } cases[] = {
        {"a CR inside a header cell",
         {(scratch / "o.sdb").string()},
         "a:text:10\rx\r",
         "sdbmake: <stdin>:1:1: the width '10\\x0Dx\\x0D' is not a number\n"},
        {"a binary file given as the CSV",
         {(scratch / "o.sdb").string(), binary.string()},
         "",
         "sdbmake: " + binary.string() +
             ":1:1: the field name '\\x01\\x02\\x00\\x03' holds a zero byte, which ends a name\n"},
        // (The system's reason is not looked at: Windows takes no such name at all.)
        {"a file name with a line break",
         {(scratch / "o.sdb").string(), (scratch / "no\nsuch.csv").string()},
         "",
         "sdbmake: " + (scratch / "no").string() + "\\x0Asuch.csv: cannot read: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten for each case. Those that name an input file on the command line get an empty
        // stdin, so what they report can come only from the named file.
        const fs::path input = scratch / "stdin.txt";
        WriteFile(input, c.stdinText);
        const ToolRun run = RunTool(ToolBeside("sdbmake"), c.args, scratch.path(), {.stdinFile = input});
        // The cases fail for different reasons, a refused input or an unreadable one, so only
        // success is ruled out here.
        EXPECT_NE(run.exitCode, 0);
        if (c.message.back() == '\n') {
            EXPECT_EQ(run.err, c.message);
        } else {
            EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
            // The file name in this case contains a line break. If it were printed raw there would
            // be two newlines, so a count of 1 shows that it was written as \x0A.
            EXPECT_EQ(CountOf(run.err, '\n'), 1u) << run.err;
        }
        // Every case names o.sdb as its output, and none may create it.
        EXPECT_FALSE(fs::exists(scratch / "o.sdb"));
    }
}

}  // namespace
