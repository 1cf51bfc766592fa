// The filter as a host sees it: the library file loaded by name, VwGetRtns
// looked up, and everything else reached through the entry table (or, for the
// two names outside the table, through the export list).  Nothing of the
// filter's own code is linked into this program.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hargen.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"
#include "sdb/host/filter_library.h"
#include "sdb/host_abi.h"
#include "support/memory_host_io.h"
#include "support/recording_host.h"

namespace {

using sdb::host::FilterLibrary;
using sdb::testing::HostIoCall;
using sdb::testing::MemoryHostIo;
using sdb::testing::RecordingHost;
using sdb::testing::RoutineCall;
using Lines = std::vector<std::string>;

// The calls recorded from index first on, as text. A test notes host.calls.size() before a step
// and passes it here to see just what that step added.
Lines LinesFrom(const RecordingHost& host, size_t first) {
    Lines lines;
    for (size_t i = first; i < host.calls.size(); ++i) lines.push_back(host.calls[i].ToString());
    return lines;
}

// A two-field database in the packed layout: a text field and an 8-byte
// field, two records with a passed-over block between them.
struct TinyDatabase {
    std::vector<uint8_t> bytes;
    // Both offsets point at a record's data, past the 4-byte block header. They are the numbers
    // that VwStreamTell and OutBreak are expected to report.
    uint32_t record1 = 0;
    uint32_t record2 = 0;
};

// Builds the file front to back, so each offset follows from the size so far: 0x838 header bytes,
// two definitions of 28 bytes, then the blocks. The first block header lands at 2104 + 56 = 2160
// and record1 is 2164; 14 bytes of data, a block of 4 + 3 bytes and another header put record2 at
// 2189.
TinyDatabase MakeTinyDatabase() {
    TinyDatabase db;
    std::vector<uint8_t>& b = db.bytes;
    b.assign(0x838, 0);
    // Low byte first. The value has to fit in 16 bits, since higher bits are lost.
    auto put16 = [&b](size_t at, size_t value) {
        b[at] = static_cast<uint8_t>(value & 0xFF);
        b[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    auto field = [&](uint16_t width, uint8_t type, const char* name) {
        // Positions are kept as indexes because resize may move the bytes. The zero fill also ends
        // the name, which starts at byte 6 of the 28.
        const size_t at = b.size();
        b.resize(at + 28, 0);
        put16(at, width);
        b[at + 4] = type;
        std::memcpy(&b[at + 6], name, std::strlen(name));
    };
    // A block header and body; the offset of the body's first byte.
    auto block = [&](uint8_t kind, const std::vector<uint8_t>& body) {
        const size_t at = b.size();
        b.resize(at + 4, 0);
        b[at + 1] = kind;
        put16(at + 2, body.size());
        b.insert(b.end(), body.begin(), body.end());
        return static_cast<uint32_t>(at + 4);
    };
    put16(0x810, 2);  // records
    put16(0x820, 2);  // fields
    b[0x822] = 0;     // packed layout
    field(8, sdb::format::kTextType, "NAME");
    field(8, sdb::format::kNumberType, "QTY");
    // Has to come after both definitions and before the first block, while the size is still the
    // offset of that block.
    put16(0x814, b.size());  // the first block follows the definitions
    // One flag byte per field comes first, 0 for a value that is there. The text then ends at its
    // zero byte and the 8-byte value follows directly.
    db.record1 = block(0x00, {0, 0, 'A', 'n', 'n', 0, 1, 2, 3, 4, 5, 6, 7, 8});
    block(0x80, {0xEE, 0xEE, 0xEE});
    // The flag 9 makes the second field null, yet its 8 bytes are still stored.
    db.record2 = block(0x00, {0, 9, 'B', 'o', 0, 0, 0, 0, 0, 0, 0, 0, 0});
    return db;
}

// Loads the library once for the whole suite and shares it among the tests through library_. Each
// test makes its own instance and stream, so what has to be reset between tests is the buffer size
// option.
class AbiTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A failed load leaves library_ null and the reason in loadError_. The assertion in SetUp
        // then reports it for each test instead of letting the body use a null pointer.
        library_ = FilterLibrary::Load(sdb::host::DefaultFilterPath(), &loadError_).release();
    }
    static void TearDownTestSuite() {
        delete library_;
        library_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(library_, nullptr) << loadError_;
        UTClearGlobalOption(SDB_OPTION_BUFFER_KB);
    }
    // WholeLifecycleOfOneDocument sets the option to 1 KB; clearing it on both sides keeps that
    // size out of the other tests.
    void TearDown() override { UTClearGlobalOption(SDB_OPTION_BUFFER_KB); }
    static const sdb::host::EntryPoints& Vw() { return library_->entry(); }

    static FilterLibrary* library_;
    static std::string loadError_;
};

FilterLibrary* AbiTest::library_ = nullptr;
std::string AbiTest::loadError_;

TEST_F(AbiTest, EntryTableSlotsAreTheExportedEntryPointsAtEveryLevel) {
    // Indexed by slot number. The two null entries, 15 and 16, are slots the table fills with
    // null.
    const char* const names[19] = {
        "VwStreamOpen", "VwStreamSection", "VwStreamRead",       "VwStreamTell", "VwStreamSeek",
        "VwGetInfo",    "VwGetData",       "VwSetData",          "VwLocalUp",    "VwLocalDown",
        "VwAllocProc",  "VwFreeProc",      "VwSetUser",          "VwSetSoRtn",   "VwStreamClose",
        nullptr,        nullptr,           "VwStreamReadRecord", "VwDoSpecial",
    };
    EXPECT_EQ(reinterpret_cast<void*>(library_->getRtns()), library_->Symbol("VwGetRtns"));
    struct Case {
        uint16_t level;
        int lastWritten;
    };
    // The level bounds how much of the caller's table is written: level 18 fills slots 0 to 17,
    // level 23 fills 0 to 22. Level 30 already reaches slot 33, and 65535 goes no further, so a
    // host that asks for 30 needs room for 34 slots.
    const Case cases[] = {{18, 17}, {19, 18}, {23, 22}, {30, 33}, {65535, 33}};
    constexpr int kSlots = 40;
    // A value that is neither null nor an entry point, so an untouched slot can be told from one
    // written with null. It is compared and never followed.
    void* const sentinel = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5E17));
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        void* table[kSlots];
        for (void*& slot : table) slot = sentinel;
        library_->getRtns()(table, c.level);
        for (int slot = 0; slot < kSlots; ++slot) {
            SCOPED_TRACE("slot " + std::to_string(slot));
            // Three outcomes: past the last written slot the sentinel survives, a named slot holds
            // the exported function, and the remaining written slots (15, 16 and 19 upward) hold
            // null.
            if (slot > c.lastWritten) {
                EXPECT_EQ(table[slot], sentinel);
            } else if (slot <= 18 && names[slot] != nullptr) {
                EXPECT_NE(table[slot], nullptr);
                EXPECT_EQ(table[slot], library_->Symbol(names[slot])) << names[slot];
            } else {
                EXPECT_EQ(table[slot], nullptr);
            }
        }
    }
}

TEST_F(AbiTest, InformationAnswersThroughTheTable) {
    struct Case {
        uint16_t request;
        int32_t result;
        size_t width;
        uint32_t value;
    };
    // Width is the number of bytes the answer takes, low byte first: 1200 arrives as B0 04. The
    // last two requests are answered with 0 and must leave the buffer as it was.
    const Case cases[] = {{1, 1, 2, 20}, {7, 1, 2, 1200}, {13, 1, 4, 0}, {0, 0, 0, 0}, {14, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("request " + std::to_string(c.request));
        uint8_t buffer[16];
        std::memset(buffer, 0xA5, sizeof buffer);
        EXPECT_EQ(Vw().getInfo(buffer, c.request), c.result);
        uint32_t value = 0;
        for (size_t i = 0; i < c.width; ++i) value |= static_cast<uint32_t>(buffer[i]) << (8 * i);
        EXPECT_EQ(value, c.value);
        // Bytes past the answer still hold the fill, which shows that nothing is written beyond
        // the stated width.
        for (size_t i = c.width; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xA5) << "byte " << i;
    }
    // Zero-filled, so strlen stops inside the array as long as the answer leaves the last byte
    // alone. The lengths alone are compared, 11 for request 8 and 8 for request 9.
    char date[16] = {};
    ASSERT_EQ(Vw().getInfo(date, 8), 1);
    EXPECT_EQ(std::strlen(date), 11u) << date;
    char time[16] = {};
    ASSERT_EQ(Vw().getInfo(time, 9), 1);
    EXPECT_EQ(std::strlen(time), 8u) << time;
}

TEST_F(AbiTest, SectionDataEntryPointsAreExportedAndReturn) {
    for (const char* name : {"VwGetSectionData", "VwSetSectionData", "VwDoSpecial"}) {
        void* symbol = library_->Symbol(name);
        ASSERT_NE(symbol, nullptr) << name;
        // There is no result to compare; that the call comes back is the whole check.
        reinterpret_cast<VwNothingFn>(symbol)();
    }
}

// One document from VwAllocProc to VwFreeProc over a memory host object,
// with the recording host's routines registered through VwSetSoRtn.
TEST_F(AbiTest, WholeLifecycleOfOneDocument) {
    const TinyDatabase db = MakeTinyDatabase();
    MemoryHostIo io(db.bytes);
    RecordingHost host;
    // Must precede localUp, which sizes the stream's buffer from this option. The reads checked
    // below are therefore 1024 bytes each.
    UTSetBufferSizeKb(1);  // the filter asks hargen for its buffer size

    FilterProc* proc = Vw().allocProc();
    ASSERT_NE(proc, nullptr);
    InputStream* stream = nullptr;
    Vw().localUp(io.io(), &stream, proc);
    ASSERT_NE(stream, nullptr);
    // Has to follow localUp, because localUp puts the default routine back in each slot and would
    // undo the registration.
    host.Register(Vw().setSoRtn, proc);
    constexpr uint64_t kUser1 = 0x8877665544332211ull;
    constexpr uint64_t kUser2 = 0x0123456789ABCDEFull;
    Vw().setUser(kUser1, kUser2, proc);

    FilterInfo info;
    // The fill shows which members streamOpen writes: hostWord must still be 0xCCCCCCCC
    // afterwards.
    std::memset(&info, 0xCC, sizeof info);
    ASSERT_EQ(Vw().streamOpen(stream, nullptr, nullptr, &info, proc), 0);
    EXPECT_EQ(info.kind, SDB_FILTER_INFO_KIND);
    EXPECT_EQ(info.version, SDB_FILTER_INFO_VERSION);
    EXPECT_EQ(info.hostWord, 0xCCCCCCCCu);
    EXPECT_STREQ(info.name, SDB_DISPLAY_NAME);
    // Without at least one read the loop below would pass without checking anything.
    ASSERT_GT(io.CountOf(HostIoCall::Op::Read), 0);
    for (const HostIoCall& call : io.calls) {
        if (call.op == HostIoCall::Op::Read) {
            EXPECT_EQ(call.argument, 1024) << call.ToString();
        }
    }

    uint32_t told = 0;
    EXPECT_EQ(Vw().streamTell(stream, &told), 0);
    EXPECT_EQ(told, db.record1);
    // Reading the definitions must not lose the place: the stream stands at record1 both before
    // and after the section call.
    EXPECT_EQ(Vw().streamSection(stream, proc), 0);
    EXPECT_EQ(Vw().streamTell(stream, &told), 0);
    EXPECT_EQ(told, db.record1);

    // Take the reading position from inside the first record break.
    uint8_t afterFirst[SDB_READ_POSITION_SIZE] = {};
    uint32_t tellAtFirstBreak = 0;
    // Runs while streamRead is still working. By the time of the first break the position already
    // names the following record, so the copy taken here resumes after record 1. The result 0 lets
    // the read go on to record 2.
    host.onRecordBreak = [&](int breakNumber, uint32_t) -> uint16_t {
        if (breakNumber == 1) {
            Vw().getData(afterFirst, proc);
            Vw().streamTell(stream, &tellAtFirstBreak);
        }
        return 0;
    };
    // One call delivers both records and then the closing OutBreak(2, 0); its result 1 reports the
    // end.
    EXPECT_EQ(Vw().streamRead(stream, proc), 1);
    const Lines expected = {
        "OutSectionKind(2, 0, 0)",
        "OutFieldInfoBegin()",
        "OutFieldInfo(68, 8, \"NAME\", 11, 0, 0x0, 8, 1)",
        "OutFieldInfo(68, 8, \"QTY\", 4, 0, 0x0, 2, 2)",
        "OutFieldInfoEnd()",
        "OutDateBase(84, 2415020, 0, 0)",
        "OutFieldValue(\"Ann\")",
        "OutFieldValue(0102030405060708)",
        "OutBreak(5, " + std::to_string(db.record1) + ")",
        "OutFieldValue(\"Bo\")",
        "OutFieldValue(null)",
        "OutBreak(5, " + std::to_string(db.record2) + ")",
        "OutBreak(2, 0)",
    };
    EXPECT_EQ(LinesFrom(host, 0), expected);

    // The copy names record 2 as the next one; handing it back with the
    // stream placed there reads record 2 again.
    uint32_t nextRecord = 0;
    // Bytes 16 to 19 of the copied position hold the offset of the next record. memcpy is used
    // because a byte array need not be aligned for a 32-bit read.
    std::memcpy(&nextRecord, afterFirst + 16, sizeof nextRecord);
    EXPECT_EQ(nextRecord, db.record2);
    EXPECT_EQ(tellAtFirstBreak, db.record2);
    size_t mark = host.calls.size();
    // Resuming takes two steps: setData restores the filter's position and streamSeek moves the
    // stream to match. setData is not given the stream.
    Vw().setData(afterFirst, proc);
    EXPECT_EQ(Vw().streamSeek(stream, &nextRecord), 0);
    EXPECT_EQ(Vw().streamRead(stream, proc), 1);
    EXPECT_EQ(LinesFrom(host, mark), (Lines{"OutFieldValue(\"Bo\")", "OutFieldValue(null)",
                                            "OutBreak(5, " + std::to_string(db.record2) + ")", "OutBreak(2, 0)"}));

    // New user words reach the calls made from then on; a record read again
    // by its position hands back the break routine's result.
    constexpr uint64_t kUser3 = 0xFFFFFFFF00000001ull;
    constexpr uint64_t kUser4 = 0x8000000000000000ull;
    mark = host.calls.size();
    Vw().setUser(kUser3, kUser4, proc);
    // Replaces the earlier hook, so that the break routine now returns 7 and the result of
    // streamReadRecord can be traced to it.
    host.onRecordBreak = [](int, uint32_t) -> uint16_t { return 7; };
    // Reads one record directly. Unlike streamRead it goes on to no further record and sends no
    // closing OutBreak(2, 0).
    EXPECT_EQ(Vw().streamReadRecord(stream, db.record1, proc), 7);
    EXPECT_EQ(LinesFrom(host, mark), (Lines{"OutFieldValue(\"Ann\")", "OutFieldValue(0102030405060708)",
                                            "OutBreak(5, " + std::to_string(db.record1) + ")"}));
    for (size_t i = mark; i < host.calls.size(); ++i) {
        EXPECT_EQ(host.calls[i].user1, kUser3) << host.calls[i].ToString(true);
        EXPECT_EQ(host.calls[i].user2, kUser4) << host.calls[i].ToString(true);
    }

    // Taken down in reverse order: streamClose needs both stream and instance, localDown ends the
    // stream and hands back the host's own object, and freeProc comes last.
    Vw().streamClose(stream, proc);
    HostIo* back = nullptr;
    Vw().localDown(stream, &back);
    EXPECT_EQ(back, io.io());
    Vw().freeProc(proc);
}

// Every routine call ends with the two user words of the latest VwSetUser.
TEST_F(AbiTest, UserWordsReachEveryRoutineCall) {
    const TinyDatabase db = MakeTinyDatabase();
    MemoryHostIo io(db.bytes);
    RecordingHost host;
    FilterProc* proc = Vw().allocProc();
    ASSERT_NE(proc, nullptr);
    InputStream* stream = nullptr;
    Vw().localUp(io.io(), &stream, proc);
    ASSERT_NE(stream, nullptr);
    host.Register(Vw().setSoRtn, proc);
    constexpr uint64_t kUser1 = 0xA1B2C3D4E5F60718ull;
    constexpr uint64_t kUser2 = 0x0000000100000002ull;
    Vw().setUser(kUser1, kUser2, proc);

    FilterInfo info{};
    ASSERT_EQ(Vw().streamOpen(stream, nullptr, nullptr, &info, proc), 0);
    EXPECT_EQ(Vw().streamSection(stream, proc), 0);
    EXPECT_EQ(Vw().streamRead(stream, proc), 1);
    // Reading on after the end is allowed and answers 1 again.
    EXPECT_EQ(Vw().streamRead(stream, proc), 1);  // the end again
    EXPECT_EQ(Vw().streamReadRecord(stream, db.record2, proc), 0);

    // All eight routines but OutAbort were called.
    for (const int id : {SDB_RTN_BREAK, SDB_RTN_FIELD_VALUE, SDB_RTN_FIELD_INFO_BEGIN, SDB_RTN_FIELD_INFO,
                         SDB_RTN_FIELD_INFO_END, SDB_RTN_SECTION_KIND, SDB_RTN_DATE_BASE})
        EXPECT_GT(host.CountOf(id), 0) << "routine " << id;
    // The counts above prove that calls of seven routines are in the log, so this loop covers each
    // of them.
    for (const RoutineCall& call : host.calls) {
        EXPECT_EQ(call.user1, kUser1) << call.ToString(true);
        EXPECT_EQ(call.user2, kUser2) << call.ToString(true);
    }

    Vw().streamClose(stream, proc);
    HostIo* back = nullptr;
    Vw().localDown(stream, &back);
    Vw().freeProc(proc);
}

// Works on a stream that was never opened as a document: localUp alone is enough for telling and
// seeking, and a new stream stands at 0.
TEST_F(AbiTest, StreamTellAndSeekThroughTheTable) {
    MemoryHostIo io(MakeTinyDatabase().bytes);
    FilterProc* proc = Vw().allocProc();
    ASSERT_NE(proc, nullptr);
    InputStream* stream = nullptr;
    Vw().localUp(io.io(), &stream, proc);
    ASSERT_NE(stream, nullptr);

    // Starts away from 0, so the 0 expected next must have been written by the call.
    uint32_t told = 0xFFFFFFFF;
    EXPECT_EQ(Vw().streamTell(stream, &told), 0);
    EXPECT_EQ(told, 0u);

    struct Case {
        bool hostRefuses;
        uint32_t target;
        int16_t result;
    };
    // In the second case the host refuses the seek and the result is -1, yet streamTell then
    // reports the refused target 0x5000. The third case shows that a later seek works again.
    const Case cases[] = {{false, 0x820, 0}, {true, 0x5000, -1}, {false, 0x10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("target " + std::to_string(c.target));
        io.failSeeks = c.hostRefuses;
        // Emptied on each turn so that the count below covers this one seek.
        io.ClearLog();
        EXPECT_EQ(Vw().streamSeek(stream, &c.target), c.result);
        EXPECT_EQ(io.CountOf(HostIoCall::Op::Seek), 1) << io.Log();
        EXPECT_EQ(Vw().streamTell(stream, &told), 0);
        EXPECT_EQ(told, c.target);
    }

    HostIo* back = nullptr;
    Vw().localDown(stream, &back);
    EXPECT_EQ(back, io.io());
    Vw().freeProc(proc);
}

}  // namespace
