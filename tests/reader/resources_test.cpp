// What reading costs: no heap block per record, and one host read per buffer
// of a file read from start to end.

#include <gtest/gtest.h>

#include "document.h"
#include "hargen.h"
#include "support/heap_seam.h"

namespace sdb::testing {
namespace {

using writer::Cell;
using writer::DatabaseBuilder;

DatabaseBuilder ManyRecords(int count, bool passedOverBlocks) {
    DatabaseBuilder builder;
    builder.AddField("T", 1, 12).AddField("N", 3, 8).AddField("D", 5, 8);
    for (int i = 0; i < count; ++i) {
        const std::string text(static_cast<size_t>(i % 13), static_cast<char>('a' + i % 26));
        builder.AddRecord(
            {Cell::Text(text), i % 4 ? Cell::Number(i) : Cell::Missing(), Cell::Date(2000, 1, 1 + i % 28)});
        if (passedOverBlocks && i % 50 == 0) builder.AddSkipBlock(0x80, 6);
    }
    return builder;
}

TEST(Resources, ReadingRecordsTakesNoHeapBlock) {
    constexpr int kRecords = 1000;
    constexpr int kRounds = 100;  // 100,000 records in all
    Document doc(ManyRecords(kRecords, true));
    doc.Prepare();
    const ReadPosition start = doc.Copy();
    const uint32_t startTell = doc.Tell();

    int records = 0;
    HeapCounts atTen{};
    doc.host.onRecordBreak = [&](int, uint32_t) {
        if (++records == 10) atTen = CurrentHeapCounts();
        doc.host.calls.clear();
        return uint16_t{0};
    };
    for (int round = 0; round < kRounds; ++round) {
        doc.Restore(start);
        doc.Seek(startTell);
        ASSERT_EQ(doc.Read(), 1);
    }
    ASSERT_EQ(records, kRecords * kRounds);
    const HeapCounts after = CurrentHeapCounts();
    EXPECT_EQ(after.live, atTen.live);
    EXPECT_EQ(after.allocations, atTen.allocations);
}

class BufferSize : public ::testing::Test {
  protected:
    void TearDown() override { UTClearGlobalOption(SDB_OPTION_BUFFER_KB); }
};

// The stream's first read is at the header (0x810); from there on every read
// takes the next buffer full, so a packed file read from start to end costs
// one read per buffer.  (A passed-over block whose body crosses the end of a
// buffer would make the next read begin after that body instead.)  When the reader reaches the end, the walk after the
// last record looks for four header bytes there, and each byte past the end
// asks the host once more.
TEST_F(BufferSize, ASequentialReadReadsEachBufferOnce) {
    const DatabaseBuilder withoutTrailer = ManyRecords(2000, false);
    DatabaseBuilder withTrailer = withoutTrailer;
    withTrailer.AddRawBlock(0, 0x00, {});  // a block the record count never reaches

    for (uint32_t kb : {1u, 2u, 4u, 7u}) {
        for (bool trailer : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << kb << " KB, " << (trailer ? "a block after the last record" : "no block after it"));
            if (kb == 2) {
                UTClearGlobalOption(SDB_OPTION_BUFFER_KB);  // the default
            } else {
                UTSetBufferSizeKb(kb);
            }
            const Bytes bytes = (trailer ? withTrailer : withoutTrailer).Build();
            Document doc(bytes);
            doc.Open();
            doc.Section();
            ASSERT_EQ(doc.Read(), 1);
            EXPECT_EQ(doc.position().recordIndex, 2000);

            const uint32_t buffer = kb * 1024;
            const size_t size = bytes.size();
            const size_t fills = (size - 0x810 + buffer - 1) / buffer;
            std::vector<int64_t> filled;  // where each read that brought bytes began
            int empty = 0;
            for (const HostIoCall& call : doc.io.calls) {
                if (call.op != HostIoCall::Op::Read) continue;
                if (call.result > 0) {
                    filled.push_back(call.position);
                } else {
                    EXPECT_EQ(call.position, static_cast<int64_t>(size));
                    ++empty;
                }
            }
            ASSERT_EQ(filled.size(), fills);
            for (size_t k = 0; k < fills; ++k) EXPECT_EQ(filled[k], static_cast<int64_t>(0x810 + k * buffer)) << k;
            EXPECT_EQ(empty, trailer ? 0 : 4);
            EXPECT_EQ(doc.io.CountOf(HostIoCall::Op::Read), static_cast<int>(fills) + (trailer ? 0 : 4));
        }
    }
}

}  // namespace
}  // namespace sdb::testing
