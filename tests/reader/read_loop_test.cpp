// The read loop: record count, stopping and going on, the end of the data,
// and the reading position the host takes and hands back.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "document.h"

namespace sdb::testing {
namespace {

using writer::Cell;
using writer::DatabaseBuilder;

// Records numbered from 0, with passed-over blocks between some of them.
DatabaseBuilder Counted(int records, uint8_t layout) {
    DatabaseBuilder builder;
    builder.AddField("N", 1, 6).AddField("V", 3, 8).AddField("T", 2, 2).SetLayoutByte(layout);
    // Puts a passed-over block in front of the first record, so the first block and the first
    // record have different positions.
    builder.AddSkipBlock(0x40, 4);
    for (int i = 0; i < records; ++i) {
        // Records 1, 4 and 7 have no number. Odd records end in "~x" and even ones in an empty
        // text, so neighbouring records always differ.
        builder.AddRecord({Cell::Text(Numbered("r", i)), i % 3 == 1 ? Cell::Missing() : Cell::Number(i),
                           Cell::Text(i % 2 ? "~x" : "")});
        // The length grows with the record number: 0 bytes after record 0, 2 after record 2, 4
        // after record 4. With an odd number of records such a block also follows the last one.
        if (i % 2 == 0) builder.AddSkipBlock(0x80, static_cast<size_t>(i), 0x40);
    }
    return builder;
}

Lines RecordLines(int i, uint32_t position) {
    // Mirrors the rules in Counted and has to change with them. The leading "~" is expected back
    // as a space, and an empty text is still a text line, unlike the missing number, which gives
    // the null line.
    const writer::EightBytes number = writer::DoubleBytes(i);
    return {TextLine(Numbered("r", i)), i % 3 == 1 ? NullLine() : EightLine(Bytes(number.begin(), number.end())),
            TextLine(i % 2 ? " x" : ""), BreakLine(position)};
}

// The lines of records [from, to) of a Counted file.
Lines RecordsLines(const std::vector<uint32_t>& at, int from, int to) {
    // `at` is indexed by the absolute record number. An empty range gives no lines, which the
    // tests use for reads that start at the end.
    Lines lines;
    for (int i = from; i < to; ++i) lines = Cat({lines, RecordLines(i, at[i])});
    return lines;
}

TEST(ReadLoop, ARecordCountOfZeroReadsNoRecord) {
    DatabaseBuilder builder = Counted(2, 0);
    // Both records stay in the file, so it is the count that stops the loop and not the end of the
    // data.
    builder.SetRecordCount(0);
    Document doc(builder);
    doc.Prepare();
    const uint32_t tell = doc.Tell();
    EXPECT_EQ(doc.Read(), 1);
    EXPECT_EQ(doc.Take(), Lines{kEndLine});
    EXPECT_EQ(doc.position().recordIndex, 0);
    EXPECT_EQ(doc.proc->inReadLoop, 0u);
    EXPECT_EQ(doc.Tell(), tell);
}

TEST(ReadLoop, ReadsTheRecordCountThenReportsTheEndAgainAndAgain) {
    const DatabaseBuilder builder = Counted(3, 0);
    const std::vector<uint32_t> at = builder.RecordPositions();
    Document doc(builder);
    doc.Prepare();
    EXPECT_EQ(doc.Read(), 1);
    EXPECT_EQ(doc.Take(), Cat({RecordsLines(at, 0, 3), {kEndLine}}));
    EXPECT_EQ(doc.position().recordIndex, 3);
    // Once the count is met, further calls give the end line and 1 again, without moving the
    // record index past 3.
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(doc.Read(), 1);
        EXPECT_EQ(doc.Take(), Lines{kEndLine});
        EXPECT_EQ(doc.position().recordIndex, 3);
    }
}

TEST(ReadLoop, ABreakResultStopsAfterTheRecordAndTheNextCallGoesOn) {
    // Stopping at 3 is the edge case: the last record has been read, but the call returns 0
    // without an end line. The next call then reports only the end.
    for (int stopAt : {1, 2, 3}) {
        SCOPED_TRACE(stopAt);
        const DatabaseBuilder builder = Counted(3, 0);
        const std::vector<uint32_t> at = builder.RecordPositions();
        Document doc(builder);
        doc.Prepare();
        bool stop = true;
        // A nonzero result asks the loop to stop. `stop` is captured by reference, so clearing it
        // below lets the second call run to the end.
        doc.host.onRecordBreak = [&](int number, uint32_t) { return uint16_t{stop && number == stopAt}; };

        EXPECT_EQ(doc.Read(), 0);
        EXPECT_EQ(doc.Take(), RecordsLines(at, 0, stopAt));
        EXPECT_EQ(doc.position().recordIndex, stopAt);
        EXPECT_EQ(doc.proc->fieldIndex, 0);
        EXPECT_EQ(doc.proc->inReadLoop, 0u);
        // After a stop the stream already stands at the next record position, so the host can call
        // again without seeking.
        EXPECT_EQ(doc.Tell(), static_cast<uint32_t>(doc.position().recordPos));

        stop = false;
        EXPECT_EQ(doc.Read(), 1);
        EXPECT_EQ(doc.Take(), Cat({RecordsLines(at, stopAt, 3), {kEndLine}}));
        EXPECT_EQ(doc.position().recordIndex, 3);
    }
}

TEST(ReadLoop, ACopyTakenAtAnyRecordBreakGoesOnFromThere) {
    constexpr int kRecords = 6;
    for (uint8_t layout : {0, 1}) {
        SCOPED_TRACE(int{layout});
        const DatabaseBuilder builder = Counted(kRecords, layout);
        const std::vector<uint32_t> at = builder.RecordPositions();
        Document doc(builder);
        doc.Prepare();

        // Copy k is taken after k records: before the loop, then at each break.
        std::vector<std::pair<ReadPosition, uint32_t>> copies = {{doc.Copy(), doc.Tell()}};
        // The callback runs inside Read, so these copies are taken in the middle of the loop and
        // must already describe the next record. With the one taken before the loop there are
        // seven.
        doc.host.onRecordBreak = [&](int, uint32_t) {
            copies.push_back({doc.Copy(), doc.Tell()});
            return uint16_t{0};
        };
        EXPECT_EQ(doc.Read(), 1);
        EXPECT_EQ(doc.Take(), Cat({RecordsLines(at, 0, kRecords), {kEndLine}}));
        // The callback must go before the replays. It would append to `copies` during each one,
        // and the references `copy` and `tell` below could be left dangling when the vector grows.
        doc.host.onRecordBreak = nullptr;
        ASSERT_EQ(copies.size(), static_cast<size_t>(kRecords + 1));

        // Goes from the last copy to the first. Copy 6 yields only the end line, and each later
        // one has to lead back from a finished loop to an earlier record.
        for (int k = kRecords; k >= 0; --k) {
            SCOPED_TRACE(k);
            const auto& [copy, tell] = copies[k];
            EXPECT_EQ(copy.recordIndex, k);
            EXPECT_EQ(tell, static_cast<uint32_t>(copy.recordPos));
            doc.Restore(copy);
            // The host hands back two things, the reading position and the place in the stream,
            // and the test restores both before reading on.
            doc.Seek(tell);
            EXPECT_EQ(doc.Read(), 1);
            EXPECT_EQ(doc.Take(), Cat({RecordsLines(at, k, kRecords), {kEndLine}}));
            EXPECT_EQ(doc.position().recordIndex, kRecords);
        }
    }
}

TEST(ReadLoop, EveryReportedPositionReadsItsRecordAgain) {
    constexpr int kRecords = 9;
    for (uint8_t layout : {0, 0x80}) {
        SCOPED_TRACE(int{layout});
        const DatabaseBuilder builder = Counted(kRecords, layout);
        Document doc(builder);
        doc.Prepare();
        std::vector<uint32_t> reported;
        doc.host.onRecordBreak = [&](int, uint32_t position) {
            reported.push_back(position);
            return uint16_t{0};
        };
        EXPECT_EQ(doc.Read(), 1);
        const std::vector<Lines> groups = RecordGroups(doc.Take());
        ASSERT_EQ(groups.size(), static_cast<size_t>(kRecords));
        // A copy and not a reference, since position() refers to the live state that the direct
        // reads below could change.
        const ReadPosition after = doc.position();

        std::vector<int> order(kRecords);
        for (int i = 0; i < kRecords; ++i) order[i] = i;
        // The fixed seed repeats the same order on every run. A mixed order shows that a direct
        // read does not rely on the record read before it.
        std::shuffle(order.begin(), order.end(), std::mt19937(20261222));
        for (int i : order) {
            SCOPED_TRACE(i);
            doc.ReadRecord(reported[i]);
            EXPECT_EQ(doc.Take(), groups[i]);
            // A direct read must leave the chain positions alone, or a loop continued afterwards
            // would go on from the wrong block.
            EXPECT_EQ(doc.position().recordPos, after.recordPos);
            EXPECT_EQ(doc.position().nextBlockPos, after.nextBlockPos);
        }
    }
}

TEST(ReadLoop, APositionBeforeTheFirstBlockReportsTheEnd) {
    // A fresh instance whose open found no data keeps the position 0.
    {
        DatabaseBuilder builder;
        builder.AddField("N", 1, 6);
        Document doc(builder);
        EXPECT_EQ(doc.Open(), -3);
        EXPECT_EQ(doc.Take(), Lines{kEndLine});
        for (int again = 0; again < 2; ++again) {
            // The result is -1 here, where a loop that meets its record count returns 1; the
            // recorded line is the same for both.
            EXPECT_EQ(doc.Read(), -1);
            EXPECT_EQ(doc.Take(), Lines{kEndLine});
            EXPECT_EQ(doc.proc->inReadLoop, 0u);
        }
    }
    // A position handed back that lies before the first block.
    const DatabaseBuilder builder = Counted(2, 0);
    const uint32_t first = builder.Assemble().itemOffsets[0];
    // Covers the start of the file, the byte just before the first block, and a negative position.
    // The last needs a signed comparison: as an unsigned number, -5 would be 4294967291 and lie
    // far beyond the block.
    for (int32_t recordPos : {0, static_cast<int32_t>(first) - 1, -5}) {
        SCOPED_TRACE(recordPos);
        Document doc(builder);
        doc.Prepare();
        // Only the record position is changed, so the rest of the copy is what a normal section
        // leaves.
        ReadPosition copy = doc.Copy();
        copy.recordPos = recordPos;
        doc.Restore(copy);
        EXPECT_EQ(doc.Read(), -1);
        EXPECT_EQ(doc.Take(), Lines{kEndLine});
        EXPECT_EQ(doc.position().recordIndex, 0);
        EXPECT_EQ(doc.proc->inReadLoop, 0u);
    }
}

// The end test asks for equality: a count of records read that is already
// past the record count never meets it, and the loop reads on until the data
// ends.
TEST(ReadLoop, TheRecordCountEndsTheLoopOnlyWhenItIsMet) {
    const DatabaseBuilder builder = Counted(3, 0);
    const std::vector<uint32_t> at = builder.RecordPositions();
    Document doc(builder);
    doc.Prepare();
    ReadPosition copy = doc.Copy();
    // The index goes 5, 6, 7, 8 and never equals the count of 3. It has no part in finding records
    // either: the reading still begins with record 0, because the positions in the copy were left
    // as they were.
    copy.recordIndex = 5;
    doc.Restore(copy);
    // -1 tells that the data ran out, as opposed to the 1 for a record count that was met.
    EXPECT_EQ(doc.Read(), -1);
    EXPECT_EQ(doc.Take(), Cat({RecordsLines(at, 0, 3), {kEndLine}}));
    EXPECT_EQ(doc.position().recordIndex, 8);
}

TEST(ReadLoop, TheLoopFlagIsSetOnlyWhileTheLoopRuns) {
    const DatabaseBuilder builder = Counted(3, 0);
    Document doc(builder);
    doc.Prepare();
    std::vector<uint32_t> duringBreaks;
    // Samples the flag from within the loop, the one moment when it can be seen set. Stopping at
    // the second break splits the three records over two calls, so the flag has to be set again by
    // the second one.
    doc.host.onRecordBreak = [&](int number, uint32_t) {
        duringBreaks.push_back(doc.proc->inReadLoop);
        return uint16_t{number == 2};
    };
    EXPECT_EQ(doc.Read(), 0);  // stopped
    EXPECT_EQ(doc.proc->inReadLoop, 0u);
    EXPECT_EQ(doc.Read(), 1);  // the end
    EXPECT_EQ(doc.proc->inReadLoop, 0u);
    EXPECT_EQ(duringBreaks, (std::vector<uint32_t>{1, 1, 1}));

    // A direct read between loops runs without the flag.
    duringBreaks.clear();
    // The direct read reaches the same break callback, so the flag is what tells the two kinds of
    // read apart.
    doc.ReadRecord(builder.RecordPositions()[0]);
    EXPECT_EQ(duringBreaks, std::vector<uint32_t>{0});
}

}  // namespace
}  // namespace sdb::testing
