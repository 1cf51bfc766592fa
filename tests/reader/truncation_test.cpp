// Files that end too soon: a record count that promises more records than
// the data holds, a record cut short, and a file cut at every byte.

#include <gtest/gtest.h>

#include <algorithm>

#include "document.h"

namespace sdb::testing {
namespace {

using writer::Cell;
using writer::DatabaseBuilder;

std::string FfText(size_t count) {
    return std::string(count, '\xff');
}
const Bytes kFf8 = Repeat(8, 0xFF);

TEST(Truncation, RecordsThatTheDataDoesNotHoldAreNotDelivered) {
    for (bool trailingBlock : {false, true}) {
        SCOPED_TRACE(trailingBlock ? "a passed-over block after the last record" : "the last record ends the file");
        DatabaseBuilder builder;
        builder.AddField("T", 1, 4).AddField("N", 3, 8).SetRecordCount(5);
        builder.AddRecord({Cell::Text("a"), Cell::Eight({1, 1, 1, 1, 1, 1, 1, 1})});
        builder.AddSkipBlock(0x40, 2);
        builder.AddRecord({Cell::Text("b"), Cell::Missing()});
        builder.AddRecord({Cell::Missing(), Cell::Eight({3, 3, 3, 3, 3, 3, 3, 3})});
        if (trailingBlock) builder.AddSkipBlock(0x80, 3);
        const std::vector<uint32_t> at = builder.RecordPositions();
        Document doc(builder);
        doc.Prepare();

        EXPECT_EQ(doc.Read(), -1);
        EXPECT_EQ(doc.Take(),
                  (Lines{TextLine("a"), EightLine(Repeat(8, 1)), BreakLine(at[0]), TextLine("b"), NullLine(),
                         BreakLine(at[1]), NullLine(), EightLine(Repeat(8, 3)), BreakLine(at[2]), kEndLine}));
        EXPECT_EQ(doc.position().recordIndex, 3);
        EXPECT_EQ(doc.proc->inReadLoop, 0u);
        EXPECT_EQ(doc.Tell(), static_cast<uint32_t>(doc.position().recordPos));

        EXPECT_EQ(doc.Read(), -1);
        EXPECT_EQ(doc.Take(), Lines{kEndLine});
        EXPECT_EQ(doc.position().recordIndex, 3);
    }
}

// A record that begins inside the data and runs past its end: every missing
// byte reads as 0xFF, so flags say "present", texts fill up with 0xFF
// characters to their width or 1024, and 8-byte values are all 0xFF.
TEST(Truncation, ARecordRunningPastTheEndIsDeliveredWithBytesOf0xFF) {
    struct Case {
        const char* name;
        std::vector<Cell> cells;
        size_t keep;  // bytes of the record's body left
        Lines values;
    };
    const Case cases[] = {
        {"cut in the first text",
         {Cell::Text("ABC"), Cell::Number(1), Cell::Text("long"), Cell::Time(1, 2, 3)},
         5,
         {TextLine("A\xff\xff\xff\xff"), EightLine(kFf8), TextLine(FfText(1024)), EightLine(kFf8)}},
        {"cut in the flag bytes",
         {Cell::Missing(9), Cell::Missing(3), Cell::Text("long"), Cell::Time(1, 2, 3)},
         2,
         {NullLine(), NullLine(), TextLine(FfText(1024)), EightLine(kFf8)}},
        {"cut after the flag bytes",
         {Cell::Text("ABC"), Cell::Number(1), Cell::Text("long"), Cell::Time(1, 2, 3)},
         4,
         {TextLine(FfText(5)), EightLine(kFf8), TextLine(FfText(1024)), EightLine(kFf8)}},
    };
    for (uint8_t layout : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "layout " << int{layout} << ", " << c.name);
            DatabaseBuilder builder;
            builder.AddField("A", 1, 5).AddField("B", 3, 8).AddField("C", 2, 2000).AddField("D", 6, 8);
            builder.SetLayoutByte(layout);
            builder.AddRecord({Cell::Text("r0"), Cell::Missing(), Cell::Text("x"), Cell::Missing()});
            builder.AddRecord(c.cells);
            const std::vector<uint32_t> at = builder.RecordPositions();
            Document doc(writer::Cut(builder.Build(), at[1] + c.keep), TypesOf(builder));
            doc.Prepare();
            // The cut record is the last one, and a cut one: the loop ends
            // with -1, not 1, and a host tells the file from a complete one.
            EXPECT_EQ(doc.Read(), -1);
            EXPECT_EQ(doc.Take(), Cat({{TextLine("r0"), NullLine(), TextLine("x"), NullLine(), BreakLine(at[0])},
                                       c.values,
                                       {BreakLine(at[1]), kEndLine}}));
            EXPECT_EQ(doc.position().recordIndex, 2);
            EXPECT_EQ(doc.proc->inReadLoop, 0u);
            EXPECT_EQ(doc.Tell(), static_cast<uint32_t>(doc.position().recordPos));
            // Every record is read: a further read finds the count reached.
            EXPECT_EQ(doc.Read(), 1);
            EXPECT_EQ(doc.Take(), Lines{kEndLine});
        }
    }
}

// Record blocks of length 0, each record reading its flag bytes and values
// from the blocks after it: five 8-byte fields take 45 bytes, so the records
// of the last 44 bytes run into the end of the data.  The first of them is the
// last record the read loop delivers, although the header promises 65535 and
// the next record begins inside the data.
struct OverlappingRecords {
    Bytes file;
    std::vector<uint32_t> at;  // every record block's record position
    int complete = 0;          // records whose values lie inside the data
};

OverlappingRecords MakeOverlappingRecords() {
    constexpr int kBlocks = 40;
    constexpr uint32_t kRecordBytes = 5 + 5 * 8;
    DatabaseBuilder builder;
    for (int k = 0; k < 5; ++k) builder.AddField(Numbered("N", k), 3, 8);
    builder.SetRecordCount(65535);
    for (int i = 0; i < kBlocks; ++i) builder.AddRawBlock(0x00, 0x00, {});
    const writer::BuiltFile built = builder.Assemble();
    OverlappingRecords r;
    r.file = built.bytes;
    for (uint32_t block : built.itemOffsets) r.at.push_back(block + writer::kBlockHeaderSize);
    for (uint32_t position : r.at) r.complete += position + kRecordBytes <= r.file.size() ? 1 : 0;
    return r;
}

TEST(Truncation, ARecordThatRunsIntoTheEndIsTheLastOneTheLoopDelivers) {
    const OverlappingRecords r = MakeOverlappingRecords();
    ASSERT_GT(r.complete, 10);
    ASSERT_LT(r.complete + 5, static_cast<int>(r.at.size()));
    const int delivered = r.complete + 1;
    const Lines zeros(5, EightLine(Repeat(8, 0)));

    Document doc(r.file);
    doc.Prepare();
    EXPECT_EQ(doc.Read(), -1);
    const Lines lines = doc.Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), kEndLine);
    const std::vector<Lines> groups = RecordGroups(lines);
    ASSERT_EQ(groups.size(), static_cast<size_t>(delivered));
    for (int i = 0; i < r.complete; ++i) EXPECT_EQ(groups[i], Cat({zeros, {BreakLine(r.at[i])}})) << "record " << i;
    // The last one delivered read its last byte past the end, as 0xFF.
    EXPECT_EQ(groups.back(), Cat({{zeros.begin(), zeros.end() - 1},
                                  {EightLine(Cat({Repeat(7, 0), {0xFF}}))},
                                  {BreakLine(r.at[delivered - 1])}}));
    // The reading position names the next record, and the stream stands there.
    EXPECT_EQ(doc.position().recordIndex, delivered);
    EXPECT_EQ(static_cast<uint32_t>(doc.position().recordPos), r.at[delivered]);
    EXPECT_EQ(doc.position().nextBlockPos, r.at[delivered + 1] - writer::kBlockHeaderSize);
    EXPECT_EQ(doc.Tell(), r.at[delivered]);
    EXPECT_EQ(doc.proc->inReadLoop, 0u);

    // A further read goes on with the next record, which runs into the end
    // as well: one record, then the end again.
    EXPECT_EQ(doc.Read(), -1);
    const std::vector<Lines> again = RecordGroups(doc.Take());
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].back(), BreakLine(r.at[delivered]));
}

// A stop asked by the break of that record is a stop: 0, no end of the data;
// the next call goes on from the next record.  A copy of the reading position
// taken before it reads it again, and ends the same way.
TEST(Truncation, AStopAtTheRecordThatRunsIntoTheEndAndAResumeBeforeIt) {
    const OverlappingRecords r = MakeOverlappingRecords();
    const int delivered = r.complete + 1;
    Document doc(r.file);
    doc.Prepare();
    ReadPosition copy{};
    uint32_t copyTell = 0;
    doc.host.onRecordBreak = [&](int number, uint32_t) {
        if (number == delivered - 1) {
            copy = doc.Copy();
            copyTell = doc.Tell();
        }
        return uint16_t{number == delivered};
    };
    EXPECT_EQ(doc.Read(), 0);
    Lines lines = doc.Take();
    EXPECT_EQ(lines.back(), BreakLine(r.at[delivered - 1]));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kEndLine), 0);
    EXPECT_EQ(doc.Tell(), r.at[delivered]);

    doc.host.onRecordBreak = nullptr;
    EXPECT_EQ(doc.Read(), -1);
    lines = doc.Take();
    EXPECT_EQ(RecordGroups(lines).size(), 1u);
    EXPECT_EQ(lines.back(), kEndLine);

    doc.Restore(copy);
    doc.Seek(copyTell);
    EXPECT_EQ(copyTell, r.at[delivered - 1]);
    EXPECT_EQ(doc.Read(), -1);
    const std::vector<Lines> groups = RecordGroups(doc.Take());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].back(), BreakLine(r.at[delivered - 1]));
    EXPECT_EQ(doc.position().recordIndex, delivered);
}

// Direct reads are not the loop's: a record that runs into the end is read
// and reported with its break, its result is the break's, and nothing else.
TEST(Truncation, ADirectReadOfARecordThatRunsIntoTheEndIsOnlyThatRecord) {
    const OverlappingRecords r = MakeOverlappingRecords();
    Document doc(r.file);
    doc.Prepare();
    const ReadPosition before = doc.position();
    doc.host.onRecordBreak = [](int, uint32_t) { return uint16_t{7}; };
    const uint32_t last = r.at[r.at.size() - 2];  // the last record block's record begins at the end
    EXPECT_EQ(doc.ReadRecord(last), 7);
    const Lines lines = doc.Take();
    EXPECT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines.back(), BreakLine(last));
    EXPECT_EQ(doc.position().recordPos, before.recordPos);
    EXPECT_EQ(doc.position().nextBlockPos, before.nextBlockPos);
}

// How far each record of a whole file reads: one more than the last byte that
// its flag bytes and values take, not counting the walk to the next record.
// Read with every host read delivering one byte, the host's reads between two
// record breaks name every byte the record took; those from the end of its
// block on are the walk's.
std::vector<size_t> RecordReach(const Bytes& file, const std::vector<uint8_t>& types,
                                const std::vector<size_t>& blockEnd) {
    Document doc(file, types);
    doc.io.chunk = 1;
    doc.Prepare();
    doc.io.ClearLog();
    std::vector<size_t> callsAtBreak;
    doc.host.onRecordBreak = [&](int, uint32_t) {
        callsAtBreak.push_back(doc.io.calls.size());
        return uint16_t{0};
    };
    doc.Read();
    std::vector<size_t> reach;
    size_t from = 0;
    for (size_t i = 0; i < callsAtBreak.size() && i < blockEnd.size(); ++i) {
        size_t end = 0;
        for (size_t c = from; c < callsAtBreak[i]; ++c) {
            const testing::HostIoCall& call = doc.io.calls[c];
            const auto at = static_cast<size_t>(call.position);
            if (call.op == testing::HostIoCall::Op::Read && call.result > 0 && at < blockEnd[i]) {
                end = std::max(end, at + 1);
            }
        }
        reach.push_back(end);
        from = callsAtBreak[i];
    }
    return reach;
}

// A small file with fields of every type, records of both kinds of values
// and passed-over blocks, cut at every byte.  What the cut leaves decides the
// outcome: no data at the first block gives -3; otherwise every record whose
// first byte lies before the cut is delivered, a record the cut leaves whole
// exactly as from the whole file, the record the cut runs through as from a
// file whose bytes from the cut on are all 0xFF; then the end, with 1 when
// every record was delivered and the last one read no byte past the cut, and
// -1 when the data ran out first or the last record ran into the cut.
TEST(Truncation, AFileCutAtEveryByte) {
    for (uint8_t layout : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << "layout " << int{layout});
        DatabaseBuilder builder;
        builder.AddField("T", 1, 6).AddField("U", 2, 3).AddField("N", 3, 8).AddField("M", 4, 8);
        builder.AddField("D", 5, 8).AddField("H", 6, 8).AddField("Z", 0, 2).AddField("S", 7, 3);
        builder.SetLayoutByte(layout);
        builder.AddSkipBlock(0x80, 3, 0x11);
        builder.AddRecord({Cell::Text("abc"), Cell::Text("xyz").WithFill('!'), Cell::Number(1),
                           Cell::Eight({1, 2, 3, 4, 5, 6, 7, 8}), Cell::Date(1999, 12, 31), Cell::Time(12, 0, 0),
                           Cell::Missing(0), Cell::Missing(1)});
        builder.AddSkipBlock(0x40, 0);
        builder.AddRecord({Cell::Missing(9), Cell::Missing(3), Cell::Missing(9), Cell::Number(-1), Cell::Missing(3),
                           Cell::Time(0, 0, 1), Cell::Missing(9), Cell::Missing(3)});
        builder.AddRecord({Cell::Text("~~~~~~").WithFill('?'), Cell::Text(""), Cell::Number(3).WithFlag(0xFF),
                           Cell::Missing(3), Cell::Date(2024, 2, 29), Cell::Missing(9), Cell::Missing(0),
                           Cell::Missing(0)});
        builder.AddSkipBlock(0x80, 5, 0x22);
        builder.AddRecord({Cell::Text("q"), Cell::Missing(9), Cell::Number(4), Cell::Number(5), Cell::Date(2000, 1, 1),
                           Cell::Time(23, 59, 59), Cell::Missing(2), Cell::Missing(2)});
        const writer::BuiltFile file = builder.Assemble();
        const std::vector<uint32_t>& at = file.recordPositions;
        const std::vector<uint8_t> types = TypesOf(builder);
        const size_t size = file.bytes.size();
        const uint32_t first = file.itemOffsets[0];
        const int records = static_cast<int>(at.size());
        // Where each record's block ends.
        std::vector<size_t> blockEnd;
        for (int i = 0; i < records; ++i) {
            const auto next = std::upper_bound(file.itemOffsets.begin(), file.itemOffsets.end(), at[i]);
            blockEnd.push_back(next == file.itemOffsets.end() ? size : *next);
        }

        const std::vector<size_t> reach = RecordReach(file.bytes, types, blockEnd);
        ASSERT_EQ(reach.size(), static_cast<size_t>(records));
        for (int i = 0; i < records; ++i) {
            EXPECT_GT(reach[i], at[i]) << "record " << i;
            EXPECT_LE(reach[i], blockEnd[i]) << "record " << i;
        }

        Lines sectionLines;
        std::vector<Lines> whole;
        {
            Document doc(file.bytes, types);
            doc.Open();
            doc.Section();
            sectionLines = doc.Take();
            ASSERT_EQ(doc.Read(), 1);
            whole = RecordGroups(doc.Take());
            ASSERT_EQ(whole.size(), static_cast<size_t>(records));
        }

        for (size_t n = 0; n <= size; ++n) {
            SCOPED_TRACE(::testing::Message() << "cut at " << n);
            Document doc(writer::Cut(file.bytes, n), types);
            if (n <= first) {
                ASSERT_EQ(doc.Open(), -3);
                EXPECT_EQ(doc.Take(), Lines{kEndLine});
                EXPECT_EQ(doc.Read(), -1);
                EXPECT_EQ(doc.Take(), Lines{kEndLine});
                continue;
            }
            ASSERT_EQ(doc.Open(), 0);
            doc.Section();
            ASSERT_EQ(doc.Take(), sectionLines);

            const int delivered =
                static_cast<int>(std::count_if(at.begin(), at.end(), [&](uint32_t p) { return p < n; }));
            const bool lastRanIntoTheCut = delivered > 0 && reach[delivered - 1] > n;
            EXPECT_EQ(doc.Read(), delivered == records && !lastRanIntoTheCut ? 1 : -1);
            const Lines lines = doc.Take();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), kEndLine);
            const std::vector<Lines> groups = RecordGroups(lines);
            ASSERT_EQ(groups.size(), static_cast<size_t>(delivered));
            EXPECT_EQ(doc.position().recordIndex, delivered);
            EXPECT_EQ(doc.Tell(), static_cast<uint32_t>(doc.position().recordPos));
            if (delivered == 0) continue;

            for (int i = 0; i < delivered; ++i) {
                if (blockEnd[i] <= n) {
                    EXPECT_EQ(groups[i], whole[i]) << "record " << i;
                }
            }
            if (blockEnd[delivered - 1] > n) {
                Bytes padded = writer::Cut(file.bytes, n);
                padded.resize(size, 0xFF);
                Document model(padded, types);
                model.Prepare();
                model.host.onRecordBreak = [&](int number, uint32_t) { return uint16_t{number == delivered}; };
                model.Read();
                const std::vector<Lines> modelGroups = RecordGroups(model.Take());
                ASSERT_EQ(modelGroups.size(), static_cast<size_t>(delivered));
                EXPECT_EQ(groups.back(), modelGroups.back());
            }
        }
    }
}

}  // namespace
}  // namespace sdb::testing
