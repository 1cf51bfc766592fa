// The whole conversation of one document through the built library, as its
// host sees it: every routine call with its arguments and the two user words.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sdb/host/filter_library.h"
#include "sdb/writer.h"
#include "support/memory_host_io.h"
#include "support/recording_host.h"

namespace {

using sdb::host::FilterLibrary;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

constexpr uint64_t kUser1 = 0x0123456789ABCDEFull;
constexpr uint64_t kUser2 = 0xFEDCBA9876543210ull;
// How the recording host writes the user words after each call.
const std::string kU = " u=81985529216486895,18364758544493064720";

// The worked example: a text of width 5, an 8-byte value, a text of width 3;
// one record with the flag bytes 0, 0, 0 and one with 9, 0, 3.
Bytes WorkedExample(uint8_t layout, const Bytes& allPresent, const Bytes& noneAround) {
    sdb::writer::DatabaseBuilder builder;
    builder.AddField("CODE", 1, 5).AddField("AMOUNT", 3, 8).AddField("TAG", 2, 3).SetLayoutByte(layout);
    builder.AddRawRecord(allPresent).AddRawRecord(noneAround);
    return builder.Build();
}

struct Outcome {
    int16_t open, section, read, readRecord;
    FilterInfo info;
    Lines lines;
};

class AbiRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        library_ = FilterLibrary::Load(sdb::host::DefaultFilterPath(), &error);
        ASSERT_NE(library_, nullptr) << error;
    }

    // Open, section, the read loop, then the record at `again` read directly.
    Outcome Run(Bytes bytes, uint32_t again) {
        const sdb::host::EntryPoints& e = library_->entry();
        sdb::testing::MemoryHostIo io(std::move(bytes));
        sdb::testing::RecordingHost host;
        Outcome out{};
        FilterProc* proc = e.allocProc();
        InputStream* stream = nullptr;
        e.localUp(io.io(), &stream, proc);
        host.Register(e.setSoRtn, proc);
        e.setUser(kUser1, kUser2, proc);
        out.open = e.streamOpen(stream, nullptr, nullptr, &out.info, proc);
        out.section = e.streamSection(stream, proc);
        out.read = e.streamRead(stream, proc);
        out.readRecord = e.streamReadRecord(stream, again, proc);
        e.streamClose(stream, proc);
        HostIo* back = nullptr;
        e.localDown(stream, &back);
        e.freeProc(proc);
        EXPECT_EQ(back, io.io());
        out.lines = host.Lines(true);
        return out;
    }

    std::unique_ptr<FilterLibrary> library_;
};

const Lines kSection = {
    "OutSectionKind(2, 0, 0)" + kU,
    "OutFieldInfoBegin()" + kU,
    "OutFieldInfo(68, 5, \"CODE\", 11, 0, 0x0, 5, 1)" + kU,
    "OutFieldInfo(68, 8, \"AMOUNT\", 4, 0, 0x0, 2, 2)" + kU,
    "OutFieldInfo(68, 3, \"TAG\", 11, 0, 0x0, 3, 1)" + kU,
    "OutFieldInfoEnd()" + kU,
    "OutDateBase(84, 2415020, 0, 0)" + kU,
};

void ExpectOutcome(const Outcome& out, const Lines& records) {
    EXPECT_EQ(out.open, 0);
    EXPECT_EQ(out.section, 0);
    EXPECT_EQ(out.read, 1);
    EXPECT_EQ(out.readRecord, 0);
    EXPECT_EQ(out.info.kind, 122u);
    EXPECT_EQ(out.info.version, 0x10100u);
    EXPECT_STREQ(out.info.name, "Smart DataBase");
    Lines expected = kSection;
    expected.insert(expected.end(), records.begin(), records.end());
    ASSERT_EQ(out.lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out.lines[i], expected[i]) << "call " << i;
}

// The first block follows the three definitions at 0x838 + 3 * 28 = 2188, so
// the first record's data begins at 2192.
TEST_F(AbiRecords, PackedLayout) {
    // 3 + 3 + 8 + 4 = 18 bytes, the last one dropped after XYZ; then
    // 3 + 1 + 8 + 1 = 13 bytes: the second record begins at 2192 + 18 + 4.
    const Outcome out = Run(WorkedExample(0, {0, 0, 0, 'A', 'B', 0, 1, 2, 3, 4, 5, 6, 7, 8, 'X', 'Y', 'Z', 0xEE},
                                          {9, 0, 3, 0xEE, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0xEE}),
                            2214);
    ExpectOutcome(out, {
                           "OutFieldValue(\"AB\")" + kU,
                           "OutFieldValue(0102030405060708)" + kU,
                           "OutFieldValue(\"XYZ\")" + kU,
                           "OutBreak(5, 2192)" + kU,
                           "OutFieldValue(null)" + kU,
                           "OutFieldValue(1112131415161718)" + kU,
                           "OutFieldValue(null)" + kU,
                           "OutBreak(5, 2214)" + kU,
                           "OutBreak(2, 0)" + kU,
                           // The second record read again by its position.
                           "OutFieldValue(null)" + kU,
                           "OutFieldValue(1112131415161718)" + kU,
                           "OutFieldValue(null)" + kU,
                           "OutBreak(5, 2214)" + kU,
                       });
}

TEST_F(AbiRecords, FixedLayout) {
    // 3 flag bytes and 5 + 8 + 3 value bytes each: the second record begins
    // at 2192 + 19 + 4.
    const Outcome out = Run(WorkedExample(1, {0, 0, 0, 'A', 'B', 0, 0xEE, 0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 'X', 'Y', 'Z'},
                                          {9, 0, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                                           0x17, 0x18, 0xEE, 0xEE, 0xEE}),
                            2192);
    ExpectOutcome(out, {
                           "OutFieldValue(\"AB\")" + kU,
                           "OutFieldValue(0102030405060708)" + kU,
                           "OutFieldValue(\"XYZ\")" + kU,
                           "OutBreak(5, 2192)" + kU,
                           "OutFieldValue(null)" + kU,
                           "OutFieldValue(1112131415161718)" + kU,
                           "OutFieldValue(null)" + kU,
                           "OutBreak(5, 2215)" + kU,
                           "OutBreak(2, 0)" + kU,
                           // The first record read again by its position.
                           "OutFieldValue(\"AB\")" + kU,
                           "OutFieldValue(0102030405060708)" + kU,
                           "OutFieldValue(\"XYZ\")" + kU,
                           "OutBreak(5, 2192)" + kU,
                       });
}

}  // namespace
