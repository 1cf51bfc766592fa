/*
 * Checks how EncodeRecordBody turns field definitions and cells into one record body: a flag byte
 * per field first, then the value bytes in field order. In the packed layout each value takes the
 * bytes its type and cell call for, and the next follows directly. In the fixed layout each field
 * owns an area as wide as its width, and areas may overlap when widths are narrow or negative. The
 * expected bytes follow what a reader would consume, and cells it could not read back must throw.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "byte_helpers.h"
#include "sdb/writer/record_body.h"

namespace sdb::testing {
namespace {

using namespace sdb::writer;

FieldDefinition Field(std::uint8_t type, std::int16_t width) {
    FieldDefinition field;
    field.type = type;
    field.width = width;
    return field;
}

// Eight distinct bytes, so that a shifted, cut or overwritten value shows up in the expected
// output.
const EightBytes kEight{0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8};
const Bytes kEightBytes(kEight.begin(), kEight.end());

// Three fields: text of width 5, an 8-byte value of width 8, text of width 3.
class WorkedExample : public ::testing::Test {
  protected:
    std::vector<FieldDefinition> fields{Field(kTextType, 5), Field(kNumberType, 8), Field(kLongTextType, 3)};
    // The fill 0xDD marks bytes the encoder adds itself; "XYZ" fills its width of 3, so just the
    // packed layout has such a byte.
    std::vector<Cell> allPresent{Cell::Text("AB"), Cell::Eight(kEight), Cell::Text("XYZ").WithFill(0xDD)};
};

TEST_F(WorkedExample, PackedWithAllValuesIs18Bytes) {
    const Bytes body = EncodeRecordBody(fields, kPackedLayout, allPresent);
    // 3 flags + 3 for "AB" and its zero + 8 + 4 for "XYZ" and one dropped byte = 18.
    EXPECT_EQ(body, Concat({B({0, 0, 0}), B({'A', 'B', 0}), kEightBytes, B({'X', 'Y', 'Z', 0xDD})}));
    EXPECT_EQ(body.size(), 18u);
}

TEST_F(WorkedExample, FixedIsFlagsAndSixteenValueBytes) {
    for (std::uint8_t layout : {std::uint8_t{1}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
        const Bytes body = EncodeRecordBody(fields, layout, allPresent);
        // The areas are 5 + 8 + 3 = 16 bytes. Text that fills its area gets no extra byte here, so
        // the fill 0xDD does not appear.
        EXPECT_EQ(body, Concat({B({0, 0, 0}), B({'A', 'B', 0, 0, 0}), kEightBytes, B({'X', 'Y', 'Z'})}))
            << "layout byte " << int{layout};
    }
}

TEST_F(WorkedExample, PackedWithoutFirstAndLastValueIs13Bytes) {
    const std::vector<Cell> cells{Cell::Missing(), Cell::Eight(kEight), Cell::Missing(kSecondNoValueFlag)};
    const Bytes body = EncodeRecordBody(fields, kPackedLayout, cells);
    // A missing text still takes one byte, so the body is 3 + 1 + 8 + 1 = 13.
    EXPECT_EQ(body, Concat({B({9, 0, 3}), B({0}), kEightBytes, B({0})}));
}

TEST(RecordBody, FlagBytesAreWrittenAsChosen) {
    const std::vector<FieldDefinition> fields{Field(kTextType, 4), Field(kTextType, 4), Field(kTextType, 4)};
    const Bytes body =
        EncodeRecordBody(fields, kPackedLayout,
                         {Cell::Text("A").WithFlag(0x0B), Cell::Missing(0x08), Cell::Text("C").WithFlag(kNoValueFlag)});
    // Flags as given; the value bytes follow each cell's kind.
    EXPECT_EQ(body, B({0x0B, 0x08, 0x09, 'A', 0, 0, 'C', 0}));
}

TEST(RecordBody, PackedTextTakesTextThenZeroOrOneDroppedByte) {
    struct Case {
        std::int16_t width;
        std::string text;
        Bytes expected;  // value bytes after the flag byte
    };
    // The text limit is the smaller of the width and 1024. Text below it ends with a zero byte;
    // text that reaches it is followed by one byte the reader drops, shown by the fill 0xEE. So at
    // width 2000, 1000 characters get a zero but 1024 get the dropped byte.
    const Case cases[] = {
        {5, "", B({0})},
        {5, "AB", B({'A', 'B', 0})},
        {5, "ABCDE", B({'A', 'B', 'C', 'D', 'E', 0xEE})},  // fills the width: one byte dropped
        {1, "Q", B({'Q', 0xEE})},
        {0, "", B({})},  // width 0 or less: the reader reads nothing
        {-1, "", B({})},
        {2000, std::string(1000, 'a'), Concat({Bytes(1000, 'a'), B({0})})},
        {2000, std::string(1024, 'a'), Concat({Bytes(1024, 'a'), B({0xEE})})},  // 1024 is the limit
        {1024, std::string(1024, 'a'), Concat({Bytes(1024, 'a'), B({0xEE})})},
    };
    for (const Case& c : cases) {
        const Bytes body =
            EncodeRecordBody({Field(kTextType, c.width)}, kPackedLayout, {Cell::Text(c.text).WithFill(0xEE)});
        EXPECT_EQ(body, Concat({B({0}), c.expected})) << "width " << c.width << ", " << c.text.size() << " bytes";
    }
}

TEST(RecordBody, PackedValuesWithoutAValueTakeTheirNoValueBytes) {
    struct Case {
        std::uint8_t type;
        std::int16_t width;
        std::size_t valueBytes;
    };
    // A missing text takes one byte even at width 0, unlike a present empty text, which takes none
    // there. A missing 8-byte value takes as many bytes as its width, with negative widths
    // counting as 0.
    const Case cases[] = {
        {kTextType, 5, 1},    {kLongTextType, 0, 1}, {kTextType, -7, 1},   // text: one byte, any width
        {kNumberType, 8, 8},  {kDateType, 4, 4},     {kTimeType, 12, 12},  // 8-byte: the width
        {kNumber4Type, 0, 0}, {kNumberType, -3, 0},  {0, 5, 0},           {7, 5, 0},
        {0xFF, 5, 0},  // other types: nothing
    };
    for (const Case& c : cases) {
        const Bytes body = EncodeRecordBody({Field(c.type, c.width)}, kPackedLayout, {Cell::Missing().WithFill(0x5A)});
        EXPECT_EQ(body, Concat({B({9}), Bytes(c.valueBytes, 0x5A)})) << "type " << int{c.type} << ", width " << c.width;
    }
}

TEST(RecordBody, PackedEightByteValueTakesEightBytesWhateverTheWidth) {
    for (std::int16_t width :
         {std::int16_t{8}, std::int16_t{4}, std::int16_t{0}, std::int16_t{-1}, std::int16_t{100}}) {
        // Width 4 shows the contrast with a missing value: the present one takes 8 bytes, the
        // missing one 4.
        EXPECT_EQ(EncodeRecordBody({Field(kNumberType, width)}, kPackedLayout, {Cell::Eight(kEight)}),
                  Concat({B({0}), kEightBytes}))
            << "width " << width;
    }
}

TEST(RecordBody, RawCellIsWrittenVerbatimForAnyType) {
    const std::vector<FieldDefinition> fields{Field(kTextType, 5), Field(0, 3), Field(kNumberType, 8)};
    // Raw bytes skip the width and type checks: six bytes go into a text field of width 5, and an
    // empty raw cell adds nothing but its flag.
    const Bytes body =
        EncodeRecordBody(fields, kPackedLayout,
                         {Cell::Raw(B({'A', 'B', 'C', 'D', 'E', 'F'})), Cell::Raw(B({1})).WithFlag(9), Cell::Raw({})});
    EXPECT_EQ(body, B({0, 9, 0, 'A', 'B', 'C', 'D', 'E', 'F', 1}));
}

TEST(RecordBody, FieldOfAnotherTypeTakesNoBytesWhenPacked) {
    const std::vector<FieldDefinition> fields{Field(kTextType, 3), Field(0, 4), Field(7, 4), Field(kTextType, 3)};
    const Bytes body =
        EncodeRecordBody(fields, kPackedLayout, {Cell::Text("A"), Cell::Missing(0), Cell::Missing(), Cell::Text("B")});
    // The two middle fields contribute their flags 0 and 9 only, so 'B' directly follows the zero
    // byte that ends "A".
    EXPECT_EQ(body, B({0, 0, 9, 0, 'A', 0, 'B', 0}));
}

TEST(RecordBody, CellsThatCannotBeReadBackAreErrors) {
    struct Case {
        const char* what;
        FieldDefinition field;
        Cell cell;
    };
    const Case cases[] = {
        {"text longer than the width", Field(kTextType, 5), Cell::Text("ABCDEF")},
        {"text in a width of 0", Field(kTextType, 0), Cell::Text("A")},
        {"text in a negative width", Field(kLongTextType, -2), Cell::Text("A")},
        {"text past 1024 characters", Field(kTextType, 2000), Cell::Text(std::string(1025, 'a'))},
        {"text in an 8-byte field", Field(kNumberType, 8), Cell::Text("A")},
        {"8 bytes in a text field", Field(kTextType, 8), Cell::Number(1.0)},
        {"8 bytes in a field of type 0", Field(0, 8), Cell::Number(1.0)},
        {"text in a field of type 7", Field(7, 8), Cell::Text("A")},
    };
    for (const Case& c : cases) {
        // These mismatches are refused in both layouts, even where a fixed area would have room
        // for the bytes.
        for (std::uint8_t layout : {kPackedLayout, kFixedLayout}) {
            EXPECT_THROW(EncodeRecordBody({c.field}, layout, {c.cell}), std::invalid_argument)
                << c.what << ", layout " << int{layout};
        }
    }
}

TEST(RecordBody, NeedsOneCellPerField) {
    const std::vector<FieldDefinition> fields{Field(kTextType, 3), Field(kTextType, 3)};
    // Too few cells and too many are both refused; with no fields and no cells the body is empty.
    EXPECT_THROW(EncodeRecordBody(fields, kPackedLayout, {Cell::Text("A")}), std::invalid_argument);
    EXPECT_THROW(EncodeRecordBody({}, kPackedLayout, {Cell::Text("A")}), std::invalid_argument);
    EXPECT_EQ(EncodeRecordBody({}, kPackedLayout, {}), Bytes{});
    EXPECT_EQ(EncodeRecordBody({}, kFixedLayout, {}), Bytes{});
}

TEST(RecordBody, FixedTextFillsItsAreaWithoutADroppedByte) {
    const std::vector<FieldDefinition> fields{Field(kTextType, 4), Field(kTextType, 2), Field(kTextType, 3),
                                              Field(kTextType, 0)};
    const Bytes body = EncodeRecordBody(fields, kFixedLayout,
                                        {Cell::Text("A").WithFill(0xEE), Cell::Text("XY").WithFill(0xEE),
                                         Cell::Missing().WithFill(0x77), Cell::Text("")});
    // "A" gets a zero byte and then fill up to width 4, "XY" fills its area with no zero byte, and
    // the missing text is fill throughout. The last field has width 0 and adds only its flag.
    EXPECT_EQ(body, B({0, 0, 9, 0, 'A', 0, 0xEE, 0xEE, 'X', 'Y', 0x77, 0x77, 0x77}));
}

TEST(RecordBody, FixedAreaOfWideTextIsItsWholeWidth) {
    const Bytes body = EncodeRecordBody({Field(kTextType, 2000)}, kFixedLayout, {Cell::Text(std::string(1024, 'a'))});
    ASSERT_EQ(body.size(), 1u + 2000u);
    // The flag byte is at index 0, so 1024 characters occupy 1 to 1024 and the zero byte lands at
    // 1025. The 1024 limit caps the text, not the area.
    EXPECT_EQ(body[1024], 'a');
    EXPECT_EQ(body[1025], 0);  // shorter than the area: a zero byte, then padding
}

TEST(RecordBody, FixedFieldOfAnotherTypeKeepsItsArea) {
    const std::vector<FieldDefinition> fields{Field(0, 3), Field(kTextType, 2)};
    const Bytes body = EncodeRecordBody(fields, kFixedLayout, {Cell::Missing(0).WithFill(0x11), Cell::Text("Z")});
    // The type-0 field takes no value bytes when packed, but here its 3 bytes must be filled so
    // that 'Z' starts at the right place.
    EXPECT_EQ(body, B({0, 0, 0x11, 0x11, 0x11, 'Z', 0}));
}

TEST(RecordBody, FixedEightBytesInANarrowAreaRunIntoTheNextArea) {
    // The next area is written afterwards and wins; the reader reads 8 bytes from
    // the start of the narrow area and then seeks back to the next area.
    const std::vector<FieldDefinition> fields{Field(kNumberType, 4), Field(kTextType, 3)};
    const Bytes body = EncodeRecordBody(fields, kFixedLayout, {Cell::Eight(kEight), Cell::Text("AB")});
    // The value areas start at 0 and 4. The number covers 0 to 7, then the text overwrites 4 to 6
    // and so replaces E5, E6 and E7. E8 at 7 lies past both areas and stays, making 8 value bytes
    // although the widths add up to 7.
    EXPECT_EQ(body, B({0, 0, 0xE1, 0xE2, 0xE3, 0xE4, 'A', 'B', 0, 0xE8}));
}

TEST(RecordBody, FixedEightBytesOfTheLastNarrowFieldAreKept) {
    // A present value extends the body past its area of 4 to keep all 8 bytes, while a missing one
    // fills just the 4.
    const Bytes body = EncodeRecordBody({Field(kNumberType, 4)}, kFixedLayout, {Cell::Eight(kEight)});
    EXPECT_EQ(body, Concat({B({0}), kEightBytes}));
    const Bytes missing = EncodeRecordBody({Field(kNumberType, 4)}, kFixedLayout, {Cell::Missing()});
    EXPECT_EQ(missing, B({9, 0, 0, 0, 0}));
}

TEST(RecordBody, FixedNegativeWidthsOverlapAndLaterFieldsWin) {
    // Areas start at 0, 5 and 5 - 3 = 2; the widths add up to 6.
    const std::vector<FieldDefinition> fields{Field(kTextType, 5), Field(kNumberType, -3), Field(kTextType, 4)};
    const Bytes body = EncodeRecordBody(fields, kFixedLayout,
                                        {Cell::Text("AB").WithFill(0xEE), Cell::Eight(kEight), Cell::Text("XY")});
    // The first text fills 0 to 4, the number then covers 5 to 12, and the last text writes 'X',
    // 'Y', 0, 0 over 2 to 5. That replaces the first field's padding and the number's E1, leaving
    // E2 to E8 at the end.
    EXPECT_EQ(body, B({0, 0, 0, 'A', 'B', 'X', 'Y', 0, 0, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8}));
}

TEST(RecordBody, FixedAreaBeforeTheFirstValueByteIsNotWritten) {
    // Field 1's area starts 2 bytes before the values, over the flag bytes.
    const std::vector<FieldDefinition> fields{Field(kTextType, -2), Field(kTextType, 3)};
    const Bytes body = EncodeRecordBody(fields, kFixedLayout, {Cell::Text(""), Cell::Text("A").WithFill(0xEE)});
    // The second area covers value positions -2 to 0 with 'A', 0 and 0xEE. The first two are left
    // out so that the flags stay intact, and only the byte at 0 remains, matching the width sum of
    // 1.
    EXPECT_EQ(body, B({0, 0, 0xEE}));
}

TEST(RecordBody, FixedValuePartIsEmptyWhenTheWidthsAddUpToNothing) {
    const std::vector<FieldDefinition> fields{Field(kNumberType, 0), Field(kTextType, -4)};
    // The widths add up to -4, which counts as no value bytes, so the body is just the two flags.
    EXPECT_EQ(EncodeRecordBody(fields, kFixedLayout, {Cell::Missing(), Cell::Missing()}), B({9, 9}));
}

}  // namespace
}  // namespace sdb::testing
