// The session's value helpers: what a day number, a day fraction and an
// 8-byte number look like, and the names of the code pages.

#include <gtest/gtest.h>

#include <charconv>
#include <random>
#include <vector>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "sdb/host/session.h"

namespace {

constexpr int32_t kDateBase = 2415020;  // Julian day of 1899-12-31, what the filter reports

struct DateCase {
    double days;
    const char* shown;  // "" when no calendar date is shown
};

TEST(SessionValues, DatesCountFromTheReportedBase) {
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
        char out[16] = "unchanged";
        const int32_t shown = SdbFormatDate(c.days, kDateBase, out);
        EXPECT_EQ(shown, c.shown[0] != '\0' ? 1 : 0) << c.days;
        EXPECT_STREQ(out, c.shown) << c.days;
    }
    // The base is the reported one, not a constant of the host.
    char out[16];
    ASSERT_EQ(SdbFormatDate(0.0, kDateBase + 1, out), 1);
    EXPECT_STREQ(out, "1900-01-01");
}

struct TimeCase {
    double fraction;
    const char* shown;
};

TEST(SessionValues, TimesRoundDownToTheirSecondInsideADay) {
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

// Whole numbers, numbers of few digits and those of 16 and 17 digits from 1
// up to 10^15 take a way of their own to their text: it must be the one
// std::to_chars gives, the plain form or the exponent form, at every length
// and magnitude.
TEST(SessionValues, NumbersReadAsToCharsWritesThem) {
    std::vector<double> values;
    for (int i = -20000; i <= 200000; ++i) {
        values.push_back(i);
        values.push_back(i / 100.0);
        values.push_back(i / 1000.0);
        values.push_back(i * 1e-7);
    }
    for (double p = 1; p < 1e17; p *= 10) {
        for (double near : {p - 1, p, p + 1, 2 * p, 12 * p, 123 * p, 1234567 * p, p / 3, p * 0.1, p * 1.5e-9}) {
            values.push_back(near);
            values.push_back(-near);
        }
    }
    for (double v : {9007199254740991.0, 9007199254740992.0, 9007199254740993.0, 4503599627370496.5, 1e300, 0.5, -0.0,
                     123456789012345680.0, 0.30000000000000004, 1e-5, 1.5e-7, 999999999999999.9, 99999999999999.99,
                     0.1 + 0.2, 1e-99, 1.25e-100, 5e-324, 2.2250738585072014e-308}) {
        values.push_back(v);
    }
    // Short decimals of every magnitude, and doubles of any bits.
    std::mt19937_64 random(7);
    for (int i = 0; i < 400000; ++i) {
        const double digits = static_cast<double>(random() % 100000000);
        values.push_back(digits * std::pow(10.0, static_cast<int>(random() % 40) - 25));
        const uint64_t bits = random();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any)) values.push_back(any);
    }
    // Numbers of 16 and 17 digits from 1 up to 10^15: any bits of every
    // exponent there, the neighbours of each power of two (whose lower
    // neighbour lies nearer) and of each power of ten.
    for (int i = 0; i < 400000; ++i) {
        const uint64_t bits = (uint64_t{1023 + static_cast<uint64_t>(random() % 50)} << 52) | (random() >> 12);
        double any;
        std::memcpy(&any, &bits, sizeof any);
        values.push_back(i % 2 == 0 ? any : -any);
    }
    for (double p = 1; p < 1e15; p *= 2) {
        for (double near :
             {std::nextafter(p, 0.0), std::nextafter(p, 1e300), std::nextafter(std::nextafter(p, 1e300), 1e300)}) {
            values.push_back(near);
        }
    }
    for (double p = 1; p <= 1e15; p *= 10) {
        for (double near : {std::nextafter(p, 0.0), std::nextafter(p, 1e300), p + 0.5, p - 0.5}) values.push_back(near);
    }
    for (double v : values) {
        char expected[40];
        *std::to_chars(expected, expected + sizeof expected - 1, v).ptr = '\0';
        char out[32];
        SdbFormatNumber(v, out);
        ASSERT_STREQ(out, expected) << v;
    }
}

TEST(SessionValues, EightBytesAreALittleEndianDouble) {
    const uint8_t onePointFive[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    EXPECT_EQ(SdbValueDouble(onePointFive), 1.5);
    const uint8_t minusTwo[8] = {0, 0, 0, 0, 0, 0, 0, 0xC0};
    EXPECT_EQ(SdbValueDouble(minusTwo), -2.0);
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
        SdbEncoding encoding = SDB_ENCODING_CP437;
        EXPECT_EQ(SdbEncodingFromName(c.name, &encoding), c.known) << c.name;
        EXPECT_EQ(encoding, c.encoding) << c.name;
    }
    EXPECT_STREQ(SdbEncodingName(SDB_ENCODING_LATIN1), "latin1");
    EXPECT_STREQ(SdbEncodingName(SDB_ENCODING_CP437), "cp437");
}

TEST(SessionValues, TypeMeanings) {
    const char* expected[] = {"no value", "text", "long text", "number", "number", "date", "time", "no value"};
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
