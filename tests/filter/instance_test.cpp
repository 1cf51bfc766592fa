// The life of an instance: VwAllocProc and VwFreeProc, VwLocalUp and
// VwLocalDown with the stream and its blocks, VwSetUser, VwGetData and
// VwSetData, VwStreamClose; each checked for what it allocates and releases
// and for the bytes of the FilterProc it writes and leaves alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hargen.h"
#include "platform/process_heap.h"
#include "proc_bytes.h"
#include "reader/output_routines.h"
#include "reader/reader.h"
#include "support/heap_seam.h"
#include "support/memory_host_io.h"

namespace {

using sdb::testing::BytesOf;
using sdb::testing::ChangedOutside;
using sdb::testing::CurrentHeapCounts;
using sdb::testing::FillWithPattern;
using sdb::testing::kRoutines;
using sdb::testing::MemoryHostIo;

int64_t Live() {
    return CurrentHeapCounts().live;
}
int64_t Releases() {
    return CurrentHeapCounts().releases;
}

// Checks the whole routine table, including slots no test names, so a reset that misses one shows
// by its number.
void ExpectAllSlotsDefault(const FilterProc* proc) {
    for (int slot = 0; slot < sdb::kRoutineSlots; ++slot)
        EXPECT_EQ(proc->routines[slot], &sdb::DefaultRoutine) << "slot " << slot;
}

// The address of a static byte: not null, the same on each call, and different from any routine or
// stream. It stands in for both, and is compared but never called or followed.
void* Marker() {
    static char marker;
    return &marker;
}

// Each test starts with fresh heap counts and must end with nothing allocated, so a test that
// makes a record, stream or table also has to release it, even where the release is not what it
// checks.
class InstanceTest : public ::testing::Test {
  protected:
    void SetUp() override { sdb::testing::ResetHeapCounts(); }
    void TearDown() override { EXPECT_EQ(Live(), 0) << "blocks left allocated"; }
};

TEST_F(InstanceTest, AllocProcGivesAZeroFilledRecordThatKnowsItsAllocation) {
    // Leave a freed block of the record's size full of junk, so that a record
    // the heap hands out again without zero-filling shows.
    void* junk = std::malloc(sizeof(FilterProc));
    std::memset(junk, 0xCD, sizeof(FilterProc));
    std::free(junk);

    FilterProc* proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(CurrentHeapCounts().allocations, 1);
    EXPECT_EQ(proc->allocBase, static_cast<void*>(proc));
    const std::vector<uint8_t> bytes = BytesOf(*proc);
    const std::string nonZero = [&] {
        std::string at;
        // Stops before allocBase, which holds the record's own address and so is not zero. The
        // offsets are collected so that a failure lists each stray byte.
        for (size_t i = 0; i < offsetof(FilterProc, allocBase); ++i)
            if (bytes[i] != 0) at += std::to_string(i) + " ";
        return at;
    }();
    EXPECT_EQ(nonZero, "") << "bytes not zero-filled";
    VwFreeProc(proc);
    EXPECT_EQ(Releases(), 1);
}

TEST_F(InstanceTest, AllocProcFailureGivesNullAndAllocatesNothing) {
    // The number counts from this call, so 1 makes the very next allocation fail. A failed attempt
    // is counted under failed and not under allocations.
    sdb::testing::FailAllocation(1);
    EXPECT_EQ(VwAllocProc(), nullptr);
    EXPECT_EQ(CurrentHeapCounts().allocations, 0);
    EXPECT_EQ(CurrentHeapCounts().failed, 1);
}

TEST_F(InstanceTest, FreeProcReleasesThroughAllocBaseOnly) {
    FilterProc* proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    // With the pointer cleared VwFreeProc releases nothing, which shows that it frees what
    // allocBase names and not the address it is given.
    proc->allocBase = nullptr;
    VwFreeProc(proc);
    EXPECT_EQ(Releases(), 0);
    EXPECT_EQ(Live(), 1);
    // The record is still allocated, so the test frees it directly; otherwise TearDown would find
    // one block left.
    sdb::ProcessHeapFree(proc);
}

TEST_F(InstanceTest, LocalUpBuildsAStreamAndResetsEverySlotButTouchesNothingElse) {
    MemoryHostIo io;
    FilterProc* proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    const std::vector<uint8_t> before = BytesOf(*proc);

    // Starts as a marker rather than null, so a call that leaves the pointer unwritten is noticed.
    InputStream* stream = reinterpret_cast<InputStream*>(Marker());
    VwLocalUp(io.io(), &stream, proc);
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(stream, reinterpret_cast<InputStream*>(Marker()));
    EXPECT_EQ(stream->io, io.io());
    EXPECT_EQ(Live(), 3);  // the record, the stream, its buffer
    ExpectAllSlotsDefault(proc);
    // VwLocalUp hands the stream to the caller but does not link it into the record.
    EXPECT_EQ(proc->stream, nullptr);
    // ChangedOutside names the bytes that differ outside the given ranges. An empty answer means
    // that nothing but the routine table changed.
    EXPECT_EQ(ChangedOutside(before, BytesOf(*proc), {kRoutines}), "");
    EXPECT_TRUE(io.calls.empty()) << io.Log();

    HostIo* back = nullptr;
    VwLocalDown(stream, &back);
    EXPECT_EQ(back, io.io());
    // The stream and its buffer are the two releases; the record stays until VwFreeProc.
    EXPECT_EQ(Live(), 1);
    EXPECT_EQ(Releases(), 2);
    VwFreeProc(proc);
}

TEST_F(InstanceTest, LocalUpTwiceMakesASecondStreamAndResetsTheSlotsAgain) {
    MemoryHostIo io;
    FilterProc* proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    InputStream* first = nullptr;
    VwLocalUp(io.io(), &first, proc);
    ASSERT_NE(first, nullptr);
    // Two slots are filled, 123 being the highest number used here, so the second VwLocalUp has
    // something to reset.
    VwSetSoRtn(SDB_RTN_BREAK, Marker(), proc);
    VwSetSoRtn(123, Marker(), proc);

    InputStream* second = nullptr;
    VwLocalUp(io.io(), &second, proc);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // One record and two pairs of stream and buffer. The second call does not release the first
    // stream, so the caller has to take both down.
    EXPECT_EQ(Live(), 5);
    ExpectAllSlotsDefault(proc);

    HostIo* back = nullptr;
    VwLocalDown(first, &back);
    EXPECT_EQ(back, io.io());
    back = nullptr;
    VwLocalDown(second, &back);
    EXPECT_EQ(back, io.io());
    VwFreeProc(proc);
}

TEST_F(InstanceTest, LocalUpAllocationFailureGivesNullStreamAndStillResetsTheSlots) {
    struct Case {
        const char* name;
        // Counted from the FailAllocation call, after the record exists: VwLocalUp allocates the
        // stream object first and its buffer second.
        int64_t failingAllocation;
    };
    const Case cases[] = {{"stream object", 1}, {"buffer", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryHostIo io;
        FilterProc* proc = VwAllocProc();
        ASSERT_NE(proc, nullptr);
        // Slots filled before VwLocalUp must be reset even though it fails.
        for (int id = 1; id <= 123; ++id) VwSetSoRtn(static_cast<int16_t>(id), Marker(), proc);
        const std::vector<uint8_t> before = BytesOf(*proc);
        const int64_t liveBefore = Live();

        InputStream* stream = reinterpret_cast<InputStream*>(Marker());
        sdb::testing::FailAllocation(c.failingAllocation);
        VwLocalUp(io.io(), &stream, proc);
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(CurrentHeapCounts().failed, 1);
        // In the buffer case the stream object was already allocated, so this shows that it is
        // released again on failure.
        EXPECT_EQ(Live(), liveBefore);
        ExpectAllSlotsDefault(proc);
        EXPECT_EQ(ChangedOutside(before, BytesOf(*proc), {kRoutines}), "");
        EXPECT_TRUE(io.calls.empty()) << io.Log();
        VwFreeProc(proc);
        // Clears the failed count as well, which the next case expects to be exactly 1.
        sdb::testing::ResetHeapCounts();
    }
}

// VwLocalUp asks the host for option 111 and makes the stream's buffer that
// many kilobytes, as an unsigned 32-bit product of the option's first 32 bits,
// or 2048 bytes when the host cannot deliver the option.
TEST_F(InstanceTest, LocalUpTakesTheBufferSizeFromOption111) {
    struct Case {
        const char* name;
        bool set;
        std::vector<uint8_t> value;  // the 16-byte option value, when set
        uint32_t expected;
    };
    // The last case overflows 32 bits: 0x400001 * 1024 is 0x100000400, of which 0x400 = 1024
    // remains. A value of 0 is taken as it is, giving a buffer of no bytes and not the default
    // 2048.
    const Case cases[] = {
        {"not delivered", false, {}, 2048},
        {"4", true, {4, 0, 0, 0}, 4096},
        {"1", true, {1, 0, 0, 0}, 1024},
        {"0", true, {0, 0, 0, 0}, 0},
        {"only the first 32 bits count", true, {4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 4096},
        {"the product wraps: 0x400001 KB", true, {0x01, 0x00, 0x40, 0x00}, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, so that a case with set false really finds no
        // option.
        UTClearGlobalOption(SDB_OPTION_BUFFER_KB);
        if (c.set) UTSetGlobalOption(SDB_OPTION_BUFFER_KB, c.value.data(), static_cast<uint32_t>(c.value.size()));
        std::vector<uint8_t> data(5000);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
        MemoryHostIo io(data);
        FilterProc* proc = VwAllocProc();
        ASSERT_NE(proc, nullptr);
        InputStream* stream = nullptr;
        VwLocalUp(io.io(), &stream, proc);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->bufferSize, c.expected);
        EXPECT_TRUE(io.calls.empty()) << io.Log();
        // VwLocalUp reads nothing; this first byte makes the stream fill its buffer, and the size
        // of that read shows the buffer size. With a buffer of 0 bytes the read still takes place,
        // delivers nothing, and the byte comes back as kEndOfData.
        const uint16_t first = sdb::NextByte(stream);
        EXPECT_EQ(first, c.expected == 0 ? sdb::kEndOfData : data[0]);
        const std::string expectedRead =
            "read@0(" + std::to_string(c.expected) + ")=" + std::to_string(std::min<uint32_t>(c.expected, 5000));
        EXPECT_EQ(io.calls.back().ToString(), expectedRead) << io.Log();
        HostIo* back = nullptr;
        VwLocalDown(stream, &back);
        VwFreeProc(proc);
    }
    // The last case leaves its value set, and the option outlives the test.
    UTClearGlobalOption(SDB_OPTION_BUFFER_KB);
}

TEST_F(InstanceTest, SetUserStoresBothWordsAndNothingElse) {
    FilterProc proc;
    // A pattern instead of zeros, so that a stray write of zero also shows as a change.
    FillWithPattern(&proc, 3);
    const std::vector<uint8_t> before = BytesOf(proc);
    VwSetUser(0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, &proc);
    EXPECT_EQ(proc.user1, 0x0123456789ABCDEFull);
    EXPECT_EQ(proc.user2, 0xFEDCBA9876543210ull);
    EXPECT_EQ(
        ChangedOutside(before, BytesOf(proc), {{offsetof(FilterProc, user1), 8}, {offsetof(FilterProc, user2), 8}}),
        "");
}

// The reading position crosses as 20 bytes, copied bit for bit, including the
// half-word beside recordIndex; nothing else of the record or the host's
// buffer is touched.
TEST_F(InstanceTest, GetDataAndSetDataCopyExactlyTheTwentyBytes) {
    FilterProc proc;
    FillWithPattern(&proc, 11);
    const std::vector<uint8_t> original = BytesOf(proc);

    // Four bytes longer than the position, so that a copy running past 20 bytes overwrites the
    // 0xEE fill.
    uint8_t out[24];
    std::memset(out, 0xEE, sizeof out);
    VwGetData(out, &proc);
    EXPECT_EQ(std::memcmp(out, original.data(), SDB_READ_POSITION_SIZE), 0);
    for (size_t i = SDB_READ_POSITION_SIZE; i < sizeof out; ++i) EXPECT_EQ(out[i], 0xEE) << "byte " << i;
    EXPECT_EQ(ChangedOutside(original, BytesOf(proc)), "");

    uint8_t in[SDB_READ_POSITION_SIZE];
    for (size_t i = 0; i < sizeof in; ++i) in[i] = static_cast<uint8_t>(0xF0 - i * 5);
    VwSetData(in, &proc);
    // The position is the first thing in the record, so the comparison can start at the record's
    // own address.
    EXPECT_EQ(std::memcmp(&proc, in, sizeof in), 0);
    // Bytes 10 and 11 are 190 and 185, or 0xBE and 0xB9, and read low byte first give 0xB9BE. The
    // half-word has to survive although it is not part of the index itself.
    EXPECT_EQ(proc.readPosition.recordIndexHigh, static_cast<uint16_t>(in[10] | in[11] << 8));
    EXPECT_EQ(ChangedOutside(original, BytesOf(proc), {{0, SDB_READ_POSITION_SIZE}}), "");

    // Round trip: a position taken and handed back changes nothing.
    const std::vector<uint8_t> beforeTrip = BytesOf(proc);
    uint8_t trip[SDB_READ_POSITION_SIZE];
    VwGetData(trip, &proc);
    VwSetData(trip, &proc);
    EXPECT_EQ(ChangedOutside(beforeTrip, BytesOf(proc)), "");
}

TEST_F(InstanceTest, StreamCloseReleasesTheFieldTableOnce) {
    MemoryHostIo io;  // no data: every definition reads as 0xFF bytes
    FilterProc* proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    InputStream* stream = nullptr;
    VwLocalUp(io.io(), &stream, proc);
    ASSERT_NE(stream, nullptr);

    // No table yet: nothing released, nothing of the record changed.
    const std::vector<uint8_t> fresh = BytesOf(*proc);
    // Closing before any section was read is allowed, and here even without a stream.
    VwStreamClose(nullptr, proc);
    EXPECT_EQ(Releases(), 0);
    EXPECT_EQ(ChangedOutside(fresh, BytesOf(*proc)), "");

    // Set by hand because VwStreamOpen is not called here. VwStreamSection then builds a table for
    // two fields.
    proc->fieldCount = 2;
    EXPECT_EQ(VwStreamSection(stream, proc), 0);
    ASSERT_NE(proc->fields, nullptr);
    // The record, the stream, its buffer and now the field table.
    EXPECT_EQ(Live(), 4);

    VwStreamClose(stream, proc);
    EXPECT_EQ(Releases(), 1);
    EXPECT_EQ(Live(), 3);
    // The first close already gave up the table, so a second one must find nothing to release.
    VwStreamClose(stream, proc);
    EXPECT_EQ(Releases(), 1);

    HostIo* back = nullptr;
    VwLocalDown(stream, &back);
    VwFreeProc(proc);
}

}  // namespace
