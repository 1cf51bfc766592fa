/*
 * Supplies a table of values that are hard to carry into an SQL database, together with what each
 * database should hold afterwards and the warnings to expect. The three functions describe the
 * same nine records and five columns in the same order, so a change to one record means a change
 * to its held row and perhaps to the warning counts. SameBits compares the numbers.
 */
#include "hard_values.h"

#include <cstring>
#include <limits>

namespace sdb::testing {

namespace {

using writer::Cell;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kFarDay = 3e6;  // in the year 10113: no calendar shows it

// A day given as a bare number, which can lie outside the calendar that a year, month and day can
// express.
Cell Day(double days) {
    return Cell::Number(days);
}

HeldValue T(std::string text) {
    return {std::move(text), std::nullopt};
}
HeldValue N(double number) {
    return {std::nullopt, number};
}
// Neither text nor number: the value is NULL.
const HeldValue kNull{};

}  // namespace

writer::DatabaseBuilder HardValues() {
    writer::DatabaseBuilder b;
    // The first two names contain the characters that quote identifiers in PostgreSQL and MySQL,
    // the double quote and the backtick.
    b.AddField("a\"b", writer::kTextType, 40)
        .AddField("it`s", writer::kLongTextType, 300)
        .AddField("price", writer::kNumberType, 8)
        .AddField("born", writer::kDateType, 10)
        .AddField("at", writer::kTimeType, 8);
    b.AddRecord({Cell::Text("O'Brien ''"), Cell::Text("back\\slash \\' \"q\"\nline\r\nend\tx\x1az"), Cell::Number(-0.0),
                 Cell::Date(1, 1, 1), Cell::Time(0, 0, 0)});
    // cp1252: U umlaut, euro, one half, e acute, left and right quotes.
    b.AddRecord({Cell::Text("\xDC\x80\xBD\xE9\x93\x94"), Cell::Missing(), Cell::Number(1e300), Cell::Date(9999, 12, 31),
                 Cell::Time(23, 59, 59)});
    // The tilde is expected back as a space, and the year 999 with a leading zero, as 0999.
    b.AddRecord({Cell::Text(""), Cell::Text("x~y"), Cell::Number(1e-300), Cell::Date(999, 5, 5), Cell::Missing()});
    // 5e-324 is the smallest double above zero, and 1000-01-01 the first day that MySQL is
    // expected to keep.
    b.AddRecord(
        {Cell::Missing(), Cell::Text(""), Cell::Number(5e-324), Cell::Date(1000, 1, 1), Cell::Time(12, 34, 56)});
    b.AddRecord({Cell::Text("max"), Cell::Text("-- not a comment; DROP TABLE x;"),
                 Cell::Number(-std::numeric_limits<double>::max()), Day(kFarDay), Cell::Time(6, 0, 0)});
    b.AddRecord({Cell::Text("nan"), Cell::Text("0.1"), Cell::Number(kNan), Cell::Date(2024, 2, 29), Cell::Missing()});
    b.AddRecord({Cell::Text("inf"), Cell::Missing(), Cell::Number(kInfinity), Cell::Missing(), Cell::Number(kNan)});
    // The 59.6 seconds are expected as 23:59:59; rounding up would give 24:00:00.
    b.AddRecord({Cell::Text("-inf"), Cell::Text("a"), Cell::Number(-kInfinity), Cell::Date(1899, 12, 31),
                 Cell::Time(23, 59, 59.6)});
    b.AddRecord(
        {Cell::Text("tenth"), Cell::Text("b"), Cell::Number(0.1), Cell::Date(1970, 1, 1), Cell::Time(12, 0, 0)});
    return b;
}

std::vector<std::vector<HeldValue>> HardValuesHeld(HeldBy database) {
    // Texts are expected in UTF-8: the cp1252 byte 80, the euro, becomes E2 82 AC.
    const bool mysql = database == HeldBy::kMysql;
    // MySQL keeps no NaN, no infinity, no day before the year 1000, and
    // stores -0 as 0.
    std::vector<std::vector<HeldValue>> rows = {
        {T("O'Brien ''"), T("back\\slash \\' \"q\"\nline\r\nend\tx\x1az"), N(mysql ? 0.0 : -0.0),
         mysql ? kNull : T("0001-01-01"), T("00:00:00")},
        {T("\xC3\x9C\xE2\x82\xAC\xC2\xBD\xC3\xA9\xE2\x80\x9C\xE2\x80\x9D"), kNull, N(1e300), T("9999-12-31"),
         T("23:59:59")},
        {T(""), T("x y"), N(1e-300), mysql ? kNull : T("0999-05-05"), kNull},
        {kNull, T(""), N(5e-324), T("1000-01-01"), T("12:34:56")},
        {T("max"), T("-- not a comment; DROP TABLE x;"), N(-std::numeric_limits<double>::max()), kNull, T("06:00:00")},
        {T("nan"), T("0.1"), mysql ? kNull : N(kNan), T("2024-02-29"), kNull},
        {T("inf"), kNull, mysql ? kNull : N(kInfinity), kNull, kNull},
        {T("-inf"), T("a"), mysql ? kNull : N(-kInfinity), T("1899-12-31"), T("23:59:59")},  // the second it lies in
        {T("tenth"), T("b"), N(0.1), T("1970-01-01"), T("12:00:00")},
    };
    return rows;
}

// The counts follow from the records. In price they are the NaN and the two infinities. In born
// MySQL loses 0001-01-01, 0999-05-05 and kFarDay, the other database only kFarDay. In at it is the
// one NaN. Missing cells are not counted.
std::vector<std::string> HardValuesWarnings(HeldBy database) {
    if (database == HeldBy::kMysql) {
        return {"3 values of column price are a NaN or an infinity",
                "3 values of column born are a day no calendar shows or before 1000-01-01",
                "1 value of column at is a fraction of a day that is not finite"};
    }
    return {"1 value of column born is a day no calendar shows", "1 value of column at is a fraction"};
}

// Tells 0.0 from -0.0, which == calls equal although their sign bits differ.
bool SameBits(double a, double b) {
    uint64_t x = 0;
    uint64_t y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y || (a != a && b != b);  // any NaN is the NaN
}

}  // namespace sdb::testing
