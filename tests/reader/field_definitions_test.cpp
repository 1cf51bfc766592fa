// The field definitions: what VwStreamSection reports, the field table it
// builds, and what it does with the stream and the heap.

#include <gtest/gtest.h>

#include <cstring>

#include "document.h"
#include "hargen.h"
#include "support/heap_seam.h"

namespace sdb::testing {
namespace {

using writer::Cell;
using writer::DatabaseBuilder;
using writer::FieldDefinition;

// Start of definition `i` in the file. The table begins at 0x838 and each definition takes 28
// bytes, so definition 1 starts at 0x854. The width comes first, low byte before high byte, and
// the 22 name bytes start at offset 6 and run to the end of the definition.
constexpr uint32_t DefinitionAt(uint32_t i) {
    return 0x838 + 28 * i;
}

// The OutFieldInfo lines of a section.
Lines FieldInfoLines(const Lines& lines) {
    Lines out;
    for (const std::string& line : lines) {
        if (line.rfind("OutFieldInfo(", 0) == 0) out.push_back(line);
    }
    return out;
}

// The recording host writes a byte of 0xFF as the four characters \xff, so the backslash is
// doubled here to match that text and not the byte itself. Ff(2) is eight characters long.
std::string Ff(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "\\xff";
    return out;
}

TEST(FieldDefinitions, CallOrderAndTheFieldTable) {
    DatabaseBuilder builder;
    builder.AddField("NAME", 1, 5).AddField("PRICE", 3, 8).AddField("BORN", 5, 9);
    builder.AddField("AT", 6, 5).AddField("NOTE", 2, 200).AddField("QTY", 4, 12);
    // Gives Open a record to stop at, so that it returns 0. The forty zero bytes are never read as
    // values here.
    builder.AddRawRecord(Repeat(40, 0));
    Document doc(builder);
    ASSERT_EQ(doc.Open(), 0);
    doc.Take();
    // Both are taken after Open and compared after Section, which has to visit the definitions and
    // come back without the host noticing.
    const uint32_t tell = doc.Tell();
    const ReadPosition before = doc.Copy();

    EXPECT_EQ(doc.Section(), 0);
    // The widths reported are display widths: BORN goes from 9 up to 10, AT from 5 up to 8, NOTE
    // from 200 down to 73. NOTE also still carries the 7 and 0x40000 that AT set, because its own
    // type code does not write those two words; QTY puts them back to zero.
    EXPECT_EQ(doc.Take(), SectionLines({
                              "OutFieldInfo(68, 5, \"NAME\", 11, 0, 0x0, 5, 1)",
                              "OutFieldInfo(68, 8, \"PRICE\", 4, 0, 0x0, 2, 2)",
                              "OutFieldInfo(68, 10, \"BORN\", 4, 6, 0x20c100, 1672, 2)",
                              "OutFieldInfo(68, 8, \"AT\", 4, 7, 0x40000, 4096, 2)",
                              "OutFieldInfo(68, 73, \"NOTE\", 11, 7, 0x40000, 200, 1)",
                              "OutFieldInfo(68, 12, \"QTY\", 4, 0, 0x0, 2, 2)",
                          }));
    EXPECT_EQ(doc.Tell(), tell);
    const ReadPosition after = doc.Copy();
    // Compares the whole structure, so a change to any member of the reading position shows up,
    // not just to the record position.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

    ASSERT_NE(doc.proc->fields, nullptr);
    // The table keeps type and width as the file has them, without the display adjustment: BORN
    // stays 9 here although 10 was reported.
    const std::pair<uint8_t, int16_t> expected[] = {{1, 5}, {3, 8}, {5, 9}, {6, 5}, {2, 200}, {4, 12}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(doc.proc->fields[i].type, expected[i].first) << i;
        EXPECT_EQ(doc.proc->fields[i].width, expected[i].second) << i;
        EXPECT_EQ(doc.proc->fields[i].noValue, 0u) << i;
    }
}

TEST(FieldDefinitions, ACountOfZeroOrFrom0x8000ReportsNoField) {
    // Taken as signed 16-bit numbers, 0x8000 is -32768 and 0xFFFF is -1, so neither may start a
    // loop over the fields.
    for (uint16_t count : {uint16_t{0}, uint16_t{0x8000}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(count);
        DatabaseBuilder builder;
        // Only the count is overridden. Two fields and a record are still defined, so an empty
        // report comes from the count and not from an empty file.
        builder.AddField("A", 1, 4).AddField("B", 3, 8).SetFieldCount(count);
        builder.AddRecord({Cell::Text("ab"), Cell::Number(1)});
        Document doc(builder);
        ASSERT_EQ(doc.Open(), 0);
        const uint32_t tell = doc.Tell();
        EXPECT_EQ(doc.Section(), 0);
        // The lines around the field list still appear, with nothing between begin and end.
        EXPECT_EQ(doc.Take(), SectionLines({}));
        EXPECT_EQ(doc.Tell(), tell);
    }
}

TEST(FieldDefinitions, DisplayWidthAndValueWordsOfEachTypeCode) {
    struct Case {
        uint8_t type;
        int16_t width;
        const char* line;  // the one field is called F
    };
    // Type 2 has an upper limit of 73 for the display width, while the full width stays in the
    // next to last value: 74 gives 73 and 74. Types 5 and 6 have lower limits of 10 and 8, which
    // also catch negative widths, so -32768 under type 6 becomes 8. Types 1, 3 and 4 pass the
    // width through, negative or not.
    const Case cases[] = {
        {1, 200, "OutFieldInfo(68, 200, \"F\", 11, 0, 0x0, 200, 1)"},
        {1, -1, "OutFieldInfo(68, -1, \"F\", 11, 0, 0x0, -1, 1)"},
        {1, -32768, "OutFieldInfo(68, -32768, \"F\", 11, 0, 0x0, -32768, 1)"},
        {2, 73, "OutFieldInfo(68, 73, \"F\", 11, 0, 0x0, 73, 1)"},
        {2, 74, "OutFieldInfo(68, 73, \"F\", 11, 0, 0x0, 74, 1)"},
        {2, 200, "OutFieldInfo(68, 73, \"F\", 11, 0, 0x0, 200, 1)"},
        {2, 32767, "OutFieldInfo(68, 73, \"F\", 11, 0, 0x0, 32767, 1)"},
        {2, -1, "OutFieldInfo(68, -1, \"F\", 11, 0, 0x0, -1, 1)"},
        {3, -1, "OutFieldInfo(68, -1, \"F\", 4, 0, 0x0, 2, 2)"},
        {3, 8, "OutFieldInfo(68, 8, \"F\", 4, 0, 0x0, 2, 2)"},
        {4, 5, "OutFieldInfo(68, 5, \"F\", 4, 0, 0x0, 2, 2)"},
        {5, 9, "OutFieldInfo(68, 10, \"F\", 4, 6, 0x20c100, 1672, 2)"},
        {5, 10, "OutFieldInfo(68, 10, \"F\", 4, 6, 0x20c100, 1672, 2)"},
        {5, 11, "OutFieldInfo(68, 11, \"F\", 4, 6, 0x20c100, 1672, 2)"},
        {5, -1, "OutFieldInfo(68, 10, \"F\", 4, 6, 0x20c100, 1672, 2)"},
        {6, 5, "OutFieldInfo(68, 8, \"F\", 4, 7, 0x40000, 4096, 2)"},
        {6, 7, "OutFieldInfo(68, 8, \"F\", 4, 7, 0x40000, 4096, 2)"},
        {6, 8, "OutFieldInfo(68, 8, \"F\", 4, 7, 0x40000, 4096, 2)"},
        {6, 12, "OutFieldInfo(68, 12, \"F\", 4, 7, 0x40000, 4096, 2)"},
        {6, -1, "OutFieldInfo(68, 8, \"F\", 4, 7, 0x40000, 4096, 2)"},
        {6, -32768, "OutFieldInfo(68, 8, \"F\", 4, 7, 0x40000, 4096, 2)"},
        // Codes outside the field-type table set no word: the record as it was set up.
        {0, 9, "OutFieldInfo(68, 9, \"F\", 0, 0, 0x0, 0, 0)"},
        {7, -3, "OutFieldInfo(68, -3, \"F\", 0, 0, 0x0, 0, 0)"},
        {0xFF, 300, "OutFieldInfo(68, 300, \"F\", 0, 0, 0x0, 0, 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int{c.type} << " width " << c.width);
        DatabaseBuilder builder;
        builder.AddField("F", c.type, c.width);
        Document doc(builder);
        // With no record in the file this Open reports the end of the data, and the Take below
        // drops that line. Section does not depend on a record having been found.
        doc.Open();
        doc.Take();
        doc.Section();
        EXPECT_EQ(FieldInfoLines(doc.Take()), Lines{c.line});
    }
}

TEST(FieldDefinitions, WordsACodeDoesNotSetKeepWhatTheFieldBeforeLeft) {
    struct Case {
        uint8_t firstType;
        int16_t firstWidth;
        uint8_t secondType;
        int16_t secondWidth;
        const char* secondLine;
    };
    // One field record is reused for the whole list, so the outcome depends on the order of the
    // fields. After type 5, a type 1 field replaces the 4 with 11 and sets the last two values,
    // but 6 and 0x20c100 stay. Type 0 after type 6 changes only the width and name. Type 3 writes
    // all the words, so nothing of the type 5 field before it survives.
    const Case cases[] = {
        {5, 12, 1, 7, "OutFieldInfo(68, 7, \"B\", 11, 6, 0x20c100, 7, 1)"},
        {6, 8, 2, 90, "OutFieldInfo(68, 73, \"B\", 11, 7, 0x40000, 90, 1)"},
        {6, 8, 0, 4, "OutFieldInfo(68, 4, \"B\", 4, 7, 0x40000, 4096, 2)"},
        {2, 80, 7, 3, "OutFieldInfo(68, 3, \"B\", 11, 0, 0x0, 80, 1)"},
        {5, 12, 3, 8, "OutFieldInfo(68, 8, \"B\", 4, 0, 0x0, 2, 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.firstType} << " then " << int{c.secondType});
        DatabaseBuilder builder;
        builder.AddField("A", c.firstType, c.firstWidth).AddField("B", c.secondType, c.secondWidth);
        Document doc(builder);
        doc.Open();
        doc.Section();
        const Lines lines = FieldInfoLines(doc.Take());
        // Stops the test before `lines[1]` is read if a field is missing from the report.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], c.secondLine);
    }
}

TEST(FieldDefinitions, EachDefinitionIsReadFromItsOwn28Bytes) {
    const Lines expected = {
        "OutFieldInfo(68, 5, \"A\", 11, 0, 0x0, 5, 1)",
        "OutFieldInfo(68, 8, \"LONGERNAME\", 4, 0, 0x0, 2, 2)",
        "OutFieldInfo(68, 3, \"\", 11, 0, 0x0, 3, 1)",
        "OutFieldInfo(68, 9, \"Q\", 4, 7, 0x40000, 4096, 2)",
    };
    const std::vector<FieldDefinition> fields = {{"A", 1, 5}, {"LONGERNAME", 3, 8}, {"", 2, 3}, {"Q", 6, 9}};
    // Both passes must give the same lines, which shows that the reserved bytes do not reach the
    // report and that a name ends at its first zero byte.
    for (bool scribbled : {false, true}) {
        SCOPED_TRACE(scribbled ? "reserved bytes and bytes after the names set" : "clean definitions");
        DatabaseBuilder builder;
        // Copies each definition, so the scribbling never reaches `fields`, which the second loop
        // still needs for the name lengths.
        for (FieldDefinition field : fields) {
            if (scribbled) {
                field.reserved2 = {0xFF, 0x7E};
                field.reserved5 = 0xFF;
            }
            builder.AddField(field);
        }
        if (scribbled) {
            // The zero byte at index size() is kept and the bytes from there up to index 21 are
            // overwritten. For LONGERNAME, ten bytes long, that is 11 to 21; for the empty name it
            // is 1 to 21, which still has to be reported as empty.
            for (uint32_t i = 0; i < fields.size(); ++i) {
                // Past the zero byte that ends the name.
                for (size_t b = fields[i].name.size() + 1; b < 22; ++b)
                    builder.SetHeaderByte(DefinitionAt(i) + 6 + b, 'Z');
            }
        }
        Document doc(builder);
        doc.Open();
        doc.Section();
        EXPECT_EQ(FieldInfoLines(doc.Take()), expected);
    }
}

TEST(FieldDefinitions, NamesOf22BytesAndNameBytesAsTheyStand) {
    DatabaseBuilder builder;
    // The first name fills all 22 bytes and leaves no room for a zero byte, so the reader has to
    // end it by length or it would run on into the next definition. The byte 0xE9 is handed over
    // unconverted, and the recording host writes it as \xe9.
    builder.AddField("ABCDEFGHIJKLMNOPQRSTUV", 1, 5).AddField("x~\xE9", 3, 4);
    Document doc(builder);
    doc.Open();
    doc.Section();
    // The second name is shorter: the zero byte after it ends it.
    EXPECT_EQ(FieldInfoLines(doc.Take()), (Lines{
                                              "OutFieldInfo(68, 5, \"ABCDEFGHIJKLMNOPQRSTUV\", 11, 0, 0x0, 5, 1)",
                                              "OutFieldInfo(68, 4, \"x~\\xe9\", 4, 0, 0x0, 2, 2)",
                                          }));
}

TEST(FieldDefinitions, DefinitionsPastTheEndOfTheDataReadAsBytesOf0xFF) {
    struct Case {
        const char* name;
        FieldDefinition second;
        size_t keep;  // bytes of the second definition left in the file
        const char* line;
        uint8_t type;
        int16_t width;
    };
    // The width is -257 and not -1 because each absent byte counts as -1 before the two are added:
    // -1 + -1 * 256. With a low byte of 8 present it is 8 - 256 = -248. Type 0xFF sets no words,
    // so 11, 5 and 1 are left over from field A. These strings are named variables because the
    // cases keep only pointers into them.
    const std::string none = "OutFieldInfo(68, -257, \"" + Ff(22) + "\", 11, 0, 0x0, 5, 1)";
    const std::string lowWidthByte = "OutFieldInfo(68, -248, \"" + Ff(22) + "\", 11, 0, 0x0, 5, 1)";
    const std::string partName = "OutFieldInfo(68, 8, \"ab" + Ff(20) + "\", 4, 0, 0x0, 2, 2)";
    const Case cases[] = {
        {"no byte of it", {"ab", 3, 8}, 0, none.c_str(), 0xFF, -257},
        {"the low width byte", {"ab", 3, 8}, 1, lowWidthByte.c_str(), 0xFF, -248},
        {"up to two name bytes", {"ab", 3, 8}, 8, partName.c_str(), 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseBuilder builder;
        builder.AddField("A", 1, 5).AddField(c.second);
        // Keeping 8 bytes leaves the six before the name, so type 3 and width 8 are intact, plus
        // the name bytes "ab". The other 20 name bytes then read as 0xFF.
        Document doc(writer::Cut(builder.Build(), DefinitionAt(1) + c.keep));
        doc.Open();
        doc.Take();
        doc.Section();
        // The whole report is compared, as running out of data must neither abort the section nor
        // shorten the field list.
        EXPECT_EQ(doc.Take(), SectionLines({"OutFieldInfo(68, 5, \"A\", 11, 0, 0x0, 5, 1)", c.line}));
        EXPECT_EQ(doc.proc->fields[1].type, c.type);
        EXPECT_EQ(doc.proc->fields[1].width, c.width);
    }
}

class SmallBuffer : public ::testing::Test {
  protected:
    // The buffer size is a global option and would carry over into later tests. TearDown also runs
    // when an ASSERT leaves the test body early.
    void TearDown() override { UTClearGlobalOption(SDB_OPTION_BUFFER_KB); }
};

TEST_F(SmallBuffer, TheSectionLeavesTheStreamWhereItFoundIt) {
    struct Case {
        const char* name;
        uint32_t bufferKb;
        int fields;
        uint16_t firstBlock;  // 0: right after the definitions
    };
    // Sixty definitions end at 0x838 + 28 * 60 = 3784, so they stretch over several 1 KB buffers.
    // In the last case the definitions end at 2188 while the first block is at 12288, so reading
    // them means leaving the buffer that holds the record and returning to it.
    const Case cases[] = {
        {"2 KB, everything in one buffer", 2, 3, 0},
        {"1 KB, definitions beyond the first buffer", 1, 60, 0},
        {"1 KB, the first record far from the definitions", 1, 3, 0x3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UTSetBufferSizeKb(c.bufferKb);
        DatabaseBuilder builder;
        builder.AddField("T", 1, 4);
        for (int i = 1; i < c.fields; ++i) builder.AddField(Numbered("N", i), 3, 8);
        if (c.firstBlock != 0) builder.SetFirstBlockOffset(c.firstBlock);
        std::vector<Cell> cells = {Cell::Text("ok")};
        // Pads the record to one cell per field, with only the first one present.
        cells.resize(c.fields, Cell::Missing());
        builder.AddRecord(cells);
        Document doc(builder);
        ASSERT_EQ(doc.Open(), 0);
        const uint32_t tell = doc.Tell();
        // Open leaves the stream on the first record, which is why `tell` can also serve as the
        // position in the break line below.
        ASSERT_EQ(tell, static_cast<uint32_t>(doc.position().recordPos));
        doc.Section();
        EXPECT_EQ(FieldInfoLines(doc.Take()).size(), static_cast<size_t>(c.fields));
        EXPECT_EQ(doc.Tell(), tell);

        // Reads on without a seek, so the values come out right only if Section really restored
        // the stream and not just the number Tell returns.
        EXPECT_EQ(doc.Read(), 1);
        Lines expected = {TextLine("ok")};
        expected.resize(c.fields, NullLine());
        expected.push_back(BreakLine(tell));
        expected.push_back(kEndLine);
        EXPECT_EQ(doc.Take(), expected);
    }
}

DatabaseBuilder ThreeRecordsWithPassedOverBlocks() {
    // The blocks to pass over stand before the first record and between the first and second, one
    // of them with length 0; the second and third records are adjacent. Only r0 has both values,
    // the other two each lack one.
    DatabaseBuilder builder;
    builder.AddField("T", 1, 4).AddField("N", 3, 8);
    builder.AddSkipBlock(0x80, 5);
    builder.AddRecord({Cell::Text("r0"), Cell::Number(0)});
    builder.AddSkipBlock(0x40, 0).AddSkipBlock(0x80, 9);
    builder.AddRecord({Cell::Text("r1"), Cell::Missing()});
    builder.AddRecord({Cell::Missing(), Cell::Number(2)});
    return builder;
}

TEST(FieldDefinitions, ATableThatCannotBeAllocatedLeavesRecordsWithoutValues) {
    const DatabaseBuilder builder = ThreeRecordsWithPassedOverBlocks();
    const std::vector<uint32_t> at = builder.RecordPositions();
    Document doc(builder);
    ASSERT_EQ(doc.Open(), 0);
    const uint32_t tell = doc.Tell();
    // Counted after Open, so that whatever the stream holds is part of the baseline.
    const int64_t live = CurrentHeapCounts().live;

    // The failure is armed for Section alone and switched off straight after, so the reads below
    // run with a working heap.
    testing::FailAllocation(1);
    EXPECT_EQ(doc.Section(), 0);
    testing::FailAllocation(0);
    // The abort is reported inside the field list, yet the list is closed, the date base follows
    // and Section returns 0. A host therefore cannot tell the failure from the return value.
    EXPECT_EQ(doc.Take(), (Lines{"OutSectionKind(2, 0, 0)", "OutFieldInfoBegin()", "OutAbort(0)", "OutFieldInfoEnd()",
                                 "OutDateBase(84, 2415020, 0, 0)"}));
    EXPECT_EQ(doc.proc->fields, nullptr);
    EXPECT_EQ(doc.Tell(), tell);
    EXPECT_EQ(CurrentHeapCounts().live, live);

    // The read loop still walks the chain past the passed-over blocks.
    EXPECT_EQ(doc.Read(), 1);
    EXPECT_EQ(doc.Take(), (Lines{BreakLine(at[0]), BreakLine(at[1]), BreakLine(at[2]), kEndLine}));
    EXPECT_EQ(doc.position().recordIndex, 3);

    // With no table there are no values to consume, so the direct read reports just the break and
    // `valuesPos` stays at the start of the record.
    EXPECT_EQ(doc.ReadRecord(at[1]), 0);
    EXPECT_EQ(doc.Take(), Lines{BreakLine(at[1])});
    EXPECT_EQ(doc.position().valuesPos, at[1]);

    // Closed by hand because the heap count has to be checked while the document still exists.
    VwStreamClose(doc.stream, doc.proc);
    EXPECT_EQ(CurrentHeapCounts().live, live);
}

TEST(FieldDefinitions, ASecondSectionReplacesTheTableAndCloseReleasesIt) {
    const DatabaseBuilder builder = ThreeRecordsWithPassedOverBlocks();
    Document doc(builder);
    ASSERT_EQ(doc.Open(), 0);
    doc.Take();
    const int64_t liveBefore = CurrentHeapCounts().live;

    doc.Section();
    const Lines first = doc.Take();
    const int64_t liveWithTable = CurrentHeapCounts().live;
    // The field table is a single heap block, however many fields it holds.
    EXPECT_EQ(liveWithTable, liveBefore + 1);

    doc.Section();
    EXPECT_EQ(doc.Take(), first);
    // The earlier table must be released when the new one takes its place; otherwise the count
    // would grow by one with each section.
    EXPECT_EQ(CurrentHeapCounts().live, liveWithTable);

    EXPECT_EQ(doc.Read(), 1);
    EXPECT_EQ(doc.Take()[0], TextLine("r0"));

    VwStreamClose(doc.stream, doc.proc);
    EXPECT_EQ(CurrentHeapCounts().live, liveBefore);
    // Close also clears the pointer, so nothing is left pointing at the released table when the
    // destructor runs.
    EXPECT_EQ(doc.proc->fields, nullptr);
}

TEST(FieldDefinitions, AWholeDocumentLeavesNoBlockBehind) {
    // Taken before the document exists, and compared after the inner block has run its destructor,
    // so it covers the instance and the stream as well as the table.
    const int64_t live = CurrentHeapCounts().live;
    {
        Document doc(ThreeRecordsWithPassedOverBlocks());
        doc.Open();
        doc.Section();
        EXPECT_EQ(doc.Read(), 1);
        // Proves that the counter sees the document's blocks; without this the final comparison
        // could pass with nothing counted.
        EXPECT_GT(CurrentHeapCounts().live, live);
    }  // close, local down, free
    EXPECT_EQ(CurrentHeapCounts().live, live);
}

}  // namespace
}  // namespace sdb::testing
