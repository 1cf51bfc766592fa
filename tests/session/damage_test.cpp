// What a session's sequential read finds wrong as it goes: a table of
// damaged files, each read in batches of several sizes, into columns, and
// with a small input buffer (block headers that the filter's last read did
// not receive), all of which must find the same places.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sdb/host/session.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;

// One finding without its message. In the expected values below, records count from 1 and fields
// from 0; record 0 and field -1 mean that the finding belongs to no record or no field.
struct Place {
    int32_t kind;
    int64_t offset;
    uint32_t record;
    int32_t field;
    bool operator==(const Place&) const = default;
};

// GoogleTest prints a Place through this when a comparison fails; without it the message would
// show raw bytes.
std::ostream& operator<<(std::ostream& out, const Place& p) {
    return out << "{kind " << p.kind << ", offset " << p.offset << ", record " << p.record << ", field " << p.field
               << "}";
}

struct DamageCase {
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<Place> places;
    bool incomplete;
};

// Takes the bytes by value, so the caller's file stays as it is. at() throws if the position lies
// outside the file, so a wrong offset in a case cannot pass unnoticed.
std::vector<uint8_t> Changed(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

// Returns the builder and not the bytes, so that a case can change the record count or add a block
// before building.
DatabaseBuilder Three() {
    DatabaseBuilder b;
    b.AddField("A", sdb::writer::kTextType, 6).AddField("N", sdb::writer::kNumberType, 8);
    for (int i = 0; i < 3; ++i) b.AddRecord({Cell::Text("row" + std::to_string(i)), Cell::Number(i)});
    return b;
}

std::vector<DamageCase> Cases() {
    const sdb::writer::BuiltFile three = Three().Assemble();
    // A position is where the record's own bytes start. The block's 4-byte header lies right
    // before it, hence the at[2] - 4 in the cases.
    const std::vector<uint32_t>& at = three.recordPositions;
    // name:text:5 with ABCD and XY, the first block's length 6 made 0: the
    // second record is read from the first one's bytes.
    DatabaseBuilder two;
    two.AddField("name", sdb::writer::kTextType, 5).AddRecord({Cell::Text("ABCD")}).AddRecord({Cell::Text("XY")});
    // The header starts at 0x854, and the length in it is changed at 0x856. It was 6 for a flag
    // byte, ABCD and a zero byte. With 0, the next header is looked for at 0x858, where the first
    // record starts, and what stands there leads past the end of the file: one changed byte, two
    // findings.
    const std::vector<uint8_t> zeroLength = Changed(two.Build(), 0x856, 0);
    // The fixed layout, the last field a text that leaves its area's end unused.
    DatabaseBuilder fixed;
    fixed.AddField("A", sdb::writer::kTextType, 6).AddField("B", sdb::writer::kTextType, 6).SetLayoutByte(1);
    for (int i = 0; i < 3; ++i) fixed.AddRecord({Cell::Text("r"), Cell::Text("ab")});
    const std::vector<uint8_t> fixedBytes = fixed.Build();
    const auto fixedLast = static_cast<int64_t>(fixed.RecordPositions()[2]);
    DatabaseBuilder fewer = Three();
    // The count now says 2 while three blocks are there, so the finding lies at the header of the
    // third.
    fewer.SetRecordCount(2);
    DatabaseBuilder typeCode;
    // The unknown type code 9 also keeps the records' sizes from matching their blocks, so three
    // findings are expected: one for the field, tied to no record, and one for each of the two
    // blocks.
    typeCode.AddField("X", 9, 8).AddField("N", sdb::writer::kNumberType, 8);
    const Cell eight = Cell::Raw({1, 2, 3, 4, 5, 6, 7, 8});
    typeCode.AddRecord({eight, Cell::Number(2)}).AddRecord({eight, Cell::Number(4)});
    const std::vector<uint32_t> typeAt = typeCode.RecordPositions();
    DatabaseBuilder skipped = Three();
    skipped.AddSkipBlock(sdb::writer::kPassedOverBlockKind, 3);
    // The last member says if the file ends inside a record, which goes with each record-past-end
    // finding. The file cut right before the third block lacks a record but has not begun one, so
    // there it is false.
    return {
        {"sound", three.bytes, {}, false},
        {"sound, a block passed over at the end", skipped.Build(), {}, false},
        {"sound, fixed layout", fixedBytes, {}, false},
        {"the first block's length 0",
         zeroLength,
         {{SDB_DAMAGE_BLOCK_LENGTH, 0x854, 1, -1}, {SDB_DAMAGE_BLOCK_PAST_END, 0x858, 2, -1}},
         false},
        {"fixed layout, one byte of the last text's area cut",
         sdb::writer::Cut(fixedBytes, fixedBytes.size() - 1),
         {{SDB_DAMAGE_RECORD_PAST_END, fixedLast, 3, 1}},
         true},
        {"fixed layout, two bytes of the last text's area cut",
         sdb::writer::Cut(fixedBytes, fixedBytes.size() - 2),
         {{SDB_DAMAGE_RECORD_PAST_END, fixedLast, 3, 1}},
         true},
        {"cut inside the last record's text",
         sdb::writer::Cut(three.bytes, at[2] + 4),
         {{SDB_DAMAGE_RECORD_PAST_END, at[2], 3, 0}},
         true},
        {"cut inside the last record's number",
         sdb::writer::Cut(three.bytes, three.bytes.size() - 3),
         {{SDB_DAMAGE_RECORD_PAST_END, at[2], 3, 1}},
         true},
        {"cut before the third block",
         sdb::writer::Cut(three.bytes, at[2] - 4),
         {{SDB_DAMAGE_FEWER_RECORDS, at[2] - 4, 0, -1}},
         false},
        {"a record block after the count", fewer.Build(), {{SDB_DAMAGE_AFTER_COUNT, at[2] - 4, 0, -1}}, false},
        {"a type code outside the table",
         typeCode.Build(),
         {{SDB_DAMAGE_TYPE_CODE, 0x838 + 4, 0, 0},
          {SDB_DAMAGE_BLOCK_LENGTH, typeAt[0] - 4, 1, -1},
          {SDB_DAMAGE_BLOCK_LENGTH, typeAt[1] - 4, 2, -1}},
         false},
    };
}

// Goes on until the call has nothing at the index, then checks the number of places against the
// session's own count. Each finding must have a message, but its words are not kept, so they play
// no part in the comparison.
std::vector<Place> Places(const SdbSession* session) {
    std::vector<Place> places;
    SdbDamage d;
    for (uint32_t i = 0; SdbSessionDamageAt(session, i, &d) == 1; ++i) {
        places.push_back({d.kind, d.offset, d.record, d.field});
        EXPECT_NE(std::string(d.message), "");
    }
    EXPECT_EQ(places.size(), SdbSessionDamageCount(session));
    return places;
}

// How the file is read: batches of a size, or into columns, with a buffer.
struct ReadWay {
    std::string name;
    uint32_t batch;
    bool columns;
    int64_t bufferKb;
};

TEST(SessionDamage, EveryWayOfReadingFindsTheSamePlaces) {
    const sdb::testing::ScratchFolder scratch("session_damage_test");
    const std::vector<ReadWay> ways = {
        {"batches of 1", 1, false, -1},
        {"batches of 256", 256, false, -1},
        {"columns", 2, true, -1},
        {"a buffer of 1 KB", 256, false, 1},
    };
    for (const DamageCase& c : Cases()) {
        // One path serves all the cases: each session is closed before the next case writes the
        // file anew.
        const std::string path = (scratch / "damaged.sdb").string();
        sdb::tools::publish::WriteFileAtomically(path, c.bytes);
        for (const ReadWay& way : ways) {
            const std::string label = c.name + ", " + way.name;
            SdbSessionOptions options;
            SdbSessionOptionsInit(&options);
            options.bufferKb = way.bufferKb;
            SdbSession* session = nullptr;
            char error[256] = {};
            ASSERT_EQ(SdbSessionOpen(path.c_str(), &options, &session, error, sizeof error), SDB_OK) << error;
            // No targets are given: the values are dropped, but the records are still gone through
            // and the damage is found.
            if (way.columns) {
                uint32_t got = 0;
                while (SdbSessionReadColumns(session, way.batch, nullptr, 0, &got) == SDB_OK && got > 0) {
                }
            } else {
                while (SdbSessionReadBatch(session, way.batch) > 0) {
                }
            }
            EXPECT_EQ(Places(session), c.places) << label;
            EXPECT_EQ(SdbSessionIncompleteRecord(session), c.incomplete ? 1 : 0) << label;
            // The counts by kind have to add up to the number of places, so the two ways of asking
            // must agree.
            uint32_t total = 0;
            for (int32_t kind = 0; kind < SDB_DAMAGE_KINDS; ++kind) total += SdbSessionDamageKindCount(session, kind);
            EXPECT_EQ(total, c.places.size()) << label;
            SdbSessionClose(session);
        }
    }
}

TEST(SessionDamage, ASummaryTellsAKindOnceWithItsFirstPlaces) {
    // Every record block of 300 one byte longer than its record: 300 places
    // of one kind, in blocks that cross the filter's reads of 1 KB.
    DatabaseBuilder b;
    b.AddField("A", sdb::writer::kTextType, 6);
    // A flag byte, a, b and a zero byte make 4 bytes; the fifth belongs to no value. With its
    // 4-byte header a block takes 9 bytes, which is the step from offset 2132 to 2141 in the
    // summary.
    for (int i = 0; i < 300; ++i) b.AddRawRecord({0, 'a', 'b', 0, 0});
    const sdb::testing::ScratchFolder scratch("session_damage_test");
    const std::string path = (scratch / "long.sdb").string();
    sdb::tools::publish::WriteFileAtomically(path, b.Build());
    std::vector<Place> places[2];
    for (int small = 0; small < 2; ++small) {
        SdbSessionOptions options;
        SdbSessionOptionsInit(&options);
        options.bufferKb = small ? 1 : -1;
        SdbSession* session = nullptr;
        ASSERT_EQ(SdbSessionOpen(path.c_str(), &options, &session, nullptr, 0), SDB_OK);
        while (SdbSessionReadBatch(session, 256) > 0) {
        }
        places[small] = Places(session);
        EXPECT_EQ(SdbSessionDamageKindCount(session, SDB_DAMAGE_BLOCK_LENGTH), 300u);
        const std::string each = ": the record block holds 5 bytes, its flag bytes and values take 4 bytes";
        const std::string whole =
            "300 record blocks whose length differs from what their record takes: offset 2132 "
            "(record 1)" +
            each + "; offset 2141 (record 2)" + each + "; and 298 more";
        char line[512];
        EXPECT_EQ(SdbSessionDamageSummary(session, SDB_DAMAGE_BLOCK_LENGTH, 2, line, sizeof line), whole.size());
        EXPECT_EQ(std::string(line), whole);
        // With a limit of 0 places, only the count and the words for the kind are left.
        EXPECT_EQ(SdbSessionDamageSummary(session, SDB_DAMAGE_BLOCK_LENGTH, 0, line, sizeof line),
                  std::string("300 record blocks whose length differs from what their record takes").size());
        // A kind that was not found gives length 0 and empties the line, which held another
        // summary until then.
        EXPECT_EQ(SdbSessionDamageSummary(session, SDB_DAMAGE_OFF_CHAIN, 2, line, sizeof line), 0u);
        EXPECT_EQ(std::string(line), "");
        SdbSessionClose(session);
    }
    EXPECT_EQ(places[0], places[1]);
    ASSERT_EQ(places[0].size(), 300u);
    // The last block starts 299 blocks of 9 bytes after the first: 2132 + 2691 = 4823.
    EXPECT_EQ(places[0][299], (Place{SDB_DAMAGE_BLOCK_LENGTH, 2132 + 299 * 9, 300, -1}));
}

TEST(SessionDamage, KindNamesAreTheReportsWords) {
    const std::vector<std::string> names = {"type_code",     "width",        "block_past_end",
                                            "off_chain",     "block_length", "record_past_end",
                                            "fewer_records", "after_count",  "lost_range"};
    ASSERT_EQ(names.size(), static_cast<size_t>(SDB_DAMAGE_KINDS));
    // The index in the list is the number of the kind, so the order of the names is part of the
    // check. The numbers just outside the range, on either side, give no name.
    for (int32_t kind = 0; kind < SDB_DAMAGE_KINDS; ++kind) EXPECT_EQ(SdbDamageKindName(kind), names[kind]);
    EXPECT_EQ(SdbDamageKindName(SDB_DAMAGE_KINDS), nullptr);
    EXPECT_EQ(SdbDamageKindName(-1), nullptr);
    // A NULL session found nothing.
    SdbDamage d{};
    EXPECT_EQ(SdbSessionDamageCount(nullptr), 0u);
    EXPECT_EQ(SdbSessionDamageAt(nullptr, 0, &d), 0);
    EXPECT_EQ(SdbSessionDamageSummary(nullptr, 0, 3, nullptr, 0), 0u);
}

}  // namespace
