// sdbdump --check as a user runs it: a table of sound and damaged files, made
// with the writer in a folder of the test's own, and what the check tells
// about each.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

using sdb::testing::RunTool;
using sdb::testing::ScratchFolder;
using sdb::testing::ToolBeside;
using sdb::testing::ToolRun;
using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;

// Two text fields and a number; three records in the packed layout.
DatabaseBuilder Three() {
    DatabaseBuilder b;
    // In the packed layout a record is one flag byte for each field, then the values. The last one
    // takes 16 bytes: 2 flags, "abcde" with its ending byte, and 8 for the number, which keeps its
    // room although it is missing. The cases below count on that 16.
    b.AddField("A", sdb::writer::kTextType, 5).AddField("N", sdb::writer::kNumberType, 8);
    b.AddRecord({Cell::Text("ab"), Cell::Number(1)});
    b.AddRecord({Cell::Missing(), Cell::Number(2)});
    b.AddRecord({Cell::Text("abcde"), Cell::Missing()});
    return b;
}

// The bytes with one changed.
std::vector<uint8_t> Changed(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    // The vector is a copy, so the caller's bytes stay whole for the next case. at() throws on an
    // offset outside the file, so a wrong offset cannot pass as a test of damage.
    bytes.at(at) = value;
    return bytes;
}

// One file and the exact result of checking it. The exit code is 0 for a sound file and 5 for a
// damaged one, and EveryModeTellsWhatTheCheckFinds picks its files by that 5.
struct CheckCase {
    std::string name;
    std::vector<uint8_t> bytes;
    int exitCode;
    std::vector<std::string> lines;  // stdout, after "FILE: "
};

// Builds the table that two tests share. The expected offsets are computed from the writer's
// record positions where possible: a block's header is at its record's position minus 4, and its
// two length bytes are at minus 2.
std::vector<CheckCase> Cases() {
    const sdb::writer::BuiltFile three = Three().Assemble();
    const std::vector<uint32_t>& at = three.recordPositions;  // 2164 + 4, ...
    const size_t size = three.bytes.size();
    const std::string s = std::to_string(size);
    DatabaseBuilder skipped = Three();
    skipped.AddSkipBlock(sdb::writer::kSecondPassedOverBlockKind, 2);
    DatabaseBuilder extra = Three();
    // Three record blocks stand, but the header announces two, so the third comes after the count.
    extra.SetRecordCount(2);
    DatabaseBuilder tail = Three();
    // Two bytes are too few for a block header of 4, so the chain ends inside one.
    tail.AddBytes({0, 0x80});
    DatabaseBuilder longSkip = Three();
    // The block is built with 3 bytes and then its length word, 2 bytes into its header, is set to
    // 40. It claims to end at size + 4 + 40 = size + 44, while the file ends at size + 4 + 3 =
    // size + 7, the two numbers in the expected line.
    longSkip.AddRawBlock(0, sdb::writer::kPassedOverBlockKind, {1, 2, 3}).SetHeaderWord(size + 2, 40);
    // Three fields that cannot hold a usable value and a date field that can and gets no line.
    // Field entries begin at 2104; a text's takes 28 bytes and a number's 32, hence the offsets
    // 2104, 2132 and 2164 expected for the first three.
    DatabaseBuilder widths;
    widths.AddField("T0", sdb::writer::kTextType, 0)
        .AddField("N4", sdb::writer::kNumberType, 4)
        .AddField("X", 9, 3)
        .AddField("D", sdb::writer::kDateType, 8);
    widths.AddRecord({Cell::Text(""), Cell::Number(1), Cell::Missing(), Cell::Date(2000, 1, 1)});
    DatabaseBuilder fixed = Three();
    fixed.SetLayoutByte(sdb::writer::kFixedLayout);
    // name:text:5 with ABCD and XY, the first block's length 6 made 0.
    DatabaseBuilder two;
    two.AddField("name", sdb::writer::kTextType, 5).AddRecord({Cell::Text("ABCD")}).AddRecord({Cell::Text("XY")});
    // Offset 0x856 is 2134, the low length byte of the block at 2132. With length 0 the chain
    // takes the record's own bytes at 2136 as the next header: flag, 'A', 'B', 'C'. Its length is
    // then 'B' + 256 * 'C' = 66 + 17152 = 17218, and 2136 + 4 + 17218 = 19358, the end told in the
    // second line.
    const std::vector<uint8_t> zeroLength = Changed(two.Build(), 0x856, 0);
    // The fixed layout cut inside the last record's unused end of its text.
    DatabaseBuilder padded;
    padded.AddField("A", sdb::writer::kTextType, 6).AddField("B", sdb::writer::kTextType, 6);
    padded.SetLayoutByte(sdb::writer::kFixedLayout);
    // In the fixed layout each text fills its width, so a record is 2 + 6 + 6 = 14 bytes. The last
    // text, "ab" with its ending byte, uses 3 of its 6, so a cut of one or two bytes takes nothing
    // of the text itself and must still be told.
    for (int i = 0; i < 3; ++i) padded.AddRecord({Cell::Text("r"), Cell::Text("ab")});
    const sdb::writer::BuiltFile pad = padded.Assemble();
    const std::string padLast = std::to_string(pad.recordPositions[2]);
    const std::string padEnd = std::to_string(pad.recordPositions[2] + 14);
    return {
        {"sound", three.bytes, 0, {"no problem found: 3 records, 0 blocks passed over"}},
        {"sound, fixed layout", fixed.Build(), 0, {"no problem found: 3 records, 0 blocks passed over"}},
        {"sound, with a block passed over at the end",
         skipped.Build(),
         0,
         {"no problem found: 3 records, 1 block passed over"}},
        {"no records", sdb::testing::Empty().Build(), 0, {"no problem found: 0 records, 0 blocks passed over"}},
        // The last record's block one byte shorter than its record: the
        // chain then leads to one byte before the end.
        {"a record block shorter than its record",
         Changed(three.bytes, at[2] - 2, static_cast<uint8_t>(three.bytes[at[2] - 2] - 1)),
         5,
         {"offset " + std::to_string(at[2] - 4) +
              ": the record block holds 15 bytes, its flag bytes and values "
              "take 16 bytes",
          "offset " + std::to_string(size - 1) +
              ": the file ends after 1 byte of a block header (a header is 4 "
              "bytes)"}},
        {"a record block longer than the file",
         Changed(three.bytes, at[2] - 2, 17),
         5,
         {"offset " + std::to_string(at[2] - 4) +
          ": the record block runs past the end of the file: its 17 bytes "
          "end at " +
          std::to_string(size + 1) + ", the file at " + s}},
        {"a cut inside the last record",
         sdb::writer::Cut(three.bytes, at[2] + 3),
         5,
         {"offset " + std::to_string(at[2]) +
          ": the record runs past the end of the file: its flag bytes and "
          "values end at " +
          std::to_string(at[2] + 16) + ", the file at " + std::to_string(at[2] + 3)}},
        {"a cut before the last record's block",
         sdb::writer::Cut(three.bytes, at[2] - 4),
         5,
         {"offset " + std::to_string(at[2] - 4) + ": the data ends after 2 of the 3 records the header announces"}},
        {"a cut inside the last record's block header",
         sdb::writer::Cut(three.bytes, at[2] - 2),
         5,
         {"offset " + std::to_string(at[2] - 4) + ": the data ends after 2 of the 3 records the header announces"}},
        {"a record block after the records announced",
         extra.Build(),
         5,
         {"offset " + std::to_string(at[2] - 4) + ": a record block after the 2 records the header announces"}},
        {"bytes after the last block",
         tail.Build(),
         5,
         {"offset " + s + ": the file ends after 2 bytes of a block header (a header is 4 bytes)"}},
        {"a passed-over block that runs past the end",
         longSkip.Build(),
         5,
         {"offset " + s + ": the passed-over block runs past the end of the file: its 40 bytes end at " +
          std::to_string(size + 44) + ", the file at " + std::to_string(size + 7)}},
        {"the first block's length made 0",
         zeroLength,
         5,
         {"offset 2132: the record block holds 0 bytes, its flag bytes and values take 6 bytes",
          "offset 2136: the record block runs past the end of the file: its 17218 bytes end at 19358, the file at " +
              std::to_string(zeroLength.size())}},
        {"fixed layout, one byte of the last text's unused end cut",
         sdb::writer::Cut(pad.bytes, pad.bytes.size() - 1),
         5,
         {"offset " + padLast + ": the record runs past the end of the file: its flag bytes and values end at " +
          padEnd + ", the file at " + std::to_string(pad.bytes.size() - 1)}},
        {"fixed layout, two bytes of the last text's unused end cut",
         sdb::writer::Cut(pad.bytes, pad.bytes.size() - 2),
         5,
         {"offset " + padLast + ": the record runs past the end of the file: its flag bytes and values end at " +
          padEnd + ", the file at " + std::to_string(pad.bytes.size() - 2)}},
        {"type codes and widths no record can use",
         widths.Build(),
         5,
         {"offset 2104: field 1 'T0': a text of width 0 holds no character",
          "offset 2132: field 2 'N4': the width 4 is narrower than the field's 8-byte value",
          "offset 2164: field 3 'X': the type code 9 is not one of 1 to 6, so the field never has a value"}},
    };
}

// Compares the whole output, so a line too many fails as well as one missing. A check writes its
// findings to stdout, and stderr must stay empty even for a damaged file.
TEST(SdbdumpCheck, EachFileOnItsOwn) {
    const ScratchFolder scratch("sdbdump_check_test");
    for (const CheckCase& c : Cases()) {
        // The same path serves all cases, each replacing the file before it.
        const std::string path = (scratch / "checked.sdb").string();
        sdb::tools::publish::WriteFileAtomically(path, c.bytes);
        const ToolRun r = RunTool(ToolBeside("sdbdump"), {"--check", path}, scratch.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out << r.err;
        std::string expected;
        // The tool puts the path before each line, so the table holds only what follows it.
        for (const std::string& line : c.lines) expected += path + ": " + line + "\n";
        EXPECT_EQ(r.out, expected) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

// What --check finds, every mode that reads the records tells: exit 5, and
// each place and message in the warning lines of its kind.
TEST(SdbdumpCheck, EveryModeTellsWhatTheCheckFinds) {
    const ScratchFolder scratch("sdbdump_check_test");
    // The modes that are there in any build. The two below are added only where the build has the
    // library they need.
    std::vector<std::vector<std::string>> modes = {
        {"--format", "csv"}, {"--format", "table"}, {"--format", "jsonl", "--positions"}, {"--trace"}};
#if SDBDUMP_HAVE_SQLITE
    // One output path serves all the damaged files in turn, so a run can meet the output of the
    // run before it; hence --force.
    modes.push_back({"--format", "sqlite", "--force", "--keep-partial", "--output", (scratch / "out.db").string()});
#endif
#if SDBDUMP_HAVE_XLSX
    modes.push_back({"--format", "xlsx", "--force", "--keep-partial", "--output", (scratch / "out.xlsx").string()});
#endif
    for (const CheckCase& c : Cases()) {
        // Sound files have no finding to look for. The filter takes in the fixed-layout cuts and
        // the field table case as well as the broken chains.
        if (c.exitCode != 5) continue;
        const std::string path = (scratch / "damaged.sdb").string();
        sdb::tools::publish::WriteFileAtomically(path, c.bytes);
        for (const std::vector<std::string>& mode : modes) {
            const std::string label = c.name + " " + ::testing::PrintToString(mode);
            std::vector<std::string> args = mode;
            args.push_back(path);
            const ToolRun r = RunTool(ToolBeside("sdbdump"), args, scratch.path());
            EXPECT_EQ(r.exitCode, 5) << label << "\n" << r.err;
            for (const std::string& line : c.lines) {
                // The first ": " parts the offset from the message. A message can hold another
                // one, as in "offset 2104: field 1 'T0': a text of width 0 ...", so the search
                // must not start from the end.
                const size_t colon = line.find(": ");
                const std::string offset = line.substr(0, colon);
                const std::string message = line.substr(colon + 2);
                const size_t at = r.err.find(path + ": ");
                EXPECT_NE(at, std::string::npos) << label;
                // Offset and message are looked for separately, which leaves the wording between
                // them to the mode. Here the findings are on stderr, as stdout carries the dump.
                EXPECT_NE(r.err.find(offset), std::string::npos) << label << "\n" << r.err;
                EXPECT_NE(r.err.find(message), std::string::npos) << label << "\n" << r.err;
            }
        }
    }
}

// Several files in one run: each gets its own lines in the order given, a file that cannot be
// checked does not stop those after it, and a summary follows with the exit status.
TEST(SdbdumpCheck, SeveralFilesAndTheWorstStatus) {
    const ScratchFolder scratch("sdbdump_check_test");
    const std::string sound = (scratch / "sound.sdb").string();
    const std::string cut = (scratch / "cut.sdb").string();
    const std::string none = (scratch / "none.sdb").string();
    const std::string missing = (scratch / "missing.sdb").string();
    const sdb::writer::BuiltFile three = Three().Assemble();
    sdb::tools::publish::WriteFileAtomically(sound, three.bytes);
    // Cut right before the third block's header, so the chain breaks cleanly after two whole
    // records and the one finding is the missing third.
    sdb::tools::publish::WriteFileAtomically(cut, sdb::writer::Cut(three.bytes, three.recordPositions[2] - 4));
    // Shorter than the header of 2104 bytes, so this file is refused as no database at all instead
    // of being reported as damaged.
    sdb::tools::publish::WriteFileAtomically(none, std::vector<uint8_t>(100, 'x'));
    const std::string ok = ": no problem found: 3 records, 0 blocks passed over\n";
    const std::string damaged = ": offset " + std::to_string(three.recordPositions[2] - 4) +
                                ": the data ends after 2 of the 3 records the header announces\n";
    const std::string refused = "sdbdump: error: " + none +
                                ": not a Smart DataBase file: it is 100 bytes long, shorter than a header (2104 "
                                "bytes)\n";
    // The first summary line. A file that is missing or refused counts as not checked, so the
    // three counts add up to the number of files given.
    auto summary = [](int files, const std::string& counts, int status) {
        return "summary of " + std::to_string(files) + " files: " + counts +
               " (the exit status is the worst of theirs: " + std::to_string(status) + ")\n";
    };
    // The line for the one kind of damage used here. It names all the files given but counts only
    // those that have the damage, and it is absent when every file is sound.
    auto fewer = [](int files) {
        return "summary of " + std::to_string(files) + " files: 1 file with fewer_records, 1 place in all\n";
    };
    // The statuses show that "worst" is not the highest number: 7 for a file that is no database
    // outranks the 5 of a damaged one, but 2 for a missing file outranks both. The same file given
    // twice is checked and counted twice.
    const struct {
        std::vector<std::string> files;
        int exitCode;
        std::string out;
        std::string err;
    } cases[] = {
        // The last lines sum the files up, each kind of damage over all of them.
        {{sound, sound}, 0, sound + ok + sound + ok + summary(2, "2 sound, 0 damaged, 0 not checked", 0), ""},
        {{sound, cut},
         5,
         sound + ok + cut + damaged + summary(2, "1 sound, 1 damaged, 0 not checked", 5) + fewer(2),
         ""},
        {{none, cut, sound},
         7,
         cut + damaged + sound + ok + summary(3, "1 sound, 1 damaged, 1 not checked", 7) + fewer(3),
         refused},
        {{cut, missing, none},
         2,
         cut + damaged + summary(3, "0 sound, 1 damaged, 2 not checked", 2) + fewer(3),
         "sdbdump: error: " + missing + ": No such file or directory\n" + refused},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--check"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const ToolRun r = RunTool(ToolBeside("sdbdump"), args, scratch.path());
        const std::string label = ::testing::PrintToString(c.files);
        EXPECT_EQ(r.exitCode, c.exitCode) << label << "\n" << r.err;
        // stdout and stderr are compared separately. Refusals go to stderr, so a refused file
        // leaves no line of its own among the findings, only its place in the counts.
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, c.err) << label;
    }
}

// Options that --check cannot be combined with are usage errors with exit status 1, even though
// the file itself is sound.
TEST(SdbdumpCheck, WhatDoesNotGoWithIt) {
    const ScratchFolder scratch("sdbdump_check_test");
    const std::string path = (scratch / "three.sdb").string();
    sdb::tools::publish::WriteFileAtomically(path, Three().Build());
    for (const char* option : {"--schema", "--trace", "--raw", "--positions", "--no-header"}) {
        const ToolRun r = RunTool(ToolBeside("sdbdump"), {"--check", option, path}, scratch.path());
        EXPECT_EQ(r.exitCode, 1) << option;
        EXPECT_EQ(r.err, std::string("sdbdump: ") + option + " does not go with --check\nTry 'sdbdump --help'.\n");
    }
    // --limit takes a value, so it stands outside the loop, and only its exit status is checked.
    const ToolRun limit = RunTool(ToolBeside("sdbdump"), {"--check", "--limit", "1", path}, scratch.path());
    EXPECT_EQ(limit.exitCode, 1);
    const ToolRun noFile = RunTool(ToolBeside("sdbdump"), {"--check"}, scratch.path());
    EXPECT_EQ(noFile.exitCode, 1);
    EXPECT_NE(noFile.err.find("no FILE given to check"), std::string::npos) << noFile.err;
    // Without --check two files are refused, even when both are the same path.
    const ToolRun two = RunTool(ToolBeside("sdbdump"), {path, path}, scratch.path());
    EXPECT_EQ(two.exitCode, 1);
    EXPECT_NE(two.err.find("one FILE at a time (--check takes several)"), std::string::npos) << two.err;
    // The help says what the check cannot see.
    const ToolRun help = RunTool(ToolBeside("sdbdump"), {"--help"}, scratch.path());
    EXPECT_NE(help.out.find("--check FILE..."), std::string::npos);
    EXPECT_NE(help.out.find("It cannot see a byte changed inside"), std::string::npos) << help.out;
}

// A byte the code page leaves undefined is no damage: --check and --schema
// count the U+FFFD it is shown as (of the names and of the records read) and
// exit as for the same file without it.
TEST(SdbdumpCheck, UndefinedBytesAreCountedNotFound) {
    const ScratchFolder scratch("sdbdump_check_test");
    const std::string path = (scratch / "undefined.sdb").string();
    // 0x81, 0x8D and 0x90 are holes of code page 1252; 437 has none.
    DatabaseBuilder holes;
    // A hex escape in a C++ literal takes in all the hex digits that follow it, so a letter such
    // as 'b' right after \x81 would become part of the byte. Here each escape ends its string or
    // is followed by a backslash.
    holes.AddField("A", sdb::writer::kTextType, 5).AddField("N\x90", sdb::writer::kTextType, 5);
    holes.AddRecord({Cell::Text("a\x81"), Cell::Text("b")});
    // With cp1252 the count is 4: one in the name of the second field, one in the first record and
    // two in this one. Cutting the file before this record leaves 2, as the last case expects.
    holes.AddRecord({Cell::Text("\x8D\x8D"), Cell::Missing()});
    const sdb::writer::BuiltFile built = holes.Assemble();
    DatabaseBuilder nameOnly;
    nameOnly.AddField("\x81", sdb::writer::kTextType, 5).AddRecord({Cell::Text("plain")});
    // The header of the second record's block, where the cut file ends and where the finding must
    // point.
    const std::string cutAt = std::to_string(built.recordPositions[1] - 4);
    // `check` can hold two lines of output. The second carries its own path prefix inside the
    // string, because the comparison below adds the path only once, at the front.
    const struct {
        std::string name;
        std::vector<uint8_t> bytes;
        const char* encoding;
        int exitCode;
        std::string check;   // stdout, after "FILE: "
        std::string schema;  // the line of --schema, or none
    } cases[] = {
        {"holes", built.bytes, "cp1252", 0,
         "no problem found: 2 records, 0 blocks passed over\n" + path +
             ": 4 bytes that cp1252 leaves undefined were shown as U+FFFD\n",
         "text: 4 bytes that cp1252 leaves undefined were shown as U+FFFD\n"},
        {"one in a name", nameOnly.Build(), "1252", 0,
         "no problem found: 1 record, 0 blocks passed over\n" + path +
             ": 1 byte that cp1252 leaves undefined was shown as U+FFFD\n",
         "text: 1 byte that cp1252 leaves undefined was shown as U+FFFD\n"},
        {"a page with no holes", built.bytes, "437", 0, "no problem found: 2 records, 0 blocks passed over\n", ""},
        {"cut before the second record", sdb::writer::Cut(built.bytes, built.recordPositions[1] - 4), "cp1252", 5,
         "offset " + cutAt + ": the data ends after 1 of the 2 records the header announces\n" + path +
             ": 2 bytes that cp1252 leaves undefined were shown as U+FFFD\n",
         "text: 2 bytes that cp1252 leaves undefined were shown as U+FFFD\n"},
    };
    // Each case runs the check and the schema on the same file with the same code page. The count
    // of undefined bytes must agree between the two and must not change the exit status: 0 for a
    // whole file, 5 for the cut one.
    for (const auto& c : cases) {
        sdb::tools::publish::WriteFileAtomically(path, c.bytes);
        const ToolRun check =
            RunTool(ToolBeside("sdbdump"), {"--check", "--encoding", c.encoding, path}, scratch.path());
        EXPECT_EQ(check.exitCode, c.exitCode) << c.name << "\n" << check.err;
        // The page is given as "cp1252" or as "1252", and the output names it cp1252 in both
        // cases.
        EXPECT_EQ(check.out, path + ": " + c.check) << c.name;
        EXPECT_EQ(check.err, "") << c.name;
        const ToolRun schema =
            RunTool(ToolBeside("sdbdump"), {"--schema", "--encoding", c.encoding, path}, scratch.path());
        // --schema reads every record for the count, and tells the damage it meets as every mode does.
        EXPECT_EQ(schema.exitCode, c.exitCode) << c.name << "\n" << schema.err;
        const size_t fields = schema.out.find("fields: ");
        ASSERT_NE(fields, std::string::npos) << schema.out;
        // The line comes right after the count of fields, where there is one.
        const size_t next = schema.out.find('\n', fields) + 1;
        // Where no byte is undefined the line must be absent altogether, not present with a count
        // of 0.
        if (c.schema.empty()) {
            EXPECT_EQ(schema.out.find("text: "), std::string::npos) << c.name << "\n" << schema.out;
        } else {
            // Only the start of what follows the "fields: " line is compared, so the rest of the
            // schema can change without touching this test.
            EXPECT_EQ(schema.out.substr(next, c.schema.size()), c.schema) << c.name << "\n" << schema.out;
        }
        if (c.exitCode == 0) {
            EXPECT_EQ(schema.err, "") << c.name;
        } else {
            // The schema tells damage on stderr, while the check told the same damage on stdout.
            EXPECT_NE(schema.err.find("the data ends after 1 of the 2 records"), std::string::npos) << schema.err;
        }
    }
}

}  // namespace

namespace {

// A FILE with a wildcard that names no file itself (quoted, or where no
// shell expands it, as on Windows) stands for the files it matches.
TEST(SdbdumpFiles, AWildcardStandsForTheFilesItMatches) {
    const ScratchFolder scratch("sdbdump_files_test");
    const std::string a = (scratch / "a.sdb").string();
    const std::string b = (scratch / "b.sdb").string();
    sdb::tools::publish::WriteFileAtomically(a, Three().Build());
    sdb::tools::publish::WriteFileAtomically(b, Three().Build());
    // A valid database under another extension, so only its name can keep it out of the check
    // below.
    sdb::tools::publish::WriteFileAtomically((scratch / "c.txt").string(), Three().Build());
    const std::string pattern = (scratch / "*.sdb").string();

    const ToolRun check = RunTool(ToolBeside("sdbdump"), {"--check", pattern}, scratch.path());
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(check.out.find(a + ": no problem found"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(b + ": no problem found"), std::string::npos) << check.out;
    // stdout names each file checked, so the absence of this name shows that the pattern took in
    // the .sdb files alone.
    EXPECT_EQ(check.out.find("c.txt"), std::string::npos) << check.out;

    // A mode of one FILE refuses a pattern of two, as two FILEs.
    const ToolRun dump = RunTool(ToolBeside("sdbdump"), {pattern}, scratch.path());
    // The pattern counts as the files it stands for: one argument that matches two files is
    // refused just as two arguments are.
    EXPECT_EQ(dump.exitCode, 1) << dump.err;  // a usage error
    EXPECT_NE(dump.err.find("one FILE at a time"), std::string::npos) << dump.err;

    // A pattern that matches nothing is read as a name, and said to be missing.
    const std::string none = (scratch / "*.none").string();
    const ToolRun missing = RunTool(ToolBeside("sdbdump"), {"--format", "csv", none}, scratch.path());
    EXPECT_NE(missing.exitCode, 0);
    // The message must hold the pattern as it was given, so the user sees which name was looked
    // for.
    EXPECT_NE(missing.err.find(none), std::string::npos) << missing.err;
}

}  // namespace
