// Files made by sdbmake, read back through the built filter library: every
// value as the host receives it, in both layouts, in every encoding, with
// passed-over blocks, and at the limits of what a database holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "read_back.h"
#include "support/tool_process.h"

namespace {

namespace fs = std::filesystem;
using sdb::testing::None;
using sdb::testing::Number;
using sdb::testing::ReadDatabase;
using sdb::testing::ReadValue;
using sdb::testing::RunTool;
using sdb::testing::ScratchFolder;
using sdb::testing::Text;
using sdb::testing::ToolBeside;
using sdb::testing::ToolRun;
using sdb::testing::WriteFile;
using Bytes = std::vector<uint8_t>;

uint16_t Word(const Bytes& file, size_t at) {
    return static_cast<uint16_t>(file.at(at) | (file.at(at + 1) << 8));
}

struct Block {
    uint8_t kind;
    std::string body;
};

// The data area as blocks, from the header's first block offset to the end.
std::vector<Block> Blocks(const Bytes& file) {
    std::vector<Block> blocks;
    size_t at = Word(file, 0x814);
    while (at + 4 <= file.size()) {
        const size_t length = Word(file, at + 2);
        if (at + 4 + length > file.size()) {
            ADD_FAILURE() << "a block at " << at << " runs past the end";
            break;
        }
        blocks.push_back({file[at + 1], std::string(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                                    file.begin() + static_cast<std::ptrdiff_t>(at + 4 + length))});
        at += 4 + length;
    }
    EXPECT_EQ(at, file.size()) << "bytes after the last block";
    return blocks;
}

std::string Repeat(char c, size_t n) {
    return std::string(n, c);
}

class SdbmakeRoundTripTest : public ::testing::Test {
  protected:
    SdbmakeRoundTripTest() : scratch_("sdbmake-round-trip") {}

    // Runs sdbmake on the CSV (from a file) and returns what it wrote.
    Bytes Make(const std::string& csv, std::vector<std::string> options = {}) {
        const fs::path input = scratch_ / "input.csv";
        const fs::path out = scratch_ / "out.sdb";
        WriteFile(input, csv);
        options.push_back(out.string());
        options.push_back(input.string());
        const ToolRun run = RunTool(ToolBeside("sdbmake"), options, scratch_.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // At most the warning of a '~' in a text (tool_test.cpp tells them apart).
        std::istringstream lines(run.err);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.rfind("sdbmake: warning: ", 0), 0u) << run.err;
            EXPECT_NE(line.find("holds '~'"), std::string::npos) << run.err;
        }
        EXPECT_EQ(run.out, "");
        if (run.exitCode != 0) return {};
        Bytes bytes = sdb::testing::ReadFileBytes(out);
        fs::remove(out);
        fs::remove(input);
        EXPECT_TRUE(scratch_.Entries().empty()) << "left behind: " << scratch_.Entries().front();
        return bytes;
    }

    static ReadDatabase Read(const Bytes& file) {
        std::string error;
        const std::optional<ReadDatabase> db = sdb::testing::ReadThroughFilter(file, &error);
        EXPECT_TRUE(db.has_value()) << error;
        if (!db) return {};
        EXPECT_TRUE(db->ended) << "no end-of-data break";
        return *db;
    }

    ScratchFolder scratch_;
};

void ExpectRecords(const ReadDatabase& db, const std::vector<std::vector<ReadValue>>& want) {
    ASSERT_EQ(db.records.size(), want.size());
    for (size_t r = 0; r < want.size(); ++r) {
        ASSERT_EQ(db.records[r].size(), want[r].size()) << "record " << r;
        for (size_t f = 0; f < want[r].size(); ++f) {
            EXPECT_EQ(db.records[r][f], want[r][f]) << "record " << r << " field " << f;
        }
    }
}

// Every type, values and missing values, a tilde, texts that fill their
// width, line breaks and quotes inside texts, the empty text told from no
// text: read back the same in both layouts.
TEST_F(SdbmakeRoundTripTest, EveryTypeReadsBackInBothLayouts) {
    const std::string csv =
        "name:text:12,note:longtext:200,qty:number,count:number4:10,day:date,at:time\n"
        "Widget~A,\"line one\nline two, with \"\"quotes\"\"\",12.5,-0,2024-02-29,13:45:10\n"
        "B\xC3\xA4r,\"\",0.1,1e300,1899-12-31,00:00:00\n"
        ",,\"\",\"\",,\"\"\n"  // "" is no value in a number, date or time field
        "exactly12chr,~,4.9e-324,-1.7976931348623157e308,0001-01-01,23:59:59\n"
        "\"\",x,+7,.5,9999-12-31,12:00:00\n";
    const std::vector<std::vector<ReadValue>> records = {
        {Text("Widget A"), Text("line one\nline two, with \"quotes\""), Number(12.5), Number(-0.0), Number(45350),
         Number((13 * 3600 + 45 * 60 + 10) / 86400.0)},
        {Text("B\x84r"), Text(""), Number(0.1), Number(1e300), Number(0), Number(0)},
        {None(), None(), None(), None(), None(), None()},
        {Text("exactly12chr"), Text(" "), Number(4.9406564584124654e-324), Number(-1.7976931348623157e308),
         Number(-693594), Number(86399 / 86400.0)},
        {Text(""), Text("x"), Number(7), Number(0.5), Number(2958464), Number(0.5)},
    };
    struct Expected {
        const char* name;
        int32_t displayWidth;
        uint32_t valueKind;
        int32_t valueParameter;
    };
    const Expected fields[] = {
        {"name", 12, 11, 12}, {"note", 73, 11, 200}, {"qty", 8, 4, 2},
        {"count", 10, 4, 2},  {"day", 10, 4, 1672},  {"at", 8, 4, 4096},
    };
    for (const char* layout : {"packed", "fixed"}) {
        SCOPED_TRACE(layout);
        const bool fixed = std::string(layout) == "fixed";
        const Bytes file = Make(csv, {"--layout", layout});
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(Word(file, 0x810), 5);  // records
        EXPECT_EQ(Word(file, 0x820), 6);  // fields
        EXPECT_EQ(file.at(0x822), fixed ? 1 : 0);
        EXPECT_EQ(Word(file, 0x814), 0x838 + 28 * 6);
        const std::vector<Block> blocks = Blocks(file);
        ASSERT_EQ(blocks.size(), 5u);
        for (const Block& b : blocks) {
            EXPECT_EQ(b.kind, 0x00);
            // A fixed record is its flag bytes and every field's width.
            if (fixed) {
                EXPECT_EQ(b.body.size(), 6u + 12 + 200 + 8 + 10 + 10 + 8);
            }
        }
        // The flag bytes of the record without values.
        EXPECT_EQ(blocks[2].body.substr(0, 6), std::string(6, '\x09'));
        EXPECT_EQ(blocks[0].body.substr(0, 6), std::string(6, '\x00'));

        const ReadDatabase db = Read(file);
        ASSERT_EQ(db.fields.size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_STREQ(db.fields[i].name, fields[i].name);
            EXPECT_EQ(db.fields[i].displayWidth, fields[i].displayWidth) << fields[i].name;
            EXPECT_EQ(db.fields[i].valueKind, fields[i].valueKind) << fields[i].name;
            EXPECT_EQ(db.fields[i].valueParameter, fields[i].valueParameter) << fields[i].name;
        }
        ExpectRecords(db, records);
    }
}

// Names and texts in each code page, as the host receives their bytes.
TEST_F(SdbmakeRoundTripTest, EveryEncodingWritesItsOwnBytes) {
    struct Case {
        const char* encoding;
        std::string utf8;
        std::string name;  // of the field "n<a umlaut>me"
        std::string text;
    };
    const Case cases[] = {
        {"437", "B\xC3\xA4r \xC2\xA3 \xE2\x96\x91", "n\x84me", "B\x84r \x9C \xB0"},
        {"cp850", "\xC3\xB8\xC3\xBF\xC2\xA2", "n\x84me", "\x9B\x98\xBD"},
        {"1252", "\xE2\x82\xAC\xC5\x93\xC3\xA4", "n\xE4me", "\x80\x9C\xE4"},
        {"latin1", "\xC3\xA4\xC3\xBF\xC2\xA3", "n\xE4me", "\xE4\xFF\xA3"},
        {"raw", "B\xC3\xA4r", "n\xC3\xA4me", "B\xC3\xA4r"},
        {"RAW", "\xFF\xFE", "n\xC3\xA4me", "\xFF\xFE"},  // not UTF-8, taken as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        const Bytes file = Make("n\xC3\xA4me:text:10\n" + c.utf8 + "\n", {"--encoding", c.encoding});
        const ReadDatabase db = Read(file);
        ASSERT_EQ(db.fields.size(), 1u);
        EXPECT_EQ(std::string(db.fields[0].name), c.name);
        ExpectRecords(db, {{Text(c.text)}});
    }
    // The default is code page 437.
    ExpectRecords(Read(Make("n:text:4\n\xC3\xA4\xC3\xB6\xC3\xBC\n")), {{Text("\x84\x94\x81")}});
}

// A passed-over block between every two records, of the kinds 0x80 and
// 0x40 by turns; the records read back as without them.
TEST_F(SdbmakeRoundTripTest, SkipBlocksLieBetweenTheRecords) {
    const std::string csv = "t:text:5,n:number\na,1\nb,2\nc,3\nd,4\n";
    for (const char* layout : {"packed", "fixed"}) {
        SCOPED_TRACE(layout);
        const Bytes plain = Make(csv, {"--layout", layout});
        const Bytes skipping = Make(csv, {"--layout", layout, "--skip-blocks"});
        std::vector<uint8_t> kinds;
        std::vector<Block> blocks = Blocks(skipping);
        for (const Block& b : blocks) kinds.push_back(b.kind);
        EXPECT_EQ(kinds, (std::vector<uint8_t>{0x00, 0x80, 0x00, 0x40, 0x00, 0x80, 0x00}));
        for (size_t i = 1; i < blocks.size(); i += 2) EXPECT_EQ(blocks[i].body, "passed over");
        EXPECT_EQ(Word(skipping, 0x810), 4);
        const std::vector<std::vector<ReadValue>> records = {
            {Text("a"), Number(1)}, {Text("b"), Number(2)}, {Text("c"), Number(3)}, {Text("d"), Number(4)}};
        ExpectRecords(Read(skipping), records);
        ExpectRecords(Read(plain), records);
    }
    // With one record or none there is nothing to put a block between.
    EXPECT_EQ(Make("t:text:5\na\n", {"--skip-blocks"}), Make("t:text:5\na\n"));
    EXPECT_EQ(Make("t:text:5\n", {"--skip-blocks"}), Make("t:text:5\n"));
}

// How the CSV was saved does not show in the file: LF or CR LF between rows,
// a byte order mark, the line end after the last row, a file or stdin.  A line
// end inside a quoted cell is the cell's own text and stays as it stands.
TEST_F(SdbmakeRoundTripTest, TheSameDataMakeTheSameFile) {
    const std::string lf = "a:text:20,b:number\n\"one\ntwo\",1\nx,2\n";
    const Bytes reference = Make(lf);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(Make("a:text:20,b:number\r\n\"one\ntwo\",1\r\nx,2\r\n"), reference);
    ExpectRecords(Read(Make("a:text:20,b:number\r\n\"one\r\ntwo\",1\r\nx,2\r\n")),
                  {{Text("one\r\ntwo"), Number(1)}, {Text("x"), Number(2)}});
    EXPECT_EQ(Make("\xEF\xBB\xBF" + lf), reference);
    EXPECT_EQ(Make("a:text:20,b:number\n\"one\ntwo\",1\nx,2"), reference);
    EXPECT_EQ(Make("a:1:20,b:3:8\n\"one\ntwo\",\"1\"\n\"x\",2\n"), reference);
    // Empty lines are passed over: before the header, among the records, at the end.
    EXPECT_EQ(Make("\r\na:text:20,b:number\n\n\"one\ntwo\",1\n\r\nx,2\n\n\n"), reference);
    // In a CSV of one column too, where a record of no value is written "".
    ExpectRecords(Read(Make("n:number\n1\n\n\"\"\n2\n\n")), {{Number(1)}, {None()}, {Number(2)}});

    const fs::path input = scratch_ / "stdin.csv";
    const fs::path out = scratch_ / "from-stdin.sdb";
    WriteFile(input, lf);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{out.string()}, std::vector<std::string>{out.string(), "-"}}) {
        const ToolRun run = RunTool(ToolBeside("sdbmake"), args, scratch_.path(), {.stdinFile = input});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(sdb::testing::ReadFileBytes(out), reference);
        fs::remove(out);
    }
    ExpectRecords(Read(reference), {{Text("one\ntwo"), Number(1)}, {Text("x"), Number(2)}});
}

// A successful run with --force replaces an existing output file (the
// output's other cases are in tests/tools/output_test.cpp).
TEST_F(SdbmakeRoundTripTest, AnExistingOutputIsReplacedWithForce) {
    const fs::path input = scratch_ / "input.csv";
    const fs::path out = scratch_ / "out.sdb";
    WriteFile(out, "old bytes");
    WriteFile(input, "a:number\n3.25\n");
    const ToolRun run = RunTool(ToolBeside("sdbmake"), {"--force", out.string(), input.string()}, scratch_.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectRecords(Read(sdb::testing::ReadFileBytes(out)), {{Number(3.25)}});
    EXPECT_EQ(scratch_.Entries(), (std::vector<std::string>{"input.csv", "out.sdb"}));
    fs::remove(out);
    fs::remove(input);
}

// The largest things a database holds are accepted and read back.
TEST_F(SdbmakeRoundTripTest, TheLimitsAreAccepted) {
    // 1024 characters in a wider field, and a text that fills a width of 1.
    for (const char* layout : {"packed", "fixed"}) {
        SCOPED_TRACE(layout);
        const std::string longest = Repeat('y', 1024);
        const Bytes file = Make("a:longtext:2000,b:text:1,c:number\n" + longest + ",z,5\n,~,\n", {"--layout", layout});
        ExpectRecords(Read(file), {{Text(longest), Text("z"), Number(5)}, {None(), Text(" "), None()}});
    }

    // 65535 records.
    std::string csv = "n:number\n";
    for (int i = 1; i <= 65535; ++i) csv += std::to_string(i) + "\n";
    Bytes file = Make(csv);
    EXPECT_EQ(Word(file, 0x810), 65535);
    ReadDatabase db = Read(file);
    ASSERT_EQ(db.records.size(), 65535u);
    EXPECT_EQ(db.records.front().front(), Number(1));
    EXPECT_EQ(db.records.back().front(), Number(65535));

    // 2265 fields, with names of 22 bytes.
    csv.clear();
    std::string row;
    for (int i = 0; i < 2265; ++i) {
        std::string name = "field" + std::to_string(i);
        name += Repeat('_', 22 - name.size());
        csv += (i ? "," : "") + name + ":date";
        row += i ? "," : "";
        if (i % 2 == 0) row += "2000-01-01";
    }
    file = Make(csv + "\n" + row + "\n");
    EXPECT_EQ(Word(file, 0x820), 2265);
    EXPECT_EQ(Word(file, 0x814), 0x838 + 28 * 2265);
    db = Read(file);
    ASSERT_EQ(db.fields.size(), 2265u);
    EXPECT_EQ(std::string(db.fields[2264].name), "field2264_____________");
    ASSERT_EQ(db.records.size(), 1u);
    ASSERT_EQ(db.records[0].size(), 2265u);
    EXPECT_EQ(db.records[0][2264], Number(36525));
    EXPECT_EQ(db.records[0][2263], None());

    // A packed record of exactly 65535 bytes: 2 flag bytes, a missing number
    // of width 32767 and one of width 32766.
    file = Make("a:number:32767,b:number:32766\n,\n");
    ASSERT_EQ(Blocks(file).size(), 1u);
    EXPECT_EQ(Blocks(file)[0].body.size(), 65535u);
    ExpectRecords(Read(file), {{None(), None()}});
}

}  // namespace
