// sdbdump --salvage as a user runs it on a damaged file: every format gives
// the records that stand, each at its position, and tells what was lost
// with exit 5; a damaged field table is told and not guessed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats.h"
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

class SdbdumpSalvage : public ::testing::Test {
  protected:
    SdbdumpSalvage() : scratch_("sdbdump_salvage_test") {}
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (scratch_ / name).string();
        sdb::tools::publish::WriteFileAtomically(path, bytes);
        return path;
    }
    ToolRun Dump(const std::vector<std::string>& args) { return RunTool(ToolBeside("sdbdump"), args, scratch_.path()); }
    ScratchFolder scratch_;
};

// Twelve records; the header announces 4, the block length of record 3 is
// wrong and the blocks of records 7 and 8 are zero bytes.
struct Damaged {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> standing;  // the positions of the records that stand
    uint32_t zeroedAt;               // the block of record 7
};

Damaged MakeDamaged() {
    DatabaseBuilder b;
    b.AddField("name", sdb::writer::kTextType, 8).AddField("n", sdb::writer::kNumberType, 8);
    for (int i = 1; i <= 12; ++i)
        b.AddRecord({Cell::Text(std::string("r").append(std::to_string(i))), Cell::Number(i)});
    const sdb::writer::BuiltFile built = b.Assemble();
    const std::vector<uint32_t>& at = built.recordPositions;
    Damaged d{built.bytes, {}, at[6] - 4};
    d.bytes[0x810] = 4;
    d.bytes[at[2] - 2] += 3;
    std::fill(d.bytes.begin() + at[6] - 4, d.bytes.begin() + at[8] - 4, 0);
    for (size_t i = 0; i < at.size(); ++i) {
        if (i != 6 && i != 7) d.standing.push_back(at[i]);
    }
    return d;
}

// The CSV of the records at these positions, the i-th of them record k of
// the twelve: its name "rk" and its number k.
std::string Lines(const std::vector<uint32_t>& positions, const std::string& header) {
    std::string out = header;
    for (size_t i = 0; i < positions.size(); ++i) {
        const std::string k = std::to_string(i < 6 ? i + 1 : i + 3);
        out.append(std::to_string(positions[i])).append(",r").append(k).append(",").append(k).append("\n");
    }
    return out;
}

TEST_F(SdbdumpSalvage, EveryFormatGivesTheRecordsThatStandAndTellsWhatWasLost) {
    const Damaged d = MakeDamaged();
    const std::string file = Write("damaged.sdb", d.bytes);
    const ToolRun plain = Dump({"--format", "csv", "--positions", file});
    EXPECT_EQ(plain.exitCode, 5);
    const ToolRun csv = Dump({"--salvage", "--format", "csv", "--positions", file});
    EXPECT_EQ(csv.exitCode, 5) << csv.err;
    EXPECT_EQ(csv.out, Lines(d.standing, "_position,name,n\n"));
    EXPECT_LT(plain.out.size(), csv.out.size());
    const std::string lost = "1 range of bytes from which no record came back: offset " + std::to_string(d.zeroedAt) +
                             ": " + std::to_string(d.standing[6] - 4 - d.zeroedAt) +
                             " bytes: a run of zero bytes where a block header should be";
    EXPECT_NE(csv.err.find(lost), std::string::npos) << csv.err;
    EXPECT_NE(csv.err.find("the block length says 16 bytes, but its record takes 13 bytes"), std::string::npos)
        << csv.err;
    EXPECT_NE(csv.err.find("the header announces 4 records, 10 stand"), std::string::npos) << csv.err;

    // The other formats: the same records at the same positions, the same
    // warnings, the same exit.
    const ToolRun jsonl = Dump({"--salvage", "--format", "jsonl", "--positions", file});
    const ToolRun table = Dump({"--salvage", "--positions", file});
    for (const ToolRun* run : {&jsonl, &table}) {
        EXPECT_EQ(run->exitCode, 5);
        EXPECT_EQ(run->err, csv.err);
        for (const uint32_t p : d.standing) EXPECT_NE(run->out.find(std::to_string(p)), std::string::npos) << p;
    }
    for (const char* format : {"sqlite", "xlsx"}) {
        if (!sdb::tools::dump::FindFormat(format)->available()) continue;
        const std::string out = (scratch_ / (std::string("out.") + format)).string();
        const ToolRun run = Dump({"--salvage", "--format", format, "--output", out, file});
        EXPECT_EQ(run.exitCode, 5) << format << ": " << run.err;
        EXPECT_NE(run.err.find(lost), std::string::npos) << format << ": " << run.err;
    }
    // The report counts them.
    const std::string report = (scratch_ / "report.json").string();
    EXPECT_EQ(Dump({"--salvage", "--format", "csv", "--report", report, file}).exitCode, 5);
    const std::string json = sdb::testing::ReadFile(report);
    EXPECT_NE(json.find("\"records_written\": 10,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"salvaged\": 10,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"kind\": \"lost_range\""), std::string::npos) << json;
    // One record after the count the header announces, read where it stands.
    const ToolRun at = Dump({"--salvage", "--format", "csv", "--at", std::to_string(d.standing[9]), file});
    EXPECT_EQ(at.out, "name,n\nr12,12\n") << at.err;
}

TEST_F(SdbdumpSalvage, ADamagedFieldTableIsToldAndTheFileReadAsWithoutIt) {
    DatabaseBuilder b;
    b.AddField("name", sdb::writer::kTextType, 8).AddField("n", sdb::writer::kNumberType, 8);
    b.AddRecord({Cell::Text("a"), Cell::Number(1)}).SetHeaderByte(0x838 + 28 + 4, 12);
    const std::string file = Write("typed.sdb", b.Build());
    const ToolRun salvage = Dump({"--salvage", "--format", "csv", file});
    const ToolRun plain = Dump({"--format", "csv", file});
    EXPECT_EQ(salvage.exitCode, 5);
    EXPECT_EQ(salvage.out, plain.out);
    EXPECT_NE(salvage.err.find(file + ": cannot salvage: the field table is damaged: field 2 'n': the type code 12"),
              std::string::npos)
        << salvage.err;
    const ToolRun check = Dump({"--salvage", "--check", file});
    EXPECT_EQ(check.exitCode, 1);
}

}  // namespace
