// The session's value helpers: what a day number, a day fraction and an
// 8-byte number look like, and the names of the code pages.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "sdb/host/session.h"

namespace {

// Checks how stored 8-byte values are turned into dates, times, numbers and hex, and how type
// codes and encoding names are looked up. Dates are a day count added to a base that the caller
// passes in, and times are a fraction of one day. Both formatters return 1 with the text, or 0
// with an empty string when no calendar date or clock time fits. The buffers belong to the caller
// and are preset in the tables, so a formatter that leaves one untouched is noticed.
constexpr int32_t kDateBase = 2415020;  // Julian day of 1899-12-31, what the filter reports

struct DateCase {
    double days;
    const char* shown;  // "" when no calendar date is shown
};

TEST(SessionValues, DatesCountFromTheReportedBase) {
    // The day is rounded down, not toward zero: -0.5 falls in day -1, 1899-12-30. 1900 has no
    // February 29, so 59 is followed by March 1. The years 1 to 9999 are the range, and one day
    // beyond either end gives no date.
    const DateCase cases[] = {
        {0.0, "1899-12-31"},
        {1.0, "1900-01-01"},
        {59.0, "1900-02-28"},
        {60.0, "1900-03-01"},
        {25568.0, "1970-01-01"},
        {36584.0, "2000-02-29"},
        {45350.0, "2024-02-29"},
        {1.75, "1900-01-01"},
        {-0.5, "1899-12-30"},
        {-693594.0, "0001-01-01"},
        {2958464.0, "9999-12-31"},
        {-693595.0, ""},
        {2958465.0, ""},
        {1e300, ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
    };
    for (const DateCase& c : cases) {
        // Filled beforehand because a refused value must leave an empty string, not the old
        // contents.
        char out[16] = "unchanged";
        const int32_t shown = SdbFormatDate(c.days, kDateBase, out);
        EXPECT_EQ(shown, c.shown[0] != '\0' ? 1 : 0) << c.days;
        EXPECT_STREQ(out, c.shown) << c.days;
    }
    // The base is the reported one, not a constant of the host.
    char out[16];
    // With the base one day later, day 0 moves from 1899-12-31 to 1900-01-01.
    ASSERT_EQ(SdbFormatDate(0.0, kDateBase + 1, out), 1);
    EXPECT_STREQ(out, "1900-01-01");
}

struct TimeCase {
    double fraction;
    const char* shown;
};

TEST(SessionValues, TimesRoundDownToTheirSecondInsideADay) {
    // The valid range is 0 up to but not including 1. Negative zero counts as 0, while -1e-300 is
    // already outside. 0.999994213 of 86400 seconds is about 86399.5, which rounding to the
    // nearest second would turn into 24:00:00.
    const TimeCase cases[] = {
        {0.0, "00:00:00"},
        {-0.0, "00:00:00"},
        {0.5, "12:00:00"},
        {(12 * 3600 + 30 * 60 + 15) / 86400.0, "12:30:15"},
        {1.0 / 86400.0, "00:00:01"},
        {0.4 / 86400.0, "00:00:00"},
        {0.6 / 86400.0, "00:00:00"},
        {86399.4 / 86400.0, "23:59:59"},
        {0.999994213, "23:59:59"},  // 23:59:59.5: never midnight of the next day
        {std::nextafter(1.0, 0.0), "23:59:59"},
        {1.0, ""},  // outside a day: no clock shows it
        {1.5, ""},
        {2.25, ""},
        {-0.25, ""},
        {-1e-300, ""},
        {std::numeric_limits<double>::infinity(), ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
    };
    for (const TimeCase& c : cases) {
        char out[16] = "unchanged";
        EXPECT_EQ(SdbFormatTime(c.fraction, out), c.shown[0] != '\0' ? 1 : 0) << c.fraction;
        EXPECT_STREQ(out, c.shown) << c.fraction;
    }
    // Every second a writer stores (s / 86400) is that second again.
    for (int32_t s = 0; s < 86400; ++s) {
        char out[16];
        char wanted[16];
        // Most of these quotients are not exact in binary, so multiplying back can land just under
        // s, and plain truncation would then show the second before. Second 45015, for example,
        // must come out as 12:30:15.
        ASSERT_EQ(SdbFormatTime(s / 86400.0, out), 1) << s;
        std::snprintf(wanted, sizeof wanted, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
        ASSERT_STREQ(out, wanted) << s;
    }
}

TEST(SessionValues, NumbersAreTheShortestTextThatReadsBack) {
    const struct {
        double value;
        const char* shown;
    } cases[] = {
        {1.5, "1.5"},
        {-2.0, "-2"},
        {0.1, "0.1"},
        {1e21, "1e+21"},
        {-0.0, "-0"},
        {123456789.0, "123456789"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        char out[32];
        SdbFormatNumber(c.value, out);
        EXPECT_STREQ(out, c.shown);
    }
}

TEST(SessionValues, EightBytesAreALittleEndianDouble) {
    // 1.5 is 0x3FF8000000000000 as a double, so its lowest byte comes first and 0x3F last.
    const uint8_t onePointFive[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    EXPECT_EQ(SdbValueDouble(onePointFive), 1.5);
    const uint8_t minusTwo[8] = {0, 0, 0, 0, 0, 0, 0, 0xC0};
    EXPECT_EQ(SdbValueDouble(minusTwo), -2.0);
    // Two digits for each of the 8 bytes and the closing zero.
    char hex[17];
    SdbFormatHex(onePointFive, hex);
    EXPECT_STREQ(hex, "000000000000f83f");  // file order, not the number's
}

TEST(SessionValues, EncodingNames) {
    const struct {
        const char* name;
        int32_t known;
        SdbEncoding encoding;
    } cases[] = {
        {"437", 1, SDB_ENCODING_CP437},         {"CP437", 1, SDB_ENCODING_CP437},
        {"850", 1, SDB_ENCODING_CP850},         {"cp1252", 1, SDB_ENCODING_CP1252},
        {"1252", 1, SDB_ENCODING_CP1252},       {"latin1", 1, SDB_ENCODING_LATIN1},
        {"ISO-8859-1", 1, SDB_ENCODING_LATIN1}, {"raw", 1, SDB_ENCODING_RAW},
        {"utf-8", 0, SDB_ENCODING_CP437},       {"", 0, SDB_ENCODING_CP437},
    };
    for (const auto& c : cases) {
        // The rows of unknown names expect CP437 too: a failed lookup must leave the caller's
        // value alone.
        SdbEncoding encoding = SDB_ENCODING_CP437;
        EXPECT_EQ(SdbEncodingFromName(c.name, &encoding), c.known) << c.name;
        EXPECT_EQ(encoding, c.encoding) << c.name;
    }
    EXPECT_STREQ(SdbEncodingName(SDB_ENCODING_LATIN1), "latin1");
    EXPECT_STREQ(SdbEncodingName(SDB_ENCODING_CP437), "cp437");
}

TEST(SessionValues, TypeMeanings) {
    const char* expected[] = {"no value", "text", "long text", "number", "number", "date", "time", "no value"};
    // Printed as an int because a uint8_t would be streamed as a character.
    for (uint8_t type = 0; type < 8; ++type) EXPECT_STREQ(SdbTypeMeaning(type), expected[type]) << int(type);
    EXPECT_STREQ(SdbTypeMeaning(255), "no value");
}

TEST(SessionValues, TheTypeListHasEveryTypeWithValues) {
    const struct {
        uint8_t code;
        const char* word;
        SdbValueMeaning valueMeaning;
    } expected[] = {
        {1, "text", SDB_MEANING_TEXT},      {2, "longtext", SDB_MEANING_TEXT}, {3, "number", SDB_MEANING_NUMBER},
        {4, "number4", SDB_MEANING_NUMBER}, {5, "date", SDB_MEANING_DATE},     {6, "time", SDB_MEANING_TIME},
    };
    // Stops the test on a wrong count, since the loop below indexes expected by the library's own
    // count. Codes 0 and 7 have no values and are not listed.
    ASSERT_EQ(SdbTypeCount(), std::size(expected));
    for (uint32_t i = 0; i < SdbTypeCount(); ++i) {
        const SdbTypeInfo* t = SdbTypeAt(i);
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(t->code, expected[i].code) << i;
        EXPECT_STREQ(t->word, expected[i].word) << i;
        EXPECT_STREQ(t->meaning, SdbTypeMeaning(t->code)) << i;
        EXPECT_EQ(t->valueMeaning, expected[i].valueMeaning) << i;
    }
    EXPECT_EQ(SdbTypeAt(SdbTypeCount()), nullptr);
    EXPECT_EQ(SdbTypeAt(UINT32_MAX), nullptr);
}

}  // namespace
