/*
 * Checks how single values become the bytes of a record: doubles as eight little-endian bytes,
 * dates as day counts and times as fractions of a day. Cell wraps such bytes together with a kind,
 * a flag and a fill byte, and the later tests check that its factories reuse the same encodings.
 * Input that has no valid form must throw std::invalid_argument.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "byte_helpers.h"
#include "sdb/writer/cell.h"

namespace sdb::testing {
namespace {

using namespace sdb::writer;

TEST(DoubleBytes, AreLittleEndianIeee754) {
    // 1.0 is 0x3FF0000000000000; stored low byte first, the sign and exponent end up in the last
    // two bytes.
    EXPECT_EQ(DoubleBytes(1.0), (EightBytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(DoubleBytes(-2.5), (EightBytes{0, 0, 0, 0, 0, 0, 0x04, 0xC0}));
    EXPECT_EQ(DoubleBytes(0.1), (EightBytes{0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}));
}

TEST(DateValue, CountsGregorianDaysFrom18991231) {
    struct Case {
        int year, month, day;
        double expected;
    };
    // Day 0 is 1899-12-31, so earlier dates are negative. 1900 to 1999 holds 36500 days plus 24
    // leap days, which puts 2000-01-01 at 36524 + 1 = 36525. Going back 400 years from 2000-03-01
    // takes off 146097 days: 36585 - 146097 = -109512.
    const Case cases[] = {
        {1899, 12, 31, 0.0},   {1900, 1, 1, 1.0},      {1899, 12, 30, -1.0},  {1900, 2, 28, 59.0},
        {1900, 3, 1, 60.0},  // 1900 has no 29 February
        {2000, 1, 1, 36525.0}, {2000, 2, 29, 36584.0}, {2000, 3, 1, 36585.0}, {1600, 3, 1, -109512.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateValue(c.year, c.month, c.day), c.expected) << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(DateValue, RejectsDatesThatDoNotExist) {
    // A century year is a leap year only when 400 divides it, so 1900 fails where 2000 passes.
    EXPECT_THROW(DateValue(1900, 2, 29), std::invalid_argument);
    EXPECT_THROW(DateValue(2023, 4, 31), std::invalid_argument);
    EXPECT_THROW(DateValue(2023, 13, 1), std::invalid_argument);
    EXPECT_THROW(DateValue(2023, 0, 1), std::invalid_argument);
    EXPECT_THROW(DateValue(2023, 1, 0), std::invalid_argument);
    EXPECT_NO_THROW(DateValue(2024, 2, 29));
}

TEST(TimeValue, IsTheFractionOfADay) {
    EXPECT_EQ(TimeValue(0, 0, 0), 0.0);
    EXPECT_EQ(TimeValue(12, 0, 0), 0.5);
    EXPECT_EQ(TimeValue(6, 0, 0), 0.25);
    EXPECT_EQ(TimeValue(23, 59, 59), 86399.0 / 86400.0);
    EXPECT_EQ(TimeValue(0, 0, 0.5), 0.5 / 86400.0);
    // The upper limits are exclusive: 24 hours, 60 minutes and 60 seconds are refused, not carried
    // into the next unit.
    EXPECT_THROW(TimeValue(24, 0, 0), std::invalid_argument);
    EXPECT_THROW(TimeValue(-1, 0, 0), std::invalid_argument);
    EXPECT_THROW(TimeValue(0, 60, 0), std::invalid_argument);
    EXPECT_THROW(TimeValue(0, 0, 60), std::invalid_argument);
}

TEST(Cell, FactoriesGiveKindFlagAndBytes) {
    const Cell text = Cell::Text("A~B");
    EXPECT_EQ(text.kind(), Cell::Kind::kText);
    EXPECT_EQ(text.flag(), 0);
    EXPECT_EQ(text.bytes(), B({0x41, 0x7E, 0x42}));  // 0x7E is the reader's to convert

    const Cell date = Cell::Date(1900, 1, 1);
    EXPECT_EQ(date.kind(), Cell::Kind::kEight);
    // 1900-01-01 is day 1, so the cell holds the bytes of 1.0; noon below is 0.5, or
    // 0x3FE0000000000000.
    EXPECT_EQ(date.bytes(), B({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(Cell::Time(12, 0, 0).bytes(), B({0, 0, 0, 0, 0, 0, 0xE0, 0x3F}));

    EXPECT_EQ(Cell::Missing().flag(), 9);
    EXPECT_EQ(Cell::Missing(kSecondNoValueFlag).flag(), 3);
    EXPECT_TRUE(Cell::Missing().bytes().empty());
    EXPECT_EQ(Cell::Raw(B({1, 2})).kind(), Cell::Kind::kRaw);
}

TEST(Cell, TextWithAZeroByteCannotBeReadBack) {
    // The explicit length matters: built from the bare literal, the view would stop at the zero
    // byte and hold just "A".
    EXPECT_THROW(Cell::Text(std::string_view("A\0B", 3)), std::invalid_argument);
    EXPECT_THROW(Cell::Text(B({0x41, 0x00})), std::invalid_argument);
}

TEST(Cell, WithFlagAndWithFillReturnChangedCopies) {
    const Cell original = Cell::Text("AB");
    const Cell changed = original.WithFlag(0xFF).WithFill(0xEE);
    EXPECT_EQ(changed.flag(), 0xFF);
    EXPECT_EQ(changed.fill(), 0xEE);
    EXPECT_EQ(changed.bytes(), original.bytes());
    EXPECT_EQ(original.flag(), 0);
    EXPECT_EQ(original.fill(), 0);
}

}  // namespace
}  // namespace sdb::testing
