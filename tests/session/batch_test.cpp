// The host library's batch calls, which the Python package reads records
// through: a column of the batch at a time into the caller's buffers.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "sdb/host/session.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

using sdb::writer::Cell;

// Builds a small database of four records in SetUp and opens a session on it, so that each test
// starts with a fresh session and no batch read yet. A test first loads a batch with
// SdbSessionReadBatch or SdbSessionReadAt, then asks for its columns one by one and compares them
// with the cells written here. The column calls work on the batch the session holds, so the read
// has to come first.
class SessionBatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = (scratch_ / "batch.sdb").string();
        const double inf = std::numeric_limits<double>::infinity();
        sdb::writer::DatabaseBuilder b;
        b.AddField("NAME", sdb::writer::kTextType, 12)
            .AddField("NOTE", 7, 4)
            .AddField("PRICE", sdb::writer::kNumberType, 8)
            .AddField("BORN", sdb::writer::kDateType, 8)
            .AddField("AT", sdb::writer::kTimeType, 8);
        // 0x82 is one byte in the file's code page and comes back as the two UTF-8 bytes C3 A9.
        b.AddRecord(
            {Cell::Text("Caf\x82"), Cell::Missing(), Cell::Number(1.5), Cell::Date(1, 1, 1), Cell::Time(0, 0, 1)});
        // 1e9 and infinity are stored values, not missing ones, yet no date or time can be made of
        // them. They tell "missing" apart from "not a calendar value".
        b.AddRecord({Cell::Missing(), Cell::Missing(), Cell::Missing(), Cell::Number(1e9), Cell::Number(inf)});
        // An empty text is a value too: this record must not turn up among the missing names.
        b.AddRecord({Cell::Text(""), Cell::Missing(), Cell::Number(-2), Cell::Date(1899, 12, 31), Cell::Missing()});
        b.AddRecord({Cell::Text("last one"), Cell::Missing(), Cell::Number(0.25),
                     Cell::Missing(sdb::writer::kSecondNoValueFlag), Cell::Time(23, 59, 59)});
        built_ = b.Assemble();
        sdb::tools::publish::WriteFileAtomically(path_, built_.bytes);
        char error[256] = {};
        ASSERT_EQ(SdbSessionOpen(path_.c_str(), nullptr, &session_, error, sizeof error), SDB_OK) << error;
        // Five fields were added but four count as values: NOTE is left out, which moves PRICE,
        // BORN and AT down by one.
        ASSERT_EQ(SdbSessionValueFieldCount(session_), 4u);
    }
    // GoogleTest runs this even when an assertion in SetUp has failed, so session_ may still be
    // null here.
    void TearDown() override { SdbSessionClose(session_); }

    const sdb::testing::ScratchFolder scratch_{"session_batch_test"};
    std::string path_;
    sdb::writer::BuiltFile built_;
    SdbSession* session_ = nullptr;
};

constexpr uint32_t kName = 0, kPrice = 1, kBorn = 2, kAt = 3;  // value indexes
// Fills the output buffers beforehand, so that an entry the call did not write can be recognised.
constexpr uint32_t kSentinel = 0xA5A5A5A5u;

TEST_F(SessionBatchTest, ColumnsOfAWholeBatch) {
    // Ten is only an upper limit; the file ends after four.
    ASSERT_EQ(SdbSessionReadBatch(session_, 10), 4u);
    EXPECT_EQ(SdbSessionBatchSize(session_), 4u);

    std::vector<uint32_t> positions(4);
    EXPECT_EQ(SdbSessionBatchPositions(session_, positions.data(), 4), 4u);
    EXPECT_EQ(positions, built_.recordPositions);

    const struct {
        uint32_t column;
        std::vector<uint32_t> missing;
    } missing[] = {{kName, {1}}, {kPrice, {1}}, {kBorn, {3}}, {kAt, {2}}, {4, {}}};
    for (const auto& c : missing) {
        std::vector<uint32_t> out(4, kSentinel);
        const uint32_t n = SdbSessionBatchMissing(session_, c.column, out.data(), 4);
        // Cut to the returned count, so that leftover sentinels don't enter the comparison.
        out.resize(n);
        EXPECT_EQ(out, c.missing) << "column " << c.column;
    }

    // Texts: UTF-8, each with a zero byte; a missing one is the zero byte alone.
    const std::string texts("Caf\xC3\xA9\0\0\0last one\0", 17);
    std::vector<char> out(64, 'x');
    // 17 bytes: 6 for the first name with its zero, 1 for the missing name, 1 for the empty one, 9
    // for the last.
    EXPECT_EQ(SdbSessionBatchTexts(session_, kName, out.data(), out.size()), texts.size());
    EXPECT_EQ(std::string(out.data(), texts.size()), texts);
    EXPECT_EQ(out[texts.size()], 'x');

    std::vector<double> doubles(4, -1);
    EXPECT_EQ(SdbSessionBatchDoubles(session_, kPrice, doubles.data(), 4), 4u);
    // The missing price reads as 0, so only SdbSessionBatchMissing can tell it from a real zero.
    EXPECT_EQ(doubles, (std::vector<double>{1.5, 0, -2, 0.25}));

    // Dates as ordinals from 0001-01-01 (1), 0 for none; times as seconds, -1 for none.
    std::vector<int32_t> days(4, 7), seconds(4, 7);
    EXPECT_EQ(SdbSessionBatchCalendar(session_, kBorn, days.data(), 4), 4u);
    // The second 0 is the missing date, the first is 1e9, which is present but outside the
    // calendar.
    EXPECT_EQ(days, (std::vector<int32_t>{1, 0, 693595, 0}));
    EXPECT_EQ(SdbSessionBatchCalendar(session_, kAt, seconds.data(), 4), 4u);
    // Infinity and the missing time both give -1, since 0 would be midnight; 23:59:59 is 23 * 3600
    // + 59 * 60 + 59 = 86399.
    EXPECT_EQ(seconds, (std::vector<int32_t>{1, -1, -1, 86399}));
}

TEST_F(SessionBatchTest, ColumnsOfTheWrongKindOrNoneAtAll) {
    ASSERT_EQ(SdbSessionReadBatch(session_, 10), 4u);
    char text[64];
    double doubles[4];
    int32_t numbers[4];
    uint32_t indexes[4];
    EXPECT_EQ(SdbSessionBatchTexts(session_, kPrice, text, sizeof text), 0u);
    EXPECT_EQ(SdbSessionBatchTexts(session_, 4, text, sizeof text), 0u);
    EXPECT_EQ(SdbSessionBatchDoubles(session_, kName, doubles, 4), 0u);
    EXPECT_EQ(SdbSessionBatchDoubles(session_, 4, doubles, 4), 0u);
    EXPECT_EQ(SdbSessionBatchCalendar(session_, kPrice, numbers, 4), 0u);
    EXPECT_EQ(SdbSessionBatchCalendar(session_, kName, numbers, 4), 0u);
    // An index past the last column yields 0, the same answer as a column with nothing missing.
    EXPECT_EQ(SdbSessionBatchMissing(session_, 99, indexes, 4), 0u);
    // 8-byte columns of every kind give their doubles.
    EXPECT_EQ(SdbSessionBatchDoubles(session_, kBorn, doubles, 4), 4u);
    // The raw number comes through here, although the calendar call gives 0 for it.
    EXPECT_EQ(doubles[1], 1e9);
}

TEST_F(SessionBatchTest, NothingIsWrittenIntoABufferTooSmall) {
    ASSERT_EQ(SdbSessionReadBatch(session_, 10), 4u);
    // With no buffer the call still returns the size needed, so a caller can ask first and
    // allocate after.
    const size_t whole = SdbSessionBatchTexts(session_, kName, nullptr, 0);
    ASSERT_EQ(whole, 17u);
    // Every size from none to the whole: short ones stay untouched, the whole
    // size is enough (the 4-bytes-a-character bound is not needed).
    for (size_t size = 0; size <= whole; ++size) {
        // One byte more than the call is told of, to catch a write past the stated size.
        std::vector<char> out(size + 1, 'x');
        EXPECT_EQ(SdbSessionBatchTexts(session_, kName, out.data(), size), whole) << size;
        if (size < whole) {
            EXPECT_EQ(std::string(out.begin(), out.end()), std::string(size + 1, 'x')) << size;
        } else {
            EXPECT_EQ(std::string(out.data(), whole), std::string("Caf\xC3\xA9\0\0\0last one\0", 17));
            EXPECT_EQ(out[whole], 'x');
        }
    }
    uint32_t small[3] = {kSentinel, kSentinel, kSentinel};
    // The result is the count needed, not the count written: 4 although there is room for 3, so a
    // caller must compare it with its capacity.
    EXPECT_EQ(SdbSessionBatchPositions(session_, small, 3), 4u);
    EXPECT_EQ(small[0], kSentinel);
    double doubles[3] = {-1, -1, -1};
    EXPECT_EQ(SdbSessionBatchDoubles(session_, kPrice, doubles, 3), 4u);
    EXPECT_EQ(doubles[0], -1);
    int32_t numbers[3] = {7, 7, 7};
    EXPECT_EQ(SdbSessionBatchCalendar(session_, kBorn, numbers, 3), 4u);
    EXPECT_EQ(numbers[0], 7);
    uint32_t none[1] = {kSentinel};
    EXPECT_EQ(SdbSessionBatchMissing(session_, kName, none, 0), 1u);
    EXPECT_EQ(none[0], kSentinel);
}

TEST_F(SessionBatchTest, BatchesInTurnAndADirectRead) {
    std::vector<uint32_t> seen;
    uint32_t got;
    // Four records in threes make batches of 3 and 1, then 0 ends the loop.
    while ((got = SdbSessionReadBatch(session_, 3)) > 0) {
        std::vector<uint32_t> positions(got);
        EXPECT_EQ(SdbSessionBatchPositions(session_, positions.data(), got), got);
        seen.insert(seen.end(), positions.begin(), positions.end());
    }
    EXPECT_EQ(seen, built_.recordPositions);
    // The read that found nothing also emptied the batch, so the last record's columns are gone.
    EXPECT_EQ(SdbSessionBatchSize(session_), 0u);
    EXPECT_EQ(SdbSessionBatchTexts(session_, kName, nullptr, 0), 0u);

    // A direct read works after the end was reached and leaves a batch of one, which the same
    // column calls serve.
    ASSERT_NE(SdbSessionReadAt(session_, built_.recordPositions[3]), nullptr);
    EXPECT_EQ(SdbSessionBatchSize(session_), 1u);
    char text[16];
    EXPECT_EQ(SdbSessionBatchTexts(session_, kName, text, sizeof text), 9u);
    EXPECT_STREQ(text, "last one");
    int32_t second = 0;
    EXPECT_EQ(SdbSessionBatchCalendar(session_, kAt, &second, 1), 1u);
    EXPECT_EQ(second, 86399);
}

}  // namespace
