// Opening a document: the filter information, the header values and the walk
// along the block chain to the first record.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "document.h"

namespace sdb::testing {
namespace {

using writer::Cell;
using writer::DatabaseBuilder;

// Offset right after the definitions of `fields` fields: where the builder
// puts the first block unless told otherwise.
constexpr uint32_t DataStart(uint32_t fields) {
    return 0x838 + 28 * fields;
}

TEST(Open, DataEndingBeforeTheFirstBlockIsADatabaseWithoutRecords) {
    struct Case {
        const char* name;
        uint16_t headerFirstBlock;  // the header word at 0x814
        bool withRecords;           // records right after the definitions
    };
    const Case cases[] = {
        {"the file ends at the first block", DataStart(2), false},
        {"the first block lies past the end", 0x3000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseBuilder builder;
        builder.AddField("A", 1, 4).AddField("B", 3, 8).SetRecordCount(7).SetLayoutByte(5);
        if (c.withRecords) builder.AddRecord({Cell::Text("ab"), Cell::Number(1)});
        builder.SetHeaderWord(0x814, c.headerFirstBlock);
        Document doc(builder);

        // What the open must leave alone: the info word at 8, the bytes after
        // the name, and the chain positions of the reading position.
        std::memset(&doc.info, 0xA5, sizeof doc.info);
        const ReadPosition before{11, 22, 33, 0xBEEF, 44, 55};
        doc.Restore(before);

        EXPECT_EQ(doc.Open(), -3);
        EXPECT_EQ(doc.Take(), Lines{kEndLine});
        EXPECT_EQ(doc.info.kind, 122u);
        EXPECT_EQ(doc.info.version, 0x10100u);
        EXPECT_EQ(doc.info.hostWord, 0xA5A5A5A5u);
        EXPECT_STREQ(doc.info.name, "Smart DataBase");
        EXPECT_EQ(static_cast<uint8_t>(doc.info.name[15]), 0xA5);

        EXPECT_EQ(doc.proc->recordCount, 7);
        EXPECT_EQ(doc.proc->firstBlockPos, static_cast<int16_t>(c.headerFirstBlock));
        EXPECT_EQ(doc.proc->fieldCount, 2);
        EXPECT_EQ(doc.proc->fixedLayout, 5);
        EXPECT_EQ(doc.proc->inReadLoop, 0u);

        const ReadPosition& p = doc.position();
        EXPECT_EQ(p.blockStart, c.headerFirstBlock);
        EXPECT_EQ(p.valuesPos, 22u);
        EXPECT_EQ(p.recordIndex, 0);
        EXPECT_EQ(p.recordIndexHigh, 0xBEEF);  // a 16-bit store into its slot
        EXPECT_EQ(p.nextBlockPos, 44u);
        EXPECT_EQ(p.recordPos, 55);
    }
}

TEST(Open, WalksPastBlocksOfKind0x80And0x40ToTheFirstRecord) {
    struct Block {
        uint8_t kind;
        size_t length;
    };
    struct Case {
        const char* name;
        std::vector<Block> passedOver;  // blocks before the record block
        Block record;
        uint8_t byte0;       // byte 0 of the first block
        uint32_t recordPos;  // from the first block offset F
        uint32_t nextBlockPos;
    };
    const Case cases[] = {
        {"0x40 of 10, then a record of 30", {{0x40, 10}}, {0x00, 30}, 0, 18, 48},
        {"0x80 of 10, then a record of 30", {{0x80, 10}}, {0x00, 30}, 0, 18, 48},
        {"0xC0 holds a record", {}, {0xC0, 10}, 0, 4, 14},
        {"0x81 holds a record", {}, {0x81, 10}, 0, 4, 14},
        {"0xFF holds a record", {}, {0xFF, 10}, 0, 4, 14},
        {"byte 0 of 0xFF is data like any other", {}, {0x00, 3}, 0xFF, 4, 7},
        {"blocks of length 0", {{0x80, 0}, {0x40, 0}}, {0x00, 2}, 0, 12, 14},
        {"a passed-over block of 0xFFFF", {{0x80, 0xFFFF}}, {0x00, 1}, 0, 65543, 65544},
        {"a record block of 0xFFFF", {}, {0x00, 0xFFFF}, 0, 4, 65539},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseBuilder builder;
        builder.AddField("A", 1, 4);
        for (const Block& block : c.passedOver) builder.AddSkipBlock(block.kind, block.length, 0x5A);
        builder.AddRawBlock(0, c.record.kind, Repeat(c.record.length, 0x5A));
        builder.SetHeaderByte(DataStart(1), c.byte0);
        Document doc(builder);
        const uint32_t f = DataStart(1);

        EXPECT_EQ(doc.Open(), 0);
        EXPECT_TRUE(doc.Take().empty());
        const ReadPosition& p = doc.position();
        EXPECT_EQ(p.blockStart, f);
        EXPECT_EQ(p.recordPos, static_cast<int32_t>(f + c.recordPos));
        EXPECT_EQ(p.nextBlockPos, f + c.nextBlockPos);
        EXPECT_EQ(p.recordIndex, 0);
        EXPECT_EQ(doc.proc->fieldIndex, 0);
        EXPECT_EQ(doc.proc->inReadLoop, 0u);
        EXPECT_EQ(doc.Tell(), f + c.recordPos);
    }
}

// Everything an open, a section and a read loop make of a file.
std::string Session(const Bytes& bytes) {
    Document doc(bytes);
    std::ostringstream out;
    out << "open " << doc.Open();
    const FilterProc& proc = *doc.proc;
    const ReadPosition& p = proc.readPosition;
    out << " count " << proc.recordCount << " first " << proc.firstBlockPos << " fields " << proc.fieldCount
        << " layout " << proc.fixedLayout << " at " << p.blockStart << "," << p.nextBlockPos << "," << p.recordPos
        << "\n";
    doc.Section();
    out << "read " << doc.Read() << "\n" << doc.host.Log();
    return out.str();
}

TEST(Open, HeaderBytesThatAreReadAndDroppedHaveNoEffect) {
    DatabaseBuilder base;
    base.AddField("NAME", 1, 6).AddField("N", 3, 8);
    base.AddSkipBlock(0x80, 3);
    base.AddRecord({Cell::Text("one"), Cell::Number(1.5)});
    base.AddRecord({Cell::Missing(), Cell::Number(-2)});
    const std::string expected = Session(base.Build());
    ASSERT_NE(expected.find("OutFieldValue(\"one\")"), std::string::npos) << expected;

    for (size_t offset : {0x812, 0x813, 0x816, 0x817}) {
        for (uint8_t value : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE(::testing::Message() << "byte " << std::hex << offset << " = " << int{value});
            DatabaseBuilder variant = base;
            variant.SetHeaderByte(offset, value);
            EXPECT_EQ(Session(variant.Build()), expected);
        }
    }
}

TEST(Open, TheLayoutByteIsWidenedWithoutSign) {
    const std::pair<uint8_t, int32_t> cases[] = {{0x00, 0}, {0x01, 1}, {0x7F, 127}, {0x80, 128}, {0xFF, 255}};
    for (const auto& [byte, expected] : cases) {
        SCOPED_TRACE(int{byte});
        DatabaseBuilder builder;
        builder.AddField("A", 1, 4).SetLayoutByte(byte).AddRecord({Cell::Text("x")});
        Document doc(builder);
        EXPECT_EQ(doc.Open(), 0);
        EXPECT_EQ(doc.proc->fixedLayout, expected);
    }

    // A file that ends right before the layout byte: the end-of-data value.
    DatabaseBuilder builder;
    builder.AddField("A", 1, 4).SetLayoutByte(1);
    Document doc(writer::Cut(builder.Build(), 0x822));
    EXPECT_EQ(doc.Open(), -3);
    EXPECT_EQ(doc.proc->fieldCount, 1);
    EXPECT_EQ(doc.proc->fixedLayout, -1);
}

// A first block offset from 0x8000 to 0xFFFF is a position past 32 KB, not one
// before the start of the file.
TEST(Open, FirstBlockOffsetsFrom0x8000AreReadAsPositiveOffsets) {
    for (uint16_t first : {uint16_t{0x8000}, uint16_t{0x9000}, uint16_t{0xFFF0}}) {
        SCOPED_TRACE(first);
        DatabaseBuilder builder;
        builder.AddField("A", 1, 4).SetFirstBlockOffset(first);
        builder.AddRecord({Cell::Text("ab")});
        Document doc(builder);

        EXPECT_EQ(doc.Open(), 0);
        EXPECT_EQ(doc.proc->firstBlockPos, static_cast<int16_t>(first));
        EXPECT_EQ(doc.position().blockStart, first);
        EXPECT_EQ(doc.position().recordPos, first + 4);
        EXPECT_EQ(doc.Section(), 0);
        doc.Take();
        EXPECT_EQ(doc.Read(), 1);
        EXPECT_EQ(doc.Take(), (Lines{TextLine("ab"), BreakLine(first + 4u), kEndLine}));
    }
}

}  // namespace
}  // namespace sdb::testing
