// The pieces of sdbmake that read its input, called directly: the CSV
// reader, the header cells, the value parsers and the code page converter.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "code_page.h"
#include "csv_reader.h"
#include "make_database.h"
#include "sdb/host/text.h"
#include "values.h"

namespace {

using sdb::tools::make::CodePageEncoder;
using sdb::tools::make::CsvCell;
using sdb::tools::make::CsvReader;
using sdb::tools::make::CsvRow;
using sdb::tools::make::Refusal;

// ---------------------------------------------------------------------------
// CSV

struct ExpectedCell {
    // The content after unquoting: the outer quotes are gone and a doubled quote has become one.
    std::string text;
    // Kept apart from the text because an empty cell and a quoted empty cell have the same text.
    bool quoted;
    // Counted from 1 at the cell's first byte; empty lines and line breaks inside quotes count
    // too.
    size_t line;
};

// The rows listed must come out first, and only then the refusal or the end. Each row needs at
// least one cell, since the test reads its first and last cell for the line numbers.
struct CsvCase {
    const char* name;
    std::string input;
    std::vector<std::vector<ExpectedCell>> rows;  // column = index + 1
    std::optional<Refusal> refusal;               // after the rows; else the input ends
};

// Reads each input twice, once from a whole string and once through a source that yields single
// bytes, and holds both readers to the same rows, positions and ending.
TEST(CsvReaderTest, RowsCellsAndWhereEachCellBegins) {
    const CsvCase cases[] = {
        {"LF line ends", "a,b\n1,2\n", {{{"a", false, 1}, {"b", false, 1}}, {{"1", false, 2}, {"2", false, 2}}}, {}},
        {"CR LF line ends, no end after the last row",
         "a,b\r\n1,2",
         {{{"a", false, 1}, {"b", false, 1}}, {{"1", false, 2}, {"2", false, 2}}},
         {}},
        {"quoted commas and doubled quotes",
         "\"x,y\",\"say \"\"hi\"\"\"\n",
         {{{"x,y", true, 1}, {"say \"hi\"", true, 1}}},
         {}},
        {"line breaks inside quotes, LF and CR LF, each kept as it stands",
         "\"l1\nl2\",z\n\"m1\r\nm2\",w\r\n",
         {{{"l1\nl2", true, 1}, {"z", false, 2}}, {{"m1\r\nm2", true, 3}, {"w", false, 4}}},
         {}},
        {"empty cells, and a comma at the very end",
         ",,\na,",
         {{{"", false, 1}, {"", false, 1}, {"", false, 1}}, {{"a", false, 2}, {"", false, 2}}},
         {}},
        {"empty lines are no rows: first, among the rows and last, LF or CR LF; the lines still count",
         "\na\n\r\n\nb\n\n",
         {{{"a", false, 2}}, {{"b", false, 5}}},
         {}},
        {"a row of one empty cell is written \"\"",
         "a\n\"\"\nb",
         {{{"a", false, 1}}, {{"", true, 2}}, {{"b", false, 3}}},
         {}},
        {"only empty lines", "\n\r\n\n", {}, {}},
        {"a CR without LF is an ordinary byte", "a\rb,c\n", {{{"a\rb", false, 1}, {"c", false, 1}}}, {}},
        {"a quoted empty cell is told from an empty one",
         "\"\",x,\n",
         {{{"", true, 1}, {"x", false, 1}, {"", false, 1}}},
         {}},
        {"a doubled quote just before the closing one", "\"a\"\"\",b", {{{"a\"", true, 1}, {"b", false, 1}}}, {}},
        {"empty input", "", {}, {}},
        {"an unclosed quote", "h\na,\"open\nmore", {{{"h", false, 1}}}, Refusal{2, 2, "not closed"}},
        {"text after a closing quote", "h\n\"a\nb\"c,d", {{{"h", false, 1}}}, Refusal{2, 1, "closing quote"}},
        {"a quote inside an unquoted cell", "h\nx,ab\"c", {{{"h", false, 1}}}, Refusal{2, 2, "double quote inside"}},
    };
    // The same rows whether the reader has the whole input or is given it a
    // byte at a time: no row, cell or line end depends on where a piece ends.
    struct ByteByByte : sdb::tools::make::CsvSource {
        // A view into the input of the current case; the table of cases outlives it, so nothing is
        // copied.
        std::string_view rest;
        // Hands over one byte however much room there is, which puts a piece boundary between the
        // two bytes of each CR LF and of each doubled quote. A return of 0 means the input has
        // ended; testing for an empty view first matters because front() on one is undefined.
        size_t Read(char* into, size_t room) override {
            if (rest.empty() || room == 0) return 0;
            *into = rest.front();
            // Dropped only after it has been copied out, as front() would otherwise give the byte
            // after it.
            rest.remove_prefix(1);
            return 1;
        }
    };
    for (const CsvCase& c : cases)
        for (const bool pieces : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pieces ? ", a byte at a time" : ", whole"));
            ByteByByte source;
            // Filled before the reader is built on it, so the bytes are there however early the
            // reader asks for them.
            source.rest = c.input;
            CsvReader whole(c.input);
            CsvReader piecewise(source);
            // Both readers are built for each pass but only one is asked for rows, so a single set
            // of checks serves both.
            CsvReader& reader = pieces ? piecewise : whole;
            // The same row is handed to each call, so cells left over from the row before would
            // show up as a wrong cell count.
            CsvRow row;
            Refusal refusal;
            for (size_t r = 0; r < c.rows.size(); ++r) {
                ASSERT_EQ(reader.Next(&row, &refusal), CsvReader::Result::kRow)
                    << "row " << r << ": " << refusal.message;
                // Has to stop the test on a mismatch, because the loop below indexes the expected
                // cells by the position of the cells read.
                ASSERT_EQ(row.cells.size(), c.rows[r].size()) << "row " << r;
                EXPECT_EQ(row.line, c.rows[r].front().line) << "row " << r;
                EXPECT_EQ(row.endLine, c.rows[r].back().line) << "row " << r;
                for (size_t i = 0; i < row.cells.size(); ++i) {
                    const CsvCell& got = row.cells[i];
                    const ExpectedCell& want = c.rows[r][i];
                    EXPECT_EQ(got.text, want.text) << "row " << r << " cell " << i;
                    EXPECT_EQ(got.quoted, want.quoted) << "row " << r << " cell " << i;
                    EXPECT_EQ(got.line, want.line) << "row " << r << " cell " << i;
                    EXPECT_EQ(got.column, i + 1) << "row " << r << " cell " << i;
                }
            }
            if (c.refusal) {
                ASSERT_EQ(reader.Next(&row, &refusal), CsvReader::Result::kRefused);
                EXPECT_EQ(refusal.line, c.refusal->line);
                EXPECT_EQ(refusal.column, c.refusal->column);
                // Only a part of the message is compared, so its wording can change around that
                // part.
                EXPECT_NE(refusal.message.find(c.refusal->message), std::string::npos) << refusal.message;
            } else {
                EXPECT_EQ(reader.Next(&row, &refusal), CsvReader::Result::kEnd);
                // Asking again after the end must give the end again, not a row or a refusal.
                EXPECT_EQ(reader.Next(&row, &refusal), CsvReader::Result::kEnd);
            }
        }
}

// ---------------------------------------------------------------------------
// Numbers, dates, times

struct NumberCase {
    // Also put into the message of a failed check, so a failing row can be found by its text.
    const char* text;
    std::optional<double> value;  // none: refused
};

// Goes through accepted spellings and refused ones, then looks at negative zero by itself because
// an ordinary comparison can't tell it from zero.
TEST(ValuesTest, NumbersAreDecimalAndNothingElse) {
    // Values beyond the range of a double are refused at both ends: 1e400 does not become
    // infinity, and 1e-400 does not become zero. The smallest value above zero, 4.9e-324, is still
    // accepted. Too many digits are no reason to refuse; the thirty-digit number is rounded to the
    // nearest double.
    const NumberCase cases[] = {
        {"0", 0.0},
        {"12.5", 12.5},
        {"+1.5", 1.5},
        {"-2.5e+2", -250.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1E-3", 0.001},
        {"0.1", 0.1},
        {"4.9e-324", 4.9406564584124654e-324},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1,5", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"nan", std::nullopt},
        {"infinity", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"e3", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e400", std::nullopt},
        {"-1e400", std::nullopt},
        {"1e-400", std::nullopt},
        {"\xD9\xA1", std::nullopt},  // an Arabic-Indic digit one
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // No case expects -7, so a parser that reports success without storing a value fails the
        // comparison.
        double value = -7;
        std::string error;
        const bool parsed = sdb::tools::make::ParseNumber(c.text, &value, &error);
        // Must end the test on a mismatch: the branch below reads the expected value, which is
        // there only when the case is meant to be accepted.
        ASSERT_EQ(parsed, c.value.has_value()) << error;
        if (parsed) {
            // Compared exactly, without a tolerance, so the parser has to round to the same double
            // as the literal in the table.
            EXPECT_EQ(value, *c.value);
            EXPECT_TRUE(error.empty());
        } else {
            // The refusal has to quote the offending text in single quotes; for empty input that
            // means a bare pair of quotes.
            EXPECT_NE(error.find(std::string("'") + c.text + "'"), std::string::npos) << error;
        }
    }
    double negativeZero = 1;
    std::string error;
    ASSERT_TRUE(sdb::tools::make::ParseNumber("-0", &negativeZero, &error));
    EXPECT_EQ(negativeZero, 0.0);
    // The line above holds for both zeros, so the sign bit is what shows that the minus sign was
    // kept.
    EXPECT_TRUE(std::signbit(negativeZero));
}

// Shared by the date and the time test: the value is a count of days in the first and a fraction
// of one day in the second.
struct DayCase {
    const char* text;
    std::optional<double> value;
};

// Day 0 is 1899-12-31. For 1900-03-01, January 1 is day 1, February 1 is day 32, and the 28 days
// of February 1900 lead to 60. Gregorian rules reach back to year 1 without a gap in October 1582,
// and earlier dates are negative.
TEST(ValuesTest, DatesCountDaysFromTheLastDayOf1899) {
    // The form is strict: four, two and two digits with hyphens between them. "+024-01-01" has the
    // right length but a sign where a digit belongs. February 29 is accepted in 2024 and refused
    // in 1900 and 2100, which are divisible by 100 but not by 400.
    const DayCase cases[] = {
        {"1899-12-31", 0},
        {"1900-01-01", 1},
        {"1900-03-01", 60},
        {"2000-01-01", 36525},
        {"2024-02-29", 45350},
        {"0001-01-01", -693594},
        {"9999-12-31", 2958464},
        {"1582-10-15", -115859},
        {"2023-02-29", std::nullopt},
        {"1900-02-29", std::nullopt},
        {"2100-02-29", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-00-10", std::nullopt},
        {"2024-01-00", std::nullopt},
        {"2024-04-31", std::nullopt},
        {"0000-01-01", std::nullopt},
        {"24-01-01", std::nullopt},
        {"2024-1-01", std::nullopt},
        {"2024/01/01", std::nullopt},
        {"2024-01-01 ", std::nullopt},
        {"20240101", std::nullopt},
        {"+024-01-01", std::nullopt},
        {"10000-01-01", std::nullopt},
        {"", std::nullopt},
    };
    for (const DayCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        double value = -7;
        std::string error;
        const bool parsed = sdb::tools::make::ParseDate(c.text, &value, &error);
        ASSERT_EQ(parsed, c.value.has_value()) << error;
        if (parsed) {
            // Whole day counts of this size are exact in a double, so plain equality is enough.
            EXPECT_EQ(value, *c.value);
        } else {
            EXPECT_NE(error.find(std::string("'") + c.text + "'"), std::string::npos) << error;
        }
    }
}

// A time is its seconds since midnight divided by 86400: 13:45:10 is 46800 + 2700 + 10 = 49510
// seconds. The end of the day is open, so 24:00:00 is refused, as is a sixtieth second. "-1:00:00"
// is eight characters long like a valid time, so checking the length alone would not turn it away.
TEST(ValuesTest, TimesAreFractionsOfADay) {
    const DayCase cases[] = {
        {"00:00:00", 0.0},
        {"12:00:00", 0.5},
        {"06:00:00", 0.25},
        {"00:00:01", 1.0 / 86400.0},
        {"23:59:59", 86399.0 / 86400.0},
        {"13:45:10", (13 * 3600 + 45 * 60 + 10) / 86400.0},
        {"24:00:00", std::nullopt},
        {"12:60:00", std::nullopt},
        {"12:00:60", std::nullopt},
        {"1:00:00", std::nullopt},
        {"12:00", std::nullopt},
        {"12:00:00.5", std::nullopt},
        {"12-00-00", std::nullopt},
        {"ab:cd:ef", std::nullopt},
        {"-1:00:00", std::nullopt},
    };
    for (const DayCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        double value = -7;
        std::string error;
        const bool parsed = sdb::tools::make::ParseTime(c.text, &value, &error);
        ASSERT_EQ(parsed, c.value.has_value()) << error;
        if (parsed) {
            // Equality is exact, so the parser has to reach the same double as one division of the
            // whole seconds. Adding separate fractions for hours, minutes and seconds could round
            // differently.
            EXPECT_EQ(value, *c.value);
        }
    }
}

// ---------------------------------------------------------------------------
// Code pages

struct EncodeCase {
    // Chooses the page the encoder is set up for; the bytes expected below are in that page.
    SdbEncoding encoding;
    std::string utf8;
    std::optional<std::string> bytes;  // none: refused
    // Stays empty for accepted cases, where it is not read.
    const char* message = "";          // part of the refusal
};

// What sdbdump writes for a value no decimal number, date or time shows.
TEST(ValuesTest, TheTextsOfValuesWithoutADecimalOrCalendarFormComeBack) {
    const double inf = std::numeric_limits<double>::infinity();
    // These words are matched exactly, in lower case and with no plus sign. ParseNumber refuses
    // the three that are accepted here, and this parser refuses the plain number 1, so none of
    // these texts is taken by both.
    const NumberCase nonFinite[] = {
        {"inf", inf},
        {"-inf", -inf},
        {"nan", 1.0},  // 1.0: a NaN, checked below
        {"Inf", std::nullopt},
        {"NaN", std::nullopt},
        {"+inf", std::nullopt},
        {"-nan", std::nullopt},
        {"infinity", std::nullopt},
        {"1", std::nullopt},
        {"", std::nullopt},
    };
    for (const NumberCase& c : nonFinite) {
        double value = -7;
        ASSERT_EQ(sdb::tools::make::ParseNonFinite(c.text, &value), c.value.has_value()) << c.text;
        if (!c.value) continue;
        // A NaN is equal to nothing, itself included, so it can't go through the comparison below.
        if (std::string(c.text) == "nan") {
            EXPECT_TRUE(std::isnan(value));
        } else {
            EXPECT_EQ(value, *c.value) << c.text;
        }
    }
    // The text lists the bytes lowest first, so 0000000065cdcd41 reads backwards as
    // 0x41cdcd6500000000. Exactly 16 hex digits are needed, in either case: 15 and 17 are refused,
    // and so are 16 characters that include a hyphen or an 0x prefix.
    const struct {
        const char* text;
        std::optional<uint64_t> bits;
    } bytes[] = {
        {"000000000000f07f", 0x7ff0000000000000u},  // infinity, as sdbdump shows a day no calendar shows
        {"0000000065cdcd41", 0x41cdcd6500000000u},  // 1e9
        {"000000000000F87F", 0x7ff8000000000000u},
        {"010000000000f8ff", 0xfff8000000000001u},  // a NaN keeps its sign and payload
        {"000000000000f87", std::nullopt},
        {"000000000000f87f0", std::nullopt},
        {"000000000000f8-f", std::nullopt},
        {"0x0000000000f87f", std::nullopt},
        {"12:00:00", std::nullopt},
    };
    for (const auto& c : bytes) {
        double value = -7;
        ASSERT_EQ(sdb::tools::make::ParseValueBytes(c.text, &value), c.bits.has_value()) << c.text;
        if (c.bits) {
            // The bits are compared because equality on doubles would fail for a NaN and would say
            // nothing about its sign or payload.
            EXPECT_EQ(std::bit_cast<uint64_t>(value), *c.bits) << c.text;
        }
    }
}

// Encodes each text twice with one encoder: the first call also shows that output is appended, the
// second that a repeated request gets the same answer.
TEST(CodePageTest, TextBecomesExactlyTheCodePagesBytes) {
    // A hex escape takes in every hex digit that follows it, so a literal is split where a letter
    // such as d or e comes next. One character may turn into two bytes: in code page 1258 the
    // letter U+1EC7 becomes 0xEA and the mark 0xF2. Raw passes its bytes on unchanged, even where
    // they are not valid UTF-8. Character positions in messages count from 1.
    const EncodeCase cases[] = {
        {SDB_ENCODING_CP437, "B\xC3\xA4r ~", std::string("B\x84r ~")},
        {SDB_ENCODING_CP437, "\xC2\xA3\xE2\x96\x91\xC3\x9F\xC2\xA2", std::string("\x9C\xB0\xE1\x9B")},  // £░ß¢
        {SDB_ENCODING_CP437, "tab\there\nnext", std::string("tab\there\nnext")},
        {SDB_ENCODING_CP437, "1 \xE2\x82\xAC", std::nullopt, "U+20AC) is not in code page 437"},  // €
        {SDB_ENCODING_CP437, "\xC3\xB8", std::nullopt, "U+00F8"},                                 // ø
        {SDB_ENCODING_CP437, "\xF0\x9F\x98\x80", std::nullopt, "U+1F600"},                        // an emoji
        {SDB_ENCODING_CP850, "\xC3\xB8\xC3\xA4\xC2\xA2", std::string("\x9B\x84\xBD")},            // øä¢
        {SDB_ENCODING_CP850, "\xE2\x82\xAC", std::nullopt, "code page 850"},
        {SDB_ENCODING_CP1252, "\xE2\x82\xAC\xC3\xA4\xC5\x93", std::string("\x80\xE4\x9C")},  // €äœ
        // Ł has a look-alike L in code page 1252 that must not be taken.
        {SDB_ENCODING_CP1252, "\xC5\x81", std::nullopt, "U+0141"},
        {SDB_ENCODING_CP1252, "\xE2\x96\x91", std::nullopt, "code page 1252"},
        {SDB_ENCODING_LATIN1, "\xC3\xA4\xC3\xBF", std::string("\xE4\xFF")},
        {SDB_ENCODING_LATIN1, "\xE2\x82\xAC", std::nullopt, "is not in latin1"},
        {SDB_ENCODING_RAW, "\xFF\xFE\xC3", std::string("\xFF\xFE\xC3")},
        {SDB_ENCODING_CP866, "\xD0\x9F\xD1\x8F", std::string("\x8F\xEF")},   // Пя
        {SDB_ENCODING_KOI8_R, "\xD0\x9F\xD1\x8F", std::string("\xF0\xD1")},  // Пя
        {SDB_ENCODING_ISO8859_2,
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         std::string("\xA3\xF3"
                     "d\xBC")},                                                           // Łódź
        {SDB_ENCODING_CP932, "a\xE3\x81\x82\xEF\xBD\xB1", std::string("a\x82\xA0\xB1")},  // aあｱ
        {SDB_ENCODING_CP949, "\xED\x95\x9C", std::string("\xC7\xD1")},                    // 한
        {SDB_ENCODING_CP950, "\xE8\x87\xBA", std::string("\xBB\x4F")},                    // 臺
        {SDB_ENCODING_CP936, "\xE4\xB8\xAD", std::string("\xD6\xD0")},                    // 中
        // × is 0x81 0x7E in code page 932: the reader would turn its 0x7E into a space.
        {SDB_ENCODING_CP932, "\xC3\x97", std::nullopt, "with the byte 0x7E"},
        {SDB_ENCODING_CP932, "\xE2\x82\xAC", std::nullopt, "U+20AC) is not in code page 932"},
        {SDB_ENCODING_CP866, "\xE2\x82\xAC", std::nullopt, "is not in code page 866"},
        // A letter that the page holds only as a letter and its combining
        // marks: as many marks in the letter as the page has letters for.
        {SDB_ENCODING_CP1258, "Vi\xE1\xBB\x87t \xE1\xBB\x85", std::string("Vi\xEA\xF2t \xEA\xDE")},  // Việt ễ
        {SDB_ENCODING_CP1258, "e\xCC\x81", std::string("e\xEC")},  // e and the acute mark stay as written
        {SDB_ENCODING_CP1258, "\xC5\x91", std::nullopt, "U+0151) is not in code page 1258"},  // ő: no double acute
        {SDB_ENCODING_CP1255, "\xEF\xAC\xAA", std::string("\xF9\xD1")},                       // shin with its shin dot
        {SDB_ENCODING_CP437, "\xC7\x98", std::nullopt, "U+01D8) is not in code page 437"},    // ǘ: no marks in 437
        {SDB_ENCODING_CP437, "ab\xC3", std::nullopt, "not valid UTF-8: byte 0xC3 at character 3"},
        {SDB_ENCODING_CP437, "\xC0\xAF", std::nullopt, "not valid UTF-8"},          // overlong
        {SDB_ENCODING_CP437, "\xED\xA0\x80", std::nullopt, "not valid UTF-8"},      // a surrogate
        {SDB_ENCODING_CP437, "\xF4\x90\x80\x80", std::nullopt, "not valid UTF-8"},  // above U+10FFFF
        {SDB_ENCODING_CP437, "\x80", std::nullopt, "not valid UTF-8"},              // a lone continuation
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(std::string(sdb::host::EncodingTitle(c.encoding)) + " '" + c.utf8 + "'");
        // New for each case, so answers remembered from one text can't help or hide a failure in
        // another.
        CodePageEncoder encoder;
        std::string error;
        ASSERT_TRUE(encoder.Init(c.encoding, &error)) << error;
        // Encode has to add to what the string holds. With this text in front, a call that
        // overwrote the string would be noticed.
        std::string out = "pre";
        const bool encoded = encoder.Encode(c.utf8, &out, &error);
        ASSERT_EQ(encoded, c.bytes.has_value()) << error;
        if (encoded) {
            EXPECT_EQ(out, "pre" + *c.bytes);
        } else {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
        // A second time, from what the converter answered the first time.
        out.clear();
        // Refusals have to repeat as well as successes, so the result is compared with that of the
        // first call.
        EXPECT_EQ(encoder.Encode(c.utf8, &out, &error), encoded);
        if (encoded) {
            EXPECT_EQ(out, *c.bytes);
        }
    }
}

// sdbmake takes the host library's names of the code pages (the one table).
TEST(CodePageTest, EncodingNames) {
    // Names are matched whole: 4370 begins with a known number and is still unknown. CP437, cp850
    // and Cp1252 show that upper and lower case are treated alike.
    const std::pair<const char*, std::optional<SdbEncoding>> cases[] = {
        {"437", SDB_ENCODING_CP437},     {"CP437", SDB_ENCODING_CP437},
        {"ibm437", SDB_ENCODING_CP437},  {"850", SDB_ENCODING_CP850},
        {"cp850", SDB_ENCODING_CP850},   {"1252", SDB_ENCODING_CP1252},
        {"Cp1252", SDB_ENCODING_CP1252}, {"windows-1252", SDB_ENCODING_CP1252},
        {"latin1", SDB_ENCODING_LATIN1}, {"ISO-8859-1", SDB_ENCODING_LATIN1},
        {"28591", SDB_ENCODING_LATIN1},  {"raw", SDB_ENCODING_RAW},
        {"utf-8", std::nullopt},         {"", std::nullopt},
        {"4370", std::nullopt},
    };
    for (const auto& [name, encoding] : cases) {
        SdbEncoding found = SDB_ENCODING_RAW;
        const bool known = SdbEncodingFromName(name, &found) != 0;
        // The output is looked at only when the name was known. Otherwise the starting value, raw,
        // could pass for an answer.
        EXPECT_EQ(known ? std::optional<SdbEncoding>(found) : std::nullopt, encoding) << name;
    }
}

// ---------------------------------------------------------------------------
// Header cells

struct HeaderCase {
    // The whole header cell in UTF-8: a name, a type and an optional width, with colons between
    // them.
    std::string cell;
    // The name in here is already in code page 437, as the parser is expected to return it.
    std::optional<sdb::writer::FieldDefinition> field;  // none: refused
    const char* message = "";
};

// Takes the type as its numeric code. The width is an int16_t, whose highest value, 32767, is also
// the largest width the header accepts.
sdb::writer::FieldDefinition Field(std::string name, uint8_t type, int16_t width) {
    sdb::writer::FieldDefinition f;
    f.name = std::move(name);
    f.type = type;
    f.width = width;
    return f;
}

// Parses each cell with an encoder for code page 437 and compares either the three parts of the
// field or a piece of the refusal.
TEST(HeaderCellTest, NameTypeAndWidth) {
    // Number and time default to a width of 8 and date to 10, while text and long text must state
    // one. A stated width starts at 1 for the text types and at 8 for the others. Leading zeros do
    // no harm, and a width too long for any integer type is reported as out of range, with its
    // digits quoted, instead of wrapping round. A name can't contain a colon, since a fourth part
    // makes the cell unreadable as a field.
    const HeaderCase cases[] = {
        {"price:number:8", Field("price", 3, 8)},
        {"price:number", Field("price", 3, 8)},
        {"n4:number4", Field("n4", 4, 8)},
        {"d:date", Field("d", 5, 10)},
        {"t:time", Field("t", 6, 8)},
        {"c:text:20", Field("c", 1, 20)},
        {"c:1:20", Field("c", 1, 20)},
        {"c:2:200", Field("c", 2, 200)},
        {"c:LongText:5", Field("c", 2, 5)},
        {"c:3:12", Field("c", 3, 12)},
        {"c:5:10", Field("c", 5, 10)},
        {"c:6:9", Field("c", 6, 9)},
        {"c:text:32767", Field("c", 1, 32767)},
        {"c:number:32767", Field("c", 3, 32767)},
        {"c:text:00042", Field("c", 1, 42)},
        {"c:text:0000000042", Field("c", 1, 42)},
        {":number", std::nullopt, "the field has no name: write name:number"},
        {"Gr\xC3\xB6\xC3\x9F"
         "e:number",
         Field("Gr\x94\xE1"
               "e",
               3, 8)},
        {"abcdefghijklmnopqrstuv:text:1", Field("abcdefghijklmnopqrstuv", 1, 1)},
        // 21 letters and an o with umlaut: 23 bytes of UTF-8, 22 in code page 437.
        {"abcdefghijklmnopqrstu\xC3\xB6:date", Field("abcdefghijklmnopqrstu\x94", 5, 10)},
        {"abcdefghijklmnopqrstuvw:text:1", std::nullopt, "is 23 bytes in code page 437; at most 22"},
        {"c:text", std::nullopt, "needs a width"},
        {"c:longtext", std::nullopt, "needs a width"},
        {"c", std::nullopt, "does not name a field"},
        {"", std::nullopt, "does not name a field"},
        {"a:b:text:1", std::nullopt, "does not name a field"},
        {"c:txt:5", std::nullopt, "unknown field type 'txt'"},
        {"c:0:5", std::nullopt, "unknown field type '0'"},
        {"c:7:5", std::nullopt, "unknown field type '7'"},
        {"c::5", std::nullopt, "unknown field type ''"},
        {"c:text:0", std::nullopt, "1 to 32767, not 0"},
        {"c:text:32768", std::nullopt, "1 to 32767, not 32768"},
        {"c:text:1000000", std::nullopt, "1 to 32767, not 1000000"},
        {"c:text:99999999999999999999999", std::nullopt, "1 to 32767, not 99999999999999999999999"},
        {"c:text:x", std::nullopt, "the width 'x' is not a number"},
        {"c:text:", std::nullopt, "the width '' is not a number"},
        {"c:text:-5", std::nullopt, "the width '-5' is not a number"},
        {"c:text: 5", std::nullopt, "the width ' 5' is not a number"},
        {"c:number:7", std::nullopt, "8 to 32767"},
        {"c:date:4", std::nullopt, "8 to 32767"},
        {"c:time:32768", std::nullopt, "8 to 32767"},
        {"\xE2\x82\xAC:number", std::nullopt, "the field name: the character"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE("'" + c.cell + "'");
        CodePageEncoder encoder;
        std::string error;
        // Comes before parsing because the field name is converted with this encoder, and its
        // limit of 22 bytes is measured on the converted name.
        ASSERT_TRUE(encoder.Init(SDB_ENCODING_CP437, &error));
        sdb::writer::FieldDefinition field;
        const bool parsed = sdb::tools::make::ParseHeaderCell(c.cell, encoder, &field, &error);
        ASSERT_EQ(parsed, c.field.has_value()) << error;
        if (parsed) {
            // Compares converted bytes: the seven UTF-8 bytes of the German name with two
            // non-ASCII letters come back as five.
            EXPECT_EQ(field.name, c.field->name);
            EXPECT_EQ(field.type, c.field->type);
            EXPECT_EQ(field.width, c.field->width);
        } else {
            // Looks for the piece that tells one refusal from another, such as a missing width
            // from a width out of range.
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }
}

}  // namespace
