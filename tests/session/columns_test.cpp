// SdbSessionReadColumns: records read straight into the caller's columns give
// exactly what the batch and its column calls give, batch for batch.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sdb/host/session.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

using sdb::writer::Cell;

// GAP, the second field that Build adds, has no index here: NOTE is 1 although it is the third
// field. A change of the fields in Build has to be followed here; 5 is the first index past the
// end, which a refused target below uses.
constexpr uint32_t kName = 0, kNote = 1, kPrice = 2, kBorn = 3, kAt = 4;  // value indexes
// Ordinals of 1970-01-01, 1677-09-22 and 2262-04-11.
constexpr int32_t kOrdinalOf1970 = 719163, kFirstWholeOrdinal = 612412, kLastWholeOrdinal = 825914;
constexpr int64_t kNanosecondsPerSecond = 1000000000;

// Takes the default options and changes the encoding alone. A failed open is reported with the
// session's message but does not end the test, so the result can be null, which ExpectTheSame
// checks for. The caller closes the session.
SdbSession* Open(const std::string& path, SdbEncoding encoding = SDB_ENCODING_CP437) {
    SdbSessionOptions options;
    SdbSessionOptionsInit(&options);
    options.encoding = encoding;
    SdbSession* session = nullptr;
    char error[256] = {};
    EXPECT_EQ(SdbSessionOpen(path.c_str(), &options, &session, error, sizeof error), SDB_OK) << error;
    return session;
}

// The braces zero the struct first, so a target has no missing mask unless the caller sets one,
// and its counts start at 0. The kind is a plain integer so that a number that is no kind, such as
// 4, can be passed too.
SdbColumnTarget TargetOf(uint32_t column, int32_t kind, void* values) {
    SdbColumnTarget t{};
    t.column = column;
    t.kind = kind;
    t.values = values;
    return t;
}

// One column as the read gives it, for any of the kinds.
struct Column {
    uint32_t column;
    SdbColumnKind kind;
    std::vector<double> doubles;
    std::vector<int64_t> nanoseconds;
    std::vector<int32_t> numbers;  // text codes, calendar numbers
    std::vector<uint8_t> missing;

    // The vectors start with -7 or 7 and not with 0, so a place that the read left alone can be
    // told from one it wrote: a missing byte is 0 or 1 after a read and still 7 where none was
    // asked for.
    Column(uint32_t c, SdbColumnKind k, uint32_t capacity)
        : column(c),
          kind(k),
          doubles(capacity, -7),
          nanoseconds(capacity, 7),
          numbers(capacity, 7),
          missing(capacity, 7) {}
    SdbColumnTarget Target();
};

// The target points into this column's own vectors, so the column has to stay alive, and its
// vectors at their size, until the results are looked at. Texts and calendar numbers share the
// 32-bit vector, the first as codes.
SdbColumnTarget Column::Target() {
    void* values = kind == SDB_COLUMN_DOUBLES       ? static_cast<void*>(doubles.data())
                   : kind == SDB_COLUMN_NANOSECONDS ? static_cast<void*>(nanoseconds.data())
                                                    : numbers.data();
    SdbColumnTarget t = TargetOf(column, kind, values);
    t.missing = missing.data();
    return t;
}

// Each record's text from the codes and the distinct texts, "<none>" for a missing one.
std::vector<std::string> TextsOf(const SdbColumnTarget& t, const std::vector<int32_t>& codes, uint32_t count) {
    std::vector<std::string> distinct;
    // The texts lie one after another, each ended by a zero byte that textsSize counts. The step
    // runs after the body, so distinct.back() is the text just added: for "Bern", "" and "bern"
    // the starts are 0, 5 and 6, and the empty text still moves on by one.
    for (size_t at = 0; at < t.textsSize; at += distinct.back().size() + 1) distinct.emplace_back(t.texts + at);
    EXPECT_EQ(distinct.size(), t.textCount);
    std::vector<std::string> texts;
    for (uint32_t r = 0; r < count; ++r) texts.push_back(codes[r] < 0 ? "<none>" : distinct.at(codes[r]));
    return texts;
}

// Here the bytes hold one text for each record, repeats included, so a text's place in the list is
// its record's index in the batch. The first call gets no buffer and only returns the size needed;
// the second fills a buffer of that size.
std::vector<std::string> BatchTextsOf(SdbSession* s, uint32_t column) {
    std::vector<char> bytes(SdbSessionBatchTexts(s, column, nullptr, 0));
    SdbSessionBatchTexts(s, column, bytes.data(), bytes.size());
    std::vector<std::string> texts;
    for (size_t at = 0; at < bytes.size(); at += texts.back().size() + 1) texts.emplace_back(bytes.data() + at);
    std::vector<uint32_t> missing(texts.size());
    missing.resize(SdbSessionBatchMissing(s, column, missing.data(), static_cast<uint32_t>(missing.size())));
    // A missing text has its place in the bytes too, so it is overwritten and not inserted. The
    // mark, the same as in TextsOf, keeps it apart from an empty text, which Build writes as well.
    for (uint32_t r : missing) texts[r] = "<none>";
    return texts;
}

class SessionColumnsTest : public ::testing::Test {
  protected:
    // Records with repeated and missing texts, numbers, dates and times,
    // some short of values, in either layout.
    sdb::writer::BuiltFile Build(uint8_t layoutByte) {
        // The empty text is a value and not a missing one, and "Bern" and "Bern " differ by the
        // blank at the end. The two bytes above 0x7F are letters in code page 437, the encoding
        // Open uses unless told otherwise.
        const char* names[] = {"Caf\x82", "", "Bern", "Z\x81rich", "Bern "};
        // The fixed seed makes each call draw the same numbers, so both layouts get the same
        // records and a failure can be repeated.
        std::mt19937 random(11);
        sdb::writer::DatabaseBuilder b;
        b.SetLayoutByte(layoutByte);
        b.AddField("NAME", sdb::writer::kTextType, 12)
            .AddField("GAP", 7, 4)
            .AddField("NOTE", sdb::writer::kLongTextType, 40)
            .AddField("PRICE", sdb::writer::kNumberType, 8)
            .AddField("BORN", sdb::writer::kDateType, 8)
            .AddField("AT", sdb::writer::kTimeType, 8);
        for (int r = 0; r < 300; ++r) {
            const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
            const Cell name = pick(6) == 0 ? Cell::Missing() : Cell::Text(names[pick(5)]);
            const Cell note = pick(4) == 0 ? Cell::Missing() : Cell::Text("note " + std::to_string(r));
            const Cell price = pick(9) == 0 ? Cell::Missing() : Cell::Number(r * 0.25 - 3);
            // Years run from 1500 to 2399, so some dates lie before 1677 or after 2262, beyond the
            // reach of 64-bit nanoseconds. Days stop at 28, which every month has. NaN is a stored
            // value that names no day; it gives the calendar pass its out-of-range count, as the
            // other dates are real days.
            const Cell born = pick(7) == 0    ? Cell::Missing(sdb::writer::kSecondNoValueFlag)
                              : pick(20) == 0 ? Cell::Number(std::numeric_limits<double>::quiet_NaN())
                                              : Cell::Date(1500 + pick(900), 1 + pick(12), 1 + pick(28));
            const Cell at = pick(8) == 0 ? Cell::Missing() : Cell::Time(pick(24), pick(60), pick(60));
            b.AddRecord({name, Cell::Missing(), note, price, born, at});
        }
        return b.Assemble();
    }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (scratch_ / name).string();
        sdb::tools::publish::WriteFileAtomically(path, bytes);
        return path;
    }

    // The whole file both ways, batches of the given size, the dates and
    // times as calendarKind (nanoseconds or calendar numbers).
    void ExpectTheSame(const std::string& path, uint32_t batchSize, SdbColumnKind calendarKind) {
        // Reading moves a session on, so each way of reading gets its own session on the same
        // file, and the two go forward in step.
        SdbSession* batches = Open(path);
        SdbSession* columns = Open(path);
        ASSERT_NE(batches, nullptr);
        ASSERT_NE(columns, nullptr);
        uint32_t n = 0;
        uint32_t outOfRangeSeen = 0;
        do {
            std::vector<Column> c{{kName, SDB_COLUMN_TEXTS, batchSize},
                                  {kNote, SDB_COLUMN_TEXTS, batchSize},
                                  {kPrice, SDB_COLUMN_DOUBLES, batchSize},
                                  {kBorn, calendarKind, batchSize},
                                  {kAt, calendarKind, batchSize}};
            std::vector<SdbColumnTarget> targets;
            // The targets keep pointers into the elements of c, so they are taken only once c is
            // complete.
            for (Column& column : c) targets.push_back(column.Target());
            ASSERT_EQ(SdbSessionReadColumns(columns, batchSize, targets.data(), 5, &n), SDB_OK);
            // Both sessions must give the same number of records, in the short last batch too: 300
            // records in batches of 7 make 42 full batches and one of 6. At the end both must
            // return 0.
            ASSERT_EQ(SdbSessionReadBatch(batches, batchSize), n);
            if (n == 0) break;

            std::vector<uint32_t> want(n), got(n);
            SdbSessionBatchPositions(batches, want.data(), n);
            ASSERT_EQ(SdbSessionBatchPositions(columns, got.data(), n), n);
            EXPECT_EQ(got, want);
            EXPECT_EQ(SdbSessionBatchRecord(columns, 0)->valueCount, 0u);

            for (size_t i = 0; i < c.size(); ++i) {
                const SdbColumnTarget& t = targets[i];
                // The batch lists the indexes of the missing records, while the column read sets a
                // byte for each record. The list is turned into bytes to compare them: with n = 4,
                // the indexes 1 and 3 become 0, 1, 0, 1.
                std::vector<uint32_t> indexes(n);
                indexes.resize(SdbSessionBatchMissing(batches, c[i].column, indexes.data(), n));
                std::vector<uint8_t> mask(n, 0);
                for (uint32_t r : indexes) mask[r] = 1;
                EXPECT_EQ(std::vector<uint8_t>(c[i].missing.begin(), c[i].missing.begin() + n), mask);
                EXPECT_EQ(t.missingCount, indexes.size());
                if (c[i].kind == SDB_COLUMN_TEXTS) {
                    EXPECT_EQ(TextsOf(t, c[i].numbers, n), BatchTextsOf(batches, c[i].column));
                } else if (c[i].kind == SDB_COLUMN_DOUBLES) {
                    std::vector<double> doubles(n);
                    SdbSessionBatchDoubles(batches, c[i].column, doubles.data(), n);
                    for (uint32_t r = 0; r < n; ++r) {
                        // NaN equals nothing, itself included, so a missing number is tested with
                        // isnan. The others are compared bit for bit, which also tells 0 from -0.
                        if (mask[r]) {
                            EXPECT_TRUE(std::isnan(c[i].doubles[r])) << r;
                        } else {
                            EXPECT_EQ(std::memcmp(&doubles[r], &c[i].doubles[r], sizeof(double)), 0) << r;
                        }
                    }
                } else if (c[i].kind == SDB_COLUMN_CALENDAR) {
                    // The calendar numbers themselves; those of no day or second are out of range.
                    std::vector<int32_t> numbers(n);
                    SdbSessionBatchCalendar(batches, c[i].column, numbers.data(), n);
                    EXPECT_EQ(std::vector<int32_t>(c[i].numbers.begin(), c[i].numbers.begin() + n), numbers);
                    uint32_t outOfRange = 0;
                    for (uint32_t r = 0; r < n; ++r) {
                        // A date that is no day comes as 0, since day numbers start at 1; a time
                        // that is no second comes as -1, since 0 is midnight. Missing values are
                        // left out, as they have a count of their own.
                        if (!mask[r] && numbers[r] == (c[i].column == kBorn ? 0 : -1)) ++outOfRange;
                    }
                    EXPECT_EQ(t.outOfRange, outOfRange);
                    outOfRangeSeen += outOfRange;
                } else {
                    // The calendar numbers in nanoseconds, where they are in range.
                    std::vector<int32_t> numbers(n);
                    SdbSessionBatchCalendar(batches, c[i].column, numbers.data(), n);
                    // INT64_MIN is expected for a value that is missing or out of range, so the
                    // loop replaces it only where the value is in range.
                    std::vector<int64_t> nanoseconds(n, INT64_MIN);
                    uint32_t outOfRange = 0;
                    for (uint32_t r = 0; r < n; ++r) {
                        const bool date = c[i].column == kBorn;
                        // A signed 64-bit count of nanoseconds holds 106751 whole days on either
                        // side of 1970-01-01: 719163 - 106751 = 612412 and 719163 + 106751 =
                        // 825914. Both ends are included.
                        if (date && numbers[r] >= kFirstWholeOrdinal && numbers[r] <= kLastWholeOrdinal) {
                            // The first product already widens the days to 64 bits, before the
                            // numbers outgrow 32: ordinal 719164 is 1 day, 86400 seconds,
                            // 86400000000000 nanoseconds.
                            nanoseconds[r] = (numbers[r] - kOrdinalOf1970) * int64_t{86400} * kNanosecondsPerSecond;
                        } else if (!date && numbers[r] >= 0) {
                            nanoseconds[r] = numbers[r] * kNanosecondsPerSecond;
                        } else if (!mask[r]) {
                            // Neither in range nor missing: the expected value stays INT64_MIN,
                            // and the record is counted apart from the missing ones.
                            ++outOfRange;
                        }
                    }
                    EXPECT_EQ(std::vector<int64_t>(c[i].nanoseconds.begin(), c[i].nanoseconds.begin() + n),
                              nanoseconds);
                    EXPECT_EQ(t.outOfRange, outOfRange);
                    outOfRangeSeen += outOfRange;
                }
                // The session's own columns are empty: its batch has no values.
                EXPECT_EQ(SdbSessionBatchMissing(columns, c[i].column, nullptr, 0), 0u);
                EXPECT_EQ(SdbSessionBatchTexts(columns, c[i].column, nullptr, 0), 0u);
            }
        } while (n > 0);
        // Guards the test itself: if the records held no value out of range, the checks of that
        // count would only compare zeros.
        EXPECT_GT(outOfRangeSeen, 0u);
        EXPECT_EQ(SdbSessionStatus(columns), SdbSessionStatus(batches));
        EXPECT_EQ(SdbSessionRecordsRead(columns), SdbSessionRecordsRead(batches));
        SdbSessionClose(batches);
        SdbSessionClose(columns);
    }

    const sdb::testing::ScratchFolder scratch_{"session_columns_test"};
};

TEST_F(SessionColumnsTest, TheSameAsTheBatchesInEveryLayoutBatchSizeAndCut) {
    for (const uint8_t layout : {sdb::writer::kPackedLayout, uint8_t{1}}) {
        const sdb::writer::BuiltFile built = Build(layout);
        const std::string whole = Write("whole.sdb", built.bytes);
        // Ends the file five bytes after the start of the record with index 200, so the 200
        // records before it are whole.
        const std::string cut = Write("cut.sdb", sdb::writer::Cut(built.bytes, built.recordPositions[200] + 5));
        for (const std::string& path : {whole, cut}) {
            // One record at a time, a size that does not divide 300, exactly the whole file, and
            // more than the file has.
            for (const uint32_t size : {1u, 7u, 300u, 1000u}) {
                for (const SdbColumnKind calendarKind : {SDB_COLUMN_NANOSECONDS, SDB_COLUMN_CALENDAR}) {
                    SCOPED_TRACE(path + ", layout " + std::to_string(layout) + ", batches of " + std::to_string(size) +
                                 ", dates and times as kind " + std::to_string(calendarKind));
                    ExpectTheSame(path, size, calendarKind);
                }
            }
        }
    }
}

TEST_F(SessionColumnsTest, RepeatedTextsAreMadeOnceInTheOrderTheyComeIn) {
    sdb::writer::DatabaseBuilder b;
    b.AddField("CITY", sdb::writer::kTextType, 8).AddField("N", sdb::writer::kNumberType, 8);
    const std::vector<const char*> cities{"Z\x81rich", "Bern", "", "Bern", nullptr, "Z\x81rich", "bern"};
    for (const char* city : cities) {
        b.AddRecord({city != nullptr ? Cell::Text(city) : Cell::Missing(), Cell::Number(1)});
    }
    const std::string path = Write("cities.sdb", b.Build());
    // The same bytes in two encodings: 0x81 is ü in code page 437 and becomes two bytes in UTF-8,
    // while the raw encoding hands it on unchanged.
    for (const auto& [encoding, zurich] :
         {std::pair{SDB_ENCODING_CP437, std::string("Z\xC3\xBCrich")}, {SDB_ENCODING_RAW, std::string("Z\x81rich")}}) {
        SdbSession* s = Open(path, encoding);
        Column city(0, SDB_COLUMN_TEXTS, 10);
        SdbColumnTarget target = city.Target();
        target.missing = nullptr;  // the missing values are not asked for
        uint32_t n = 0;
        ASSERT_EQ(SdbSessionReadColumns(s, 10, &target, 1, &n), SDB_OK);
        ASSERT_EQ(n, 7u);
        // Codes are given out as new texts come: Zürich 0, Bern 1, the empty text 2, Bern 1 again,
        // -1 for the missing one, Zürich 0, bern 3. The missing record uses up no code, and upper
        // and lower case count as different.
        EXPECT_EQ(std::vector<int32_t>(city.numbers.begin(), city.numbers.begin() + 7),
                  (std::vector<int32_t>{0, 1, 2, 1, -1, 0, 3}));
        EXPECT_EQ(target.textCount, 4u);
        EXPECT_EQ(target.missingCount, 1u);
        // The length is given because the literal holds zero bytes and would otherwise end at the
        // first one. The 12 bytes are the end of Zürich, Bern with its end, the end of the empty
        // text, and bern with its end: 1 + 5 + 1 + 5.
        EXPECT_EQ(std::string(target.texts, target.textsSize), zurich + std::string("\0Bern\0\0bern\0", 12));
        EXPECT_EQ(city.missing[0], 7);
        // The next read ends reading and forgets the texts.
        ASSERT_EQ(SdbSessionReadColumns(s, 10, &target, 1, &n), SDB_OK);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(target.textCount, 0u);
        EXPECT_EQ(SdbSessionStatus(s), SDB_STATUS_COMPLETE);
        SdbSessionClose(s);
    }
}

TEST_F(SessionColumnsTest, AColumnOfTextsThatNearlyAllDifferIsNotSearchedForRepeatsForLong) {
    // CODE: 5000 texts of their own, then the same again; CITY: ten texts over
    // and over.
    sdb::writer::DatabaseBuilder b;
    b.AddField("CODE", sdb::writer::kTextType, 8).AddField("CITY", sdb::writer::kTextType, 8);
    std::vector<std::string> codes, cities;
    for (int r = 0; r < 10000; ++r) {
        char code[16], city[16];
        // Records r and r + 5000 share a code, so a search that never stopped would find 5000
        // distinct texts.
        std::snprintf(code, sizeof code, "C%d", r % 5000);
        std::snprintf(city, sizeof city, "city %d", r % 10);
        codes.emplace_back(code);
        cities.emplace_back(city);
        b.AddRecord({Cell::Text(codes.back()), Cell::Text(cities.back())});
    }
    SdbSession* s = Open(Write("codes.sdb", b.Build()));
    std::vector<Column> c{{0, SDB_COLUMN_TEXTS, 10000}, {1, SDB_COLUMN_TEXTS, 10000}};
    SdbColumnTarget targets[] = {c[0].Target(), c[1].Target()};
    uint32_t n = 0;
    ASSERT_EQ(SdbSessionReadColumns(s, 10000, targets, 2, &n), SDB_OK);
    ASSERT_EQ(n, 10000u);
    // The repeats from record 5000 on were stored as new texts, so the count is 10000 and not
    // 5000. The search ends for this column alone: the ten cities beside it are still found, and
    // the codes of both columns still lead to the right texts.
    EXPECT_EQ(targets[0].textCount, 10000u);
    EXPECT_EQ(targets[1].textCount, 10u);
    EXPECT_EQ(TextsOf(targets[0], c[0].numbers, n), codes);
    EXPECT_EQ(TextsOf(targets[1], c[1].numbers, n), cities);
    SdbSessionClose(s);
}

TEST_F(SessionColumnsTest, ATargetTheSessionCannotFillReadsNothing) {
    const std::string path = Write("refused.sdb", Build(sdb::writer::kPackedLayout).bytes);
    SdbSession* s = Open(path);
    double doubles[4];
    const struct {
        const char* what;
        std::vector<SdbColumnTarget> targets;
    } refused[] = {
        {"no such column", {TargetOf(5, SDB_COLUMN_DOUBLES, doubles)}},
        {"a text as doubles", {TargetOf(kName, SDB_COLUMN_DOUBLES, doubles)}},
        {"a number as texts", {TargetOf(kPrice, SDB_COLUMN_TEXTS, doubles)}},
        {"a number as nanoseconds", {TargetOf(kPrice, SDB_COLUMN_NANOSECONDS, doubles)}},
        {"a number as calendar numbers", {TargetOf(kPrice, SDB_COLUMN_CALENDAR, doubles)}},
        {"no such kind", {TargetOf(kBorn, 4, doubles)}},
        {"no values", {TargetOf(kPrice, SDB_COLUMN_DOUBLES, nullptr)}},
        {"a column twice",
         {TargetOf(kBorn, SDB_COLUMN_DOUBLES, doubles), TargetOf(kBorn, SDB_COLUMN_NANOSECONDS, doubles)}},
    };
    for (const auto& r : refused) {
        std::vector<SdbColumnTarget> targets = r.targets;
        uint32_t n = 7;
        EXPECT_EQ(SdbSessionReadColumns(s, 4, targets.data(), static_cast<uint32_t>(targets.size()), &n),
                  SDB_ERROR_ARGUMENT)
            << r.what;
        EXPECT_EQ(n, 0u) << r.what;
        // The status shows that reading has not begun, so one session serves all the cases, and
        // the read after them is the first to take records.
        EXPECT_EQ(SdbSessionStatus(s), SDB_STATUS_READY) << r.what;
    }
    // No targets at all: the records are read and their values dropped.
    uint32_t n = 0;
    ASSERT_EQ(SdbSessionReadColumns(s, 4, nullptr, 0, &n), SDB_OK);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(SdbSessionRecordsRead(s), 4u);
    SdbSessionClose(s);
}

// A digest of the file on another thread copies its bytes while the session
// reads into columns: the copy is the file's bytes, and the read what a read
// alone gives.
TEST_F(SessionColumnsTest, TheFileBytesCopiedOnAnotherThreadDuringAReadAreTheFiles) {
    const sdb::writer::BuiltFile built = Build(sdb::writer::kPackedLayout);
    const std::string path = Write("copied.sdb", built.bytes);
    SdbSession* alone = Open(path);
    SdbSession* s = Open(path);
    ASSERT_NE(alone, nullptr);
    ASSERT_NE(s, nullptr);
    std::atomic<bool> reading{true};
    std::vector<uint8_t> copied;
    std::thread copier([&] {
        std::vector<uint8_t> piece(97);
        // The flag is tested after the copy, so at least one copy is made, and the last one is
        // whole even if the reading ends in its middle.
        do {  // the whole file, again and again while the read goes on
            copied.clear();
            int64_t got = 0;
            for (int64_t at = 0; (got = SdbSessionFileBytes(s, at, piece.data(), piece.size())) > 0; at += got) {
                copied.insert(copied.end(), piece.begin(), piece.begin() + got);
            }
        } while (reading);
    });
    uint32_t n = 0;
    do {
        Column names(kName, SDB_COLUMN_TEXTS, 7), prices(kPrice, SDB_COLUMN_DOUBLES, 7);
        Column namesAlone(kName, SDB_COLUMN_TEXTS, 7), pricesAlone(kPrice, SDB_COLUMN_DOUBLES, 7);
        SdbColumnTarget targets[] = {names.Target(), prices.Target()};
        SdbColumnTarget targetsAlone[] = {namesAlone.Target(), pricesAlone.Target()};
        uint32_t nAlone = 0;
        ASSERT_EQ(SdbSessionReadColumns(s, 7, targets, 2, &n), SDB_OK);
        ASSERT_EQ(SdbSessionReadColumns(alone, 7, targetsAlone, 2, &nAlone), SDB_OK);
        ASSERT_EQ(n, nAlone);
        EXPECT_EQ(TextsOf(targets[0], names.numbers, n), TextsOf(targetsAlone[0], namesAlone.numbers, n));
        // Bytes are compared because missing prices are NaN, which == would never find equal. In
        // the last round n is 0 and nothing is compared.
        EXPECT_EQ(std::memcmp(prices.doubles.data(), pricesAlone.doubles.data(), n * sizeof(double)), 0);
        EXPECT_EQ(names.missing, namesAlone.missing);
    } while (n > 0);
    // The order matters: the flag lets the copier stop, join waits for its last copy, and only
    // then are the bytes compared, without a lock, and the session closed that the copier reads
    // from.
    reading = false;
    copier.join();
    EXPECT_EQ(copied, built.bytes);
    EXPECT_EQ(SdbSessionStatus(s), SDB_STATUS_COMPLETE);
    EXPECT_EQ(SdbSessionRecordsRead(s), SdbSessionRecordsRead(alone));
    SdbSessionClose(alone);
    SdbSessionClose(s);
}

}  // namespace
