// The InputStream contract, pinned against the log of host calls that a
// memory HostIo keeps: what each NextByte, SeekTo and Tell asks of the host,
// and what it delivers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "stream/input_stream.h"
#include "support/heap_seam.h"
#include "support/memory_host_io.h"

namespace {

using sdb::kEndOfData;
using sdb::NextByte;
using sdb::SeekTo;
using sdb::Tell;
using sdb::testing::HostIoCall;
using sdb::testing::MemoryHostIo;
using Lines = std::vector<std::string>;

constexpr uint32_t kDefault = 2048;  // the buffer of most cases below

// Bytes that differ from their neighbours 1, 256 and 2048 places away, so a
// byte delivered from the wrong offset shows.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 8) * 17 + 1);
    return bytes;
}

Lines CallLines(const MemoryHostIo& io) {
    Lines lines;
    for (const HostIoCall& call : io.calls) lines.push_back(call.ToString());
    return lines;
}

Lines ReadLines(const MemoryHostIo& io) {
    Lines lines;
    for (const HostIoCall& call : io.calls)
        if (call.op == HostIoCall::Op::Read) lines.push_back(call.ToString());
    return lines;
}

std::string At(int64_t n) {
    return std::to_string(n);
}
std::string ReadLine(int64_t at, uint32_t asked, int64_t got) {
    return "read@" + At(at) + "(" + At(asked) + ")=" + At(got);
}

class StreamTest : public ::testing::Test {
  protected:
    void SetUp() override { sdb::testing::ResetHeapCounts(); }
    void TearDown() override {
        if (stream_ != nullptr) sdb::DestroyInputStream(stream_);
        EXPECT_EQ(sdb::testing::CurrentHeapCounts().live, 0);
    }
    InputStream* Open(MemoryHostIo& io) {
        stream_ = sdb::CreateInputStream(io.io(), kDefault);
        return stream_;
    }
    InputStream* stream_ = nullptr;
};

TEST_F(StreamTest, CreationLeavesAFreshStreamAndAsksTheHostNothing) {
    MemoryHostIo io(Pattern(10));
    InputStream* s = Open(io);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->remaining, 0);
    EXPECT_EQ(s->filled, 0u);
    EXPECT_EQ(s->bufferStart, 0);
    EXPECT_EQ(s->io, io.io());
    EXPECT_EQ(s->allocBase, static_cast<void*>(s));
    EXPECT_NE(s->buffer, nullptr);
    EXPECT_EQ(s->bufferSize, kDefault);
    EXPECT_EQ(s->endsGiven, 0u);
    EXPECT_EQ(Tell(s), 0u);
    EXPECT_TRUE(io.calls.empty()) << io.Log();
    EXPECT_EQ(sdb::testing::CurrentHeapCounts().live, 2);
}

// The first NextByte of a fresh stream reads from offset 0, putting the host
// object there first when it stands elsewhere, with tell or tell64 as the
// host's get-info answer says.
TEST_F(StreamTest, FirstNextByteReadsFromOffsetZero) {
    struct Case {
        int64_t objectAt;
        int32_t getInfoAnswer;
        Lines expected;
    };
    const Case cases[] = {
        {0, 1, {"getInfo(24)=1", "tell@0", "read@0(2048)=5"}},
        {3, 1, {"getInfo(24)=1", "tell@3", "seek(0)=0", "read@0(2048)=5"}},
        {0, 0, {"getInfo(24)=0", "tell64@0", "read@0(2048)=5"}},
        {3, 0, {"getInfo(24)=0", "tell64@3", "seek64(0)=0", "read@0(2048)=5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("object at " + At(c.objectAt) + ", getInfo answer " + At(c.getInfoAnswer));
        MemoryHostIo io(Pattern(5));
        io.position = c.objectAt;
        io.getInfoAnswer = c.getInfoAnswer;
        InputStream* s = sdb::CreateInputStream(io.io(), kDefault);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(NextByte(s), io.data[0]);
        EXPECT_EQ(Tell(s), 1u);
        EXPECT_EQ(CallLines(io), c.expected);
        sdb::DestroyInputStream(s);
    }
}

TEST_F(StreamTest, FiveByteInputThenEndOfDataThatAsksAgainEveryTime) {
    MemoryHostIo io(Pattern(5));
    InputStream* s = Open(io);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(NextByte(s), io.data[i]) << "byte " << i;
        EXPECT_EQ(Tell(s), i + 1);
    }
    EXPECT_EQ(io.CountOf(HostIoCall::Op::Read), 1);
    EXPECT_EQ(NextByte(s), kEndOfData);
    EXPECT_EQ(Tell(s), 6u);
    for (int again = 0; again < 3; ++again) {
        io.ClearLog();
        EXPECT_EQ(NextByte(s), kEndOfData);
        EXPECT_EQ(Tell(s), 6u);
        EXPECT_EQ(CallLines(io), (Lines{"getInfo(24)=1", "tell@5", "read@5(2048)=0"}));
    }
}

// The stream counts every end-of-data value it gives, from the end of the data
// or from a failed read, and nothing else: the reader tells by it whether a
// record ran into the end.
TEST_F(StreamTest, EveryEndOfDataValueIsCounted) {
    MemoryHostIo io(Pattern(3));
    InputStream* s = Open(io);
    EXPECT_EQ(s->endsGiven, 0u);
    for (int i = 0; i < 3; ++i) NextByte(s);
    EXPECT_EQ(s->endsGiven, 0u);
    EXPECT_EQ(NextByte(s), kEndOfData);
    EXPECT_EQ(NextByte(s), kEndOfData);
    EXPECT_EQ(s->endsGiven, 2u);
    SeekTo(s, 1);
    EXPECT_EQ(NextByte(s), io.data[1]);
    io.failReads = true;
    SeekTo(s, 0);
    EXPECT_EQ(NextByte(s), kEndOfData);
    EXPECT_EQ(s->endsGiven, 3u);
    io.failReads = false;
    EXPECT_EQ(NextByte(s), io.data[0]);
    EXPECT_EQ(s->endsGiven, 3u);
}

// Every SeekTo, inside the buffer or not, and every refill counts as a move;
// NextByte from the buffer and Tell do not.  A reader that takes bytes
// straight from the buffer across an output routine goes by it.
TEST_F(StreamTest, SeeksAndRefillsCountAsMovesAndNothingElse) {
    MemoryHostIo io(Pattern(3000));
    InputStream* s = Open(io);
    EXPECT_EQ(s->moves, 0u);
    uint32_t moves = s->moves;
    NextByte(s);  // the first fill
    EXPECT_TRUE(sdb::MovedSince(s, moves));
    moves = s->moves;
    for (int i = 0; i < 100; ++i) NextByte(s);
    Tell(s);
    EXPECT_FALSE(sdb::MovedSince(s, moves));
    SeekTo(s, 5);  // inside the buffer
    EXPECT_TRUE(sdb::MovedSince(s, moves));
    moves = s->moves;
    SeekTo(s, 2900);  // outside it
    EXPECT_TRUE(sdb::MovedSince(s, moves));
    moves = s->moves;
    NextByte(s);  // the refill at 2900
    EXPECT_TRUE(sdb::MovedSince(s, moves));
}

// Two full buffers and part of a third: one refill per buffer, each asking
// getInfo and the position first, then one read that yields nothing.  An
// object that someone moved between two refills is put back.
TEST_F(StreamTest, RefillsAskThePositionAndRealignOnlyAMovedObject) {
    constexpr size_t kSize = 2 * kDefault + 100;
    constexpr int64_t kNoMove = -1;
    struct Case {
        const char* name;
        int32_t getInfoAnswer;
        int64_t moveBeforeSecondRefill;
        Lines expected;
    };
    const Case cases[] = {
        {"in place, 32-bit",
         1,
         kNoMove,
         {"getInfo(24)=1", "tell@0", "read@0(2048)=2048",        //
          "getInfo(24)=1", "tell@2048", "read@2048(2048)=2048",  //
          "getInfo(24)=1", "tell@4096", "read@4096(2048)=100",   //
          "getInfo(24)=1", "tell@4196", "read@4196(2048)=0"}},
        {"moved, 32-bit",
         1,
         17,
         {"getInfo(24)=1", "tell@0", "read@0(2048)=2048",                      //
          "getInfo(24)=1", "tell@17", "seek(2048)=0", "read@2048(2048)=2048",  //
          "getInfo(24)=1", "tell@4096", "read@4096(2048)=100",                 //
          "getInfo(24)=1", "tell@4196", "read@4196(2048)=0"}},
        {"moved, 64-bit",
         0,
         17,
         {"getInfo(24)=0", "tell64@0", "read@0(2048)=2048",                        //
          "getInfo(24)=0", "tell64@17", "seek64(2048)=0", "read@2048(2048)=2048",  //
          "getInfo(24)=0", "tell64@4096", "read@4096(2048)=100",                   //
          "getInfo(24)=0", "tell64@4196", "read@4196(2048)=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryHostIo io(Pattern(kSize));
        io.getInfoAnswer = c.getInfoAnswer;
        InputStream* s = sdb::CreateInputStream(io.io(), kDefault);
        ASSERT_NE(s, nullptr);
        for (size_t i = 0; i < kSize; ++i) {
            if (i == kDefault && c.moveBeforeSecondRefill != kNoMove) io.position = c.moveBeforeSecondRefill;
            const uint16_t byte = NextByte(s);
            if (byte != io.data[i]) {
                ADD_FAILURE() << "byte " << i << " is " << byte << ", not " << int{io.data[i]};
                break;
            }
        }
        EXPECT_EQ(NextByte(s), kEndOfData);
        EXPECT_EQ(Tell(s), kSize + 1);
        EXPECT_EQ(CallLines(io), c.expected);
        sdb::DestroyInputStream(s);
    }
}

// SeekTo within the buffered bytes moves nothing on the host; anywhere else
// (including just past the last buffered byte, and before the buffer's start)
// it seeks the host object and drops the buffer.  Either way Tell gives the
// target and the next byte is the one there.
TEST_F(StreamTest, SeekToServesBufferedBytesWithoutTheHost) {
    constexpr size_t kSize = 5000;
    struct Case {
        const char* name;
        uint32_t chunk;  // the host delivers at most this many bytes a read (0: no limit)
        int32_t getInfoAnswer;
        uint32_t bytesBefore;  // read before the seek
        uint32_t target;
        bool inBuffer;
    };
    const Case cases[] = {
        {"buffer start", 0, 1, 1, 0, true},
        {"inside", 0, 1, 1, 1000, true},
        {"behind the cursor", 0, 1, 1500, 3, true},
        {"last buffered byte", 0, 1, 1, 2047, true},
        {"just past the buffer", 0, 1, 1, 2048, false},
        {"far ahead", 0, 1, 1, 4000, false},
        {"beyond the data", 0, 1, 1, 9000, false},
        {"last byte of a short fill", 100, 1, 1, 99, true},
        {"just past a short fill", 100, 1, 1, 100, false},
        {"second buffer, its first byte", 0, 1, 2049, 2048, true},
        {"second buffer, just before it", 0, 1, 2049, 2047, false},
        {"second buffer, far before it", 0, 1, 2049, 100, false},
        {"64-bit host, inside", 0, 0, 1, 700, true},
        {"64-bit host, outside: still a 32-bit seek", 0, 0, 1, 4000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryHostIo io(Pattern(kSize));
        io.chunk = c.chunk;
        io.getInfoAnswer = c.getInfoAnswer;
        InputStream* s = sdb::CreateInputStream(io.io(), kDefault);
        ASSERT_NE(s, nullptr);
        for (uint32_t i = 0; i < c.bytesBefore; ++i) ASSERT_EQ(NextByte(s), io.data[i]);
        io.ClearLog();

        EXPECT_EQ(SeekTo(s, c.target), 0);
        EXPECT_EQ(Tell(s), c.target);
        EXPECT_EQ(CallLines(io), c.inBuffer ? Lines{} : Lines{"seek(" + At(c.target) + ")=0"});

        io.ClearLog();
        const uint16_t expected = c.target < kSize ? io.data[c.target] : kEndOfData;
        EXPECT_EQ(NextByte(s), expected);
        EXPECT_EQ(Tell(s), c.target + 1);
        if (c.inBuffer) {
            EXPECT_TRUE(io.calls.empty()) << io.Log();
        } else {
            // The refill finds the object already at the target: no second seek.
            ASSERT_EQ(io.calls.size(), 3u) << io.Log();
            EXPECT_EQ(io.calls[0].op, HostIoCall::Op::GetInfo);
            EXPECT_EQ(io.calls[1].op, c.getInfoAnswer == 0 ? HostIoCall::Op::Tell64 : HostIoCall::Op::Tell);
            EXPECT_EQ(io.calls[2].op, HostIoCall::Op::Read);
            EXPECT_EQ(io.calls[2].position, c.target);
        }
        sdb::DestroyInputStream(s);
    }
}

// A seek that leaves the end state delivers bytes again.
TEST_F(StreamTest, SeekToLeavesTheEndState) {
    MemoryHostIo io(Pattern(5));
    InputStream* s = Open(io);
    for (int i = 0; i < 7; ++i) NextByte(s);
    ASSERT_EQ(NextByte(s), kEndOfData);
    EXPECT_EQ(SeekTo(s, 2), 0);
    EXPECT_EQ(Tell(s), 2u);
    EXPECT_EQ(NextByte(s), io.data[2]);
    EXPECT_EQ(NextByte(s), io.data[3]);
}

// VwStreamSeek reports a refused host seek as -1, yet the stream stands at
// the requested offset: Tell gives it and the next refill seeks there again.
TEST_F(StreamTest, VwStreamSeekAndTellThroughTheEntryPoints) {
    struct Case {
        bool hostRefuses;
        uint32_t target;
        int16_t result;
        Lines seekCalls;
    };
    const Case cases[] = {
        {false, 4000, 0, {"seek(4000)=0"}},
        {true, 4000, -1, {"seek(4000)=-1"}},
        {true, 10, 0, {}},  // in the buffer: the host is not asked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("refuses " + At(c.hostRefuses) + ", target " + At(c.target));
        MemoryHostIo io(Pattern(5000));
        InputStream* s = sdb::CreateInputStream(io.io(), kDefault);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(NextByte(s), io.data[0]);
        io.ClearLog();
        io.failSeeks = c.hostRefuses;

        EXPECT_EQ(VwStreamSeek(s, &c.target), c.result);
        EXPECT_EQ(CallLines(io), c.seekCalls);
        uint32_t told = 0xDEADBEEF;
        EXPECT_EQ(VwStreamTell(s, &told), 0);
        EXPECT_EQ(told, c.target);

        io.failSeeks = false;
        io.ClearLog();
        EXPECT_EQ(NextByte(s), io.data[c.target]);
        EXPECT_EQ(Tell(s), c.target + 1);
        if (c.hostRefuses && c.target == 4000) {
            // The object still stands after the first buffer; the refill puts it back.
            EXPECT_EQ(CallLines(io), (Lines{"getInfo(24)=1", "tell@2048", "seek(4000)=0", ReadLine(4000, 2048, 1000)}));
        }
        sdb::DestroyInputStream(s);
    }
}

// The buffer is as large as the stream is told: every read asks for that many
// bytes, and a size of 0 delivers nothing.
TEST_F(StreamTest, ReadsAskForTheBufferSizeTheStreamWasGiven) {
    for (const uint32_t size : {1024u, 4096u, 0x10000u}) {
        SCOPED_TRACE("buffer of " + At(size));
        MemoryHostIo io(Pattern(5000));
        InputStream* s = sdb::CreateInputStream(io.io(), size);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->bufferSize, size);
        EXPECT_EQ(NextByte(s), io.data[0]);
        EXPECT_EQ(ReadLines(io), (Lines{ReadLine(0, size, std::min<uint32_t>(size, 5000))}));
        sdb::DestroyInputStream(s);
    }
}

TEST_F(StreamTest, BufferSizeZeroDeliversNothingAndReadsZeroBytes) {
    MemoryHostIo io(Pattern(5000));
    stream_ = sdb::CreateInputStream(io.io(), 0);
    InputStream* s = stream_;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->bufferSize, 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(NextByte(s), kEndOfData);
    EXPECT_EQ(ReadLines(io), (Lines{"read@0(0)=0", "read@0(0)=0", "read@0(0)=0"}));
    EXPECT_EQ(sdb::testing::CurrentHeapCounts().live, 2);  // a zero-size buffer is a block all the same
}

TEST_F(StreamTest, ShortReadsAreServedChunkByChunk) {
    MemoryHostIo io(Pattern(10));
    io.chunk = 3;
    InputStream* s = Open(io);
    for (uint32_t i = 0; i < 10; ++i) {
        ASSERT_EQ(NextByte(s), io.data[i]) << "byte " << i;
        EXPECT_EQ(Tell(s), i + 1);
    }
    EXPECT_EQ(NextByte(s), kEndOfData);
    EXPECT_EQ(ReadLines(io),
              (Lines{"read@0(2048)=3", "read@3(2048)=3", "read@6(2048)=3", "read@9(2048)=1", "read@10(2048)=0"}));
}

// A failed read is the end of the data for that NextByte only: the next one
// reads again from the same place.
TEST_F(StreamTest, FailedReadGivesEndOfDataAndTheNextNextByteReadsAgain) {
    for (const uint32_t failAt : {0u, kDefault}) {
        SCOPED_TRACE("read fails at " + At(failAt));
        MemoryHostIo io(Pattern(3000));
        InputStream* s = sdb::CreateInputStream(io.io(), kDefault);
        ASSERT_NE(s, nullptr);
        for (uint32_t i = 0; i < failAt; ++i) ASSERT_EQ(NextByte(s), io.data[i]);
        io.failReads = true;
        io.ClearLog();
        EXPECT_EQ(NextByte(s), kEndOfData);
        EXPECT_EQ(NextByte(s), kEndOfData);
        EXPECT_EQ(ReadLines(io), (Lines{ReadLine(failAt, 2048, -1), ReadLine(failAt, 2048, -1)}));
        io.failReads = false;
        io.ClearLog();
        EXPECT_EQ(NextByte(s), io.data[failAt]);
        EXPECT_EQ(ReadLines(io), (Lines{ReadLine(failAt, 2048, std::min<int64_t>(2048, 3000 - failAt))}));
        EXPECT_EQ(Tell(s), failAt + 1);
        sdb::DestroyInputStream(s);
    }
}

TEST_F(StreamTest, CreationFailureLeavesNothingAllocated) {
    struct Case {
        const char* name;
        int64_t failingAllocation;
        int64_t releasesAfterward;
    };
    const Case cases[] = {
        {"stream object", 1, 0},
        {"buffer", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdb::testing::ResetHeapCounts();
        MemoryHostIo io(Pattern(10));
        sdb::testing::FailAllocation(c.failingAllocation);
        EXPECT_EQ(sdb::CreateInputStream(io.io(), kDefault), nullptr);
        const sdb::testing::HeapCounts counts = sdb::testing::CurrentHeapCounts();
        EXPECT_EQ(counts.failed, 1);
        EXPECT_EQ(counts.live, 0);
        EXPECT_EQ(counts.releases, c.releasesAfterward);
        EXPECT_TRUE(io.calls.empty()) << io.Log();
    }
}

TEST_F(StreamTest, DestroyReleasesBothBlocksAndHandsBackTheHostObject) {
    MemoryHostIo io(Pattern(10));
    InputStream* s = sdb::CreateInputStream(io.io(), kDefault);
    ASSERT_NE(s, nullptr);
    NextByte(s);
    EXPECT_EQ(sdb::DestroyInputStream(s), io.io());
    EXPECT_EQ(sdb::testing::CurrentHeapCounts().live, 0);
    EXPECT_EQ(sdb::testing::CurrentHeapCounts().releases, 2);
}

}  // namespace
