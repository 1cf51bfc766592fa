/*
 * Builds small database files in memory and compares them byte for byte with the expected layout:
 * a header up to 0x838, one 28-byte definition per field, then the blocks. The builder collects
 * fields, records and other blocks in call order and encodes the records when Build or Assemble
 * runs. Settings made after a record was added therefore still affect it, and errors in its cells
 * appear only then. Assemble also reports where the items and the record bodies start, while Build
 * gives the bytes alone.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "byte_helpers.h"
#include "sdb/writer/database_builder.h"

namespace sdb::testing {
namespace {

using namespace sdb::writer;

// Two fields and two records: small enough to check every byte.
DatabaseBuilder TwoFieldBuilder() {
    DatabaseBuilder builder;
    builder.AddField("NAME", kTextType, 4).AddField("AMOUNT", kNumberType, 8);
    builder.AddRecord({Cell::Text("AB"), Cell::Number(1.0)});
    // The two missing cells carry different flags, 9 by default and 3 here, so the expected bytes
    // show both.
    builder.AddRecord({Cell::Missing(), Cell::Missing(kSecondNoValueFlag)});
    return builder;
}

TEST(DatabaseBuilder, WritesHeaderDefinitionsAndRecordBlocks) {
    const BuiltFile file = TwoFieldBuilder().Assemble();
    const Bytes& bytes = file.bytes;
    // With two 28-byte definitions after the header, the blocks start at 0x838 + 56 = 0x870.
    const std::size_t dataStart = 0x838 + 2 * 28;

    EXPECT_EQ(Slice(bytes, 0, 0x810), Bytes(0x810, 0));
    EXPECT_EQ(Word(bytes, 0x810), 2u);  // records
    EXPECT_EQ(Word(bytes, 0x812), 0u);
    EXPECT_EQ(Word(bytes, 0x814), dataStart);  // first block
    EXPECT_EQ(Slice(bytes, 0x816, 10), Bytes(10, 0));
    EXPECT_EQ(Word(bytes, 0x820), 2u);  // fields
    EXPECT_EQ(bytes[0x822], 0);         // packed
    EXPECT_EQ(Slice(bytes, 0x823, 21), Bytes(21, 0));

    // A definition is the width as a little-endian word, two reserved bytes, the type, one more
    // reserved byte and a name area of 22 bytes filled up with zeros.
    EXPECT_EQ(Slice(bytes, 0x838, 28), Concat({B({4, 0, 0, 0, 1, 0}), Chars("NAME"), Bytes(18, 0)}));
    EXPECT_EQ(Slice(bytes, 0x854, 28), Concat({B({8, 0, 0, 0, 3, 0}), Chars("AMOUNT"), Bytes(16, 0)}));

    // A block header is four bytes, the last two being the body length. Here the body is 2 flags +
    // 3 text bytes + 8 number bytes = 13; in the second record the missing text takes one byte,
    // giving 2 + 1 + 8 = 11.
    const Bytes record0 = Concat({B({0, 0, 13, 0}), B({0, 0, 'A', 'B', 0}), B({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})});
    const Bytes record1 = Concat({B({0, 0, 11, 0}), B({9, 3, 0}), Bytes(8, 0)});
    EXPECT_EQ(Slice(bytes, dataStart, bytes.size() - dataStart), Concat({record0, record1}));

    // Item offsets point at block headers and record positions at the bodies four bytes later. The
    // second block starts at 4 + 13 = 17, so its body starts at 21.
    EXPECT_EQ(file.itemOffsets, (std::vector<std::uint32_t>{dataStart, dataStart + 17}));
    EXPECT_EQ(file.recordPositions, (std::vector<std::uint32_t>{dataStart + 4, dataStart + 21}));
    EXPECT_EQ(TwoFieldBuilder().RecordPositions(), file.recordPositions);
    EXPECT_EQ(TwoFieldBuilder().Build(), bytes);
}

TEST(DatabaseBuilder, DefinitionCarriesEveryByteOfTheFieldDefinition) {
    FieldDefinition field;
    field.name = std::string(22, 'N');  // fills the name area: no zero byte
    field.type = 0xC5;
    // Written as two's complement: -2 is 0xFFFE, stored as FE FF.
    field.width = -2;
    field.reserved2 = {0xA1, 0xA2};
    field.reserved5 = 0xA5;
    const Bytes bytes = DatabaseBuilder().AddField(field).AddField("", 6, 0x1234).Build();
    EXPECT_EQ(Slice(bytes, 0x838, 28), Concat({B({0xFE, 0xFF, 0xA1, 0xA2, 0xC5, 0xA5}), Bytes(22, 'N')}));
    EXPECT_EQ(Slice(bytes, 0x854, 28), Concat({B({0x34, 0x12, 0, 0, 6, 0}), Bytes(22, 0)}));
    EXPECT_EQ(bytes.size(), 0x838u + 56u);
}

TEST(DatabaseBuilder, NameLongerThan22BytesIsAnError) {
    DatabaseBuilder builder;
    // The name is checked when the field is added, and the refused field must not stay in the
    // list.
    EXPECT_THROW(builder.AddField(std::string(23, 'N'), kTextType, 5), std::invalid_argument);
    EXPECT_TRUE(builder.fields().empty());
}

TEST(DatabaseBuilder, FixedLayoutByteIsWrittenAndUsedForTheRecords) {
    // Both values select the fixed layout, so it is not just the value 1 that does.
    for (std::uint8_t layout : {std::uint8_t{1}, std::uint8_t{0x80}}) {
        DatabaseBuilder builder = TwoFieldBuilder();
        const Bytes bytes = builder.SetLayoutByte(layout).Build();  // set after the records were added
        EXPECT_EQ(bytes[0x822], layout);
        const std::size_t dataStart = 0x838 + 2 * 28;
        // In the fixed layout the text fills its whole width of 4, so the body grows from 13 to 2
        // + 4 + 8 = 14 bytes, or 18 with the block header.
        EXPECT_EQ(Slice(bytes, dataStart, 18),
                  Concat({B({0, 0, 14, 0}), B({0, 0, 'A', 'B', 0, 0}), B({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})}));
    }
}

TEST(DatabaseBuilder, PassedOverAndRawBlocksLieBetweenRecords) {
    DatabaseBuilder builder;
    builder.AddField("T", kTextType, 2);
    // The arguments are kind, body length, fill byte and the first header byte, which comes last
    // and is 0 when left out. Raw blocks and records with their own header take the first byte
    // before the kind.
    builder.AddSkipBlock(0x40, 10, 0xAA);
    builder.AddRecord({Cell::Text("A")});
    builder.AddSkipBlock(0x80, 0, 0, 0x77);
    builder.AddRawBlock(0x12, 0xC0, B({5, 6, 7}));
    builder.AddRecord({Cell::Text("B")}, 0x33, 0x81);
    builder.AddBytes(B({0xDE, 0xAD}));
    const BuiltFile file = builder.Assemble();
    const std::uint32_t f = 0x838 + 28;

    const Bytes expected = Concat({
        B({0, 0x40, 10, 0}),
        Bytes(10, 0xAA),
        B({0, 0, 3, 0, 0, 'A', 0}),
        B({0x77, 0x80, 0, 0}),
        B({0x12, 0xC0, 3, 0, 5, 6, 7}),
        B({0x33, 0x81, 3, 0, 0, 'B', 0}),
        B({0xDE, 0xAD}),
    });
    EXPECT_EQ(Slice(file.bytes, f, file.bytes.size() - f), expected);
    // Each step is the 4 header bytes plus the body: 14, 7, 4, 7 and 7. The loose bytes at the end
    // have no block header but still count as an item, at f + 39.
    EXPECT_EQ(file.itemOffsets, (std::vector<std::uint32_t>{f, f + 14, f + 21, f + 25, f + 32, f + 39}));
    EXPECT_EQ(file.recordPositions, (std::vector<std::uint32_t>{f + 18, f + 36}));
    EXPECT_EQ(Word(file.bytes, 0x810), 2u);  // raw blocks are not counted as records
}

TEST(DatabaseBuilder, RecordBlockHeaderDefaultAppliesToRecordsWithoutTheirOwn) {
    DatabaseBuilder builder;
    builder.AddRawRecord(B({7}));
    // With no fields and no cells the body is empty, so this record is just its header with length
    // 0. Its own header bytes win over the default set below.
    builder.AddRecord({}, 0x01, 0x02);
    builder.SetRecordBlockHeader(0xAB, 0xFF);  // set after the records: still applies
    const Bytes bytes = builder.Build();
    EXPECT_EQ(Slice(bytes, 0x838, bytes.size() - 0x838), B({0xAB, 0xFF, 1, 0, 7, 0x01, 0x02, 0, 0}));
    EXPECT_EQ(Word(bytes, 0x810), 2u);
}

TEST(DatabaseBuilder, RecordBlockOfAPassedOverKindIsAnError) {
    DatabaseBuilder builder;
    // The match is on the whole byte, not on its high bits: kinds 0x81 and 0xFF are accepted for
    // records in the tests above.
    for (std::uint8_t kind : {std::uint8_t{0x80}, std::uint8_t{0x40}}) {
        EXPECT_THROW(builder.SetRecordBlockHeader(0, kind), std::invalid_argument);
        EXPECT_THROW(builder.AddRecord({}, 0, kind), std::invalid_argument);
    }
}

TEST(DatabaseBuilder, BlockBodiesAreLimitedTo65535Bytes) {
    DatabaseBuilder builder;
    // The body length is a 16-bit word in the block header, so 65535 is the largest that can be
    // written and 65536 would wrap to 0.
    EXPECT_THROW(builder.AddSkipBlock(0x80, 65536), std::invalid_argument);
    EXPECT_THROW(builder.AddRawBlock(0, 0x80, Bytes(65536, 0)), std::invalid_argument);
    EXPECT_THROW(builder.AddRawRecord(Bytes(65536, 0)), std::invalid_argument);

    builder.AddSkipBlock(0x80, 65535, 0x55).AddRawBlock(0, 0xC0, {});
    const BuiltFile file = builder.Assemble();
    EXPECT_EQ(Slice(file.bytes, 0x838, 4), B({0, 0x80, 0xFF, 0xFF}));
    EXPECT_EQ(file.itemOffsets[1], 0x838u + 4u + 65535u);

    DatabaseBuilder tooLong;
    // AddRecord accepts this because the body length is known only once the cells are encoded.
    tooLong.AddField("R", 0, 0).AddRecord({Cell::Raw(Bytes(65535, 1))});  // flag byte + 65535
    EXPECT_THROW(tooLong.Build(), std::invalid_argument);
}

TEST(DatabaseBuilder, HeaderValuesCanBeOverridden) {
    DatabaseBuilder builder = TwoFieldBuilder();
    builder.SetRecordCount(0xFFFF).SetFieldCount(0x8000).SetLayoutByte(0x80);
    builder.SetHeaderWord(0x812, 0xBEEF).SetHeaderByte(0x816, 0x11).SetHeaderByte(0x817, 0x22);
    builder.SetHeaderByte(0x810, 0x07);  // pokes win over everything
    const Bytes bytes = builder.Build();
    // The record count FF FF has its low byte poked to 07, 0xBEEF is stored as EF BE, and the
    // first block offset is still the computed 0x870.
    EXPECT_EQ(Slice(bytes, 0x810, 8), B({0x07, 0xFF, 0xEF, 0xBE, 0x70, 0x08, 0x11, 0x22}));
    EXPECT_EQ(Slice(bytes, 0x820, 3), B({0x00, 0x80, 0x80}));
    // Definitions and records are still those of the two fields added.
    EXPECT_EQ(Slice(bytes, 0x854, 4), B({8, 0, 0, 0}));
    // The length word of the first block shows that the overridden layout byte also governs the
    // encoding: 14 bytes, not the 13 of the packed form.
    EXPECT_EQ(Word(bytes, 0x870 + 2), 14u);
}

TEST(DatabaseBuilder, HeaderByteBeyondTheEndGrowsTheFile) {
    // With no fields the file would end at 0x838; the poke stretches it to 0x841 and the gap is
    // filled with zeros.
    const Bytes bytes = DatabaseBuilder().SetHeaderByte(0x840, 0x99).Build();
    EXPECT_EQ(bytes.size(), 0x841u);
    EXPECT_EQ(bytes[0x840], 0x99);
    EXPECT_EQ(bytes[0x83F], 0);
}

TEST(DatabaseBuilder, FirstBlockOffsetPastTheDefinitionsIsReachedByZeros) {
    // Offsets above 0x7FFF are included because the word is unsigned. One definition ends at
    // 0x854, so zeros must fill the space from there to each offset.
    for (std::uint16_t offset : {std::uint16_t{0x900}, std::uint16_t{0x9000}, std::uint16_t{0xFFFF}}) {
        DatabaseBuilder builder;
        builder.AddField("T", kTextType, 2).SetFirstBlockOffset(offset).AddRecord({Cell::Text("A")});
        const BuiltFile file = builder.Assemble();
        EXPECT_EQ(Word(file.bytes, 0x814), offset);
        EXPECT_EQ(Slice(file.bytes, 0x854, offset - 0x854u), Bytes(offset - 0x854u, 0));
        EXPECT_EQ(Slice(file.bytes, offset, file.bytes.size() - offset), B({0, 0, 3, 0, 0, 'A', 0}));
        EXPECT_EQ(file.recordPositions, (std::vector<std::uint32_t>{offset + 4u}));
    }
}

TEST(DatabaseBuilder, FirstBlockOffsetWithNoDataEndsTheFileThere) {
    const Bytes bytes = DatabaseBuilder().SetFirstBlockOffset(0x1000).Build();
    EXPECT_EQ(bytes.size(), 0x1000u);
    // Inside the header nothing is moved: the file ends after the definitions.
    const Bytes inside = DatabaseBuilder().AddField("T", 1, 1).SetFirstBlockOffset(0x10).Build();
    EXPECT_EQ(inside.size(), 0x838u + 28u);
    EXPECT_EQ(Word(inside, 0x814), 0x10u);
}

TEST(DatabaseBuilder, DataAreaInsideTheHeaderOnlyWhereNothingIsRead) {
    DatabaseBuilder builder;
    // The area at 0x100 is otherwise zero, so the 7-byte block can lie there without hiding a
    // header value. The file then ends after the definitions instead of after the blocks.
    builder.AddField("T", kTextType, 2).AddRecord({Cell::Text("A")}).SetFirstBlockOffset(0x100);
    const BuiltFile file = builder.Assemble();
    EXPECT_EQ(file.bytes.size(), 0x838u + 28u);
    EXPECT_EQ(Slice(file.bytes, 0x100, 7), B({0, 0, 3, 0, 0, 'A', 0}));
    EXPECT_EQ(Word(file.bytes, 0x810), 1u);
    EXPECT_EQ(file.bytes[0x838 + 6], 'T');
    EXPECT_EQ(file.recordPositions, (std::vector<std::uint32_t>{0x104}));

    // The block would cover 0x80A to 0x810, and the record count starts at 0x810. One byte lower
    // it ends at 0x80F and just fits.
    builder.SetFirstBlockOffset(0x80A);  // 7 bytes from 0x80A run into the record count
    EXPECT_THROW(builder.Build(), std::invalid_argument);
    builder.SetFirstBlockOffset(0x809);
    EXPECT_NO_THROW(builder.Build());
    builder.SetFirstBlockOffset(0x814);
    EXPECT_THROW(builder.Build(), std::invalid_argument);
}

TEST(DatabaseBuilder, DefaultsThatDoNotFitSixteenBitsAreErrors) {
    DatabaseBuilder records;
    // One record more than a 16-bit count can hold. An explicit count replaces the computed one,
    // so the same builder then succeeds.
    for (int i = 0; i < 65536; ++i) records.AddRawRecord({});
    EXPECT_THROW(records.Build(), std::invalid_argument);
    EXPECT_EQ(Word(records.SetRecordCount(3).Build(), 0x810), 3u);

    DatabaseBuilder fields;
    // 0x838 + 2265 * 28 = 65524, which is 0xFFF4. One more definition would put the first block at
    // 65552, past 16 bits, unless the offset is set by hand.
    for (int i = 0; i < 2265; ++i) fields.AddField("F", 1, 1);  // definitions end at 0xFFF4
    EXPECT_EQ(Word(fields.Build(), 0x814), 0xFFF4u);
    fields.AddField("F", 1, 1);
    EXPECT_THROW(fields.Build(), std::invalid_argument);
    EXPECT_EQ(Word(fields.SetFirstBlockOffset(0x900).Build(), 0x814), 0x900u);
}

TEST(DatabaseBuilder, RecordErrorsSurfaceAtBuild) {
    DatabaseBuilder builder;
    // Three characters do not fit a width of 2, yet AddRecord does not throw; the cells are
    // checked against the fields during Build.
    builder.AddField("T", kTextType, 2).AddRecord({Cell::Text("ABC")});
    EXPECT_THROW(builder.Build(), std::invalid_argument);
    DatabaseBuilder wrongCount;
    wrongCount.AddField("T", kTextType, 2).AddRecord({});
    EXPECT_THROW(wrongCount.Build(), std::invalid_argument);
}

}  // namespace
}  // namespace sdb::testing
