// The record formats' reading on a thread of its own (on the caller's for a
// file of one batch): the same records, in the same order, with the same
// counts, as the one reading loop gives; a stop or a throw from the caller's
// side ends the reading thread too.  And the formats formatted on several
// threads: byte for byte the text that one format makes of the records read
// in order, whatever the threads and the limit; a stop ends every thread,
// and what a format throws comes out of the call.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "columns.h"
#include "format_ahead.h"
#include "formats.h"
#include "output.h"
#include "read_ahead.h"
#include "records.h"
#include "sdb/host/session.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

using sdb::tools::dump::Column;
using sdb::tools::dump::FormatOptions;
using sdb::tools::dump::FormatRecordsAhead;
using sdb::tools::dump::FormatThreads;
using sdb::tools::dump::Output;
using sdb::tools::dump::ReadRecords;
using sdb::tools::dump::ReadRecordsAhead;
using sdb::tools::dump::RecordBatch;
using sdb::tools::dump::RecordFormat;
using sdb::writer::Cell;

// Many more batches of the reading loop than the reading thread can be
// ahead (the one taken, kBatchesAhead filled and one being filled), and more
// records than the slots between the formatting threads hold at once, even
// at first, when the reading may go further ahead, so that every slot is
// filled again.
constexpr uint32_t kRecords = 30000;

class ReadAheadTest : public ::testing::Test {
  protected:
    void SetUp() override { Write(kRecords); }
    void Write(uint32_t records) {
        path_ = (scratch_ / "ahead.sdb").string();
        sdb::writer::DatabaseBuilder b;
        b.AddField("NAME", sdb::writer::kTextType, 40)
            .AddField("PRICE", sdb::writer::kNumberType, 8)
            .AddField("DAY", sdb::writer::kDateType, 8);
        for (uint32_t i = 0; i < records; ++i) {
            b.AddRecord({i % 7 == 3 ? Cell::Missing()
                                    : Cell::Text(std::string(i % 37, static_cast<char>('a' + i % 26)) + ",\""),
                         i % 11 == 5 ? Cell::Missing() : Cell::Number(i * 0.37), Cell::Number(40000.0 + i)});
        }
        sdb::tools::publish::WriteFileAtomically(path_, b.Assemble().bytes);
    }
    SdbSession* Open() {
        SdbSession* session = nullptr;
        char error[256] = {};
        EXPECT_EQ(SdbSessionOpen(path_.c_str(), nullptr, &session, error, sizeof error), SDB_OK) << error;
        return session;
    }
    static std::vector<Column> Columns(const SdbSession* session) {
        std::vector<Column> columns;
        std::string why;
        EXPECT_TRUE(sdb::tools::dump::ChooseColumns(session, true, {}, &columns, &why)) << why;
        return columns;
    }

    const sdb::testing::ScratchFolder scratch_{"read_ahead_test"};
    std::string path_;
};

// A record as text: its position and each value's bytes, or "-" for a missing one.
std::string Shown(const SdbRecord& r) {
    std::string text = std::to_string(r.position);
    for (uint32_t v = 0; v < r.valueCount; ++v) {
        const SdbValue& value = r.values[v];
        text += '|';
        if (value.bytes == nullptr) {
            text += '-';
            continue;
        }
        text.append(reinterpret_cast<const char*>(value.bytes), value.length);
        EXPECT_EQ(value.bytes[value.length], 0) << "a zero byte after the value";
    }
    return text;
}

TEST_F(ReadAheadTest, GivesTheRecordsAndCountsOfTheReadingLoop) {
    // Many batches; exactly one (read on the caller's thread); a few records.
    for (const uint32_t records : {kRecords, sdb::tools::dump::kBatchRecords, 10u}) {
        Write(records);
        for (const std::optional<uint32_t> limit : {std::optional<uint32_t>(), std::optional<uint32_t>(300u),
                                                    std::optional<uint32_t>(256u), std::optional<uint32_t>(0u)}) {
            const std::string label =
                std::to_string(records) + " records, " + (limit ? std::to_string(*limit) : "no limit");
            std::vector<std::string> expected;
            std::vector<uint32_t> expectedReads;
            SdbSession* session = Open();
            ReadRecords(session, limit, [&](uint32_t batch, uint32_t read) {
                for (uint32_t i = 0; i < batch; ++i) expected.push_back(Shown(*SdbSessionBatchRecord(session, i)));
                expectedReads.push_back(read);
                return true;
            });
            const SdbStatus expectedStatus = SdbSessionStatus(session);
            SdbSessionClose(session);

            std::vector<std::string> got;
            std::vector<uint32_t> reads;
            session = Open();
            ReadRecordsAhead(session, limit, [&](const RecordBatch& batch, uint32_t read) {
                for (uint32_t i = 0; i < batch.size(); ++i) got.push_back(Shown(batch[i]));
                reads.push_back(read);
                return true;
            });
            EXPECT_EQ(SdbSessionStatus(session), expectedStatus) << label;
            SdbSessionClose(session);
            EXPECT_EQ(got, expected) << label;
            EXPECT_EQ(reads, expectedReads) << label;
            EXPECT_EQ(got.size(), limit ? std::min(*limit, records) : records) << label;
        }
    }
}

TEST_F(ReadAheadTest, AStopOrAThrowEndsTheReadingThread) {
    SdbSession* session = Open();
    uint32_t batches = 0;
    ReadRecordsAhead(session, std::nullopt, [&](const RecordBatch&, uint32_t) {
        ++batches;
        return false;
    });
    EXPECT_EQ(batches, 1u);
    EXPECT_LT(SdbSessionRecordsRead(session), kRecords) << "the reading stops a few batches ahead";
    SdbSessionClose(session);

    session = Open();
    batches = 0;
    EXPECT_THROW(ReadRecordsAhead(session, std::nullopt,
                                  [&](const RecordBatch&, uint32_t) -> bool {
                                      if (++batches == 2) throw std::runtime_error("formatting failed");
                                      return true;
                                  }),
                 std::runtime_error);
    EXPECT_EQ(batches, 2u);
    SdbSessionClose(session);
}

// The records of a format, formatted in order by one format on this thread.
std::string FormattedInOrder(SdbSession* session, const char* format, std::optional<uint32_t> limit,
                             const std::vector<Column>& columns) {
    Output out{Output::InMemory{}};
    const std::unique_ptr<RecordFormat> f =
        sdb::tools::dump::FindFormat(format)->make(session, FormatOptions{}, columns, &out);
    sdb::tools::dump::ReadRecords(session, limit, [&](uint32_t batch, uint32_t) {
        for (uint32_t i = 0; i < batch; ++i) f->Record(*SdbSessionBatchRecord(session, i));
        return true;
    });
    return std::string(out.held());
}

TEST_F(ReadAheadTest, MakesTheTextOfOneFormatInOrder) {
    for (const char* format : {"csv", "jsonl", "table"}) {
        for (const std::optional<uint32_t> limit : {std::optional<uint32_t>(), std::optional<uint32_t>(1500u)}) {
            SdbSession* session = Open();
            const std::vector<Column> columns = Columns(session);
            const std::string expected = FormattedInOrder(session, format, limit, columns);
            SdbSessionClose(session);
            for (const unsigned threads : {1u, 2u, 4u}) {
                const std::string label = std::string(format) + ", " + std::to_string(threads) + " threads, " +
                                          (limit ? std::to_string(*limit) : "no limit");
                session = Open();
                const std::vector<Column> sessionColumns = Columns(session);  // of this session's fields
                Output out{Output::InMemory{}};
                std::vector<uint32_t> reads;
                const uint64_t written = FormatRecordsAhead(
                    session, limit, threads, [] { return true; },
                    [&](Output* text) {
                        return sdb::tools::dump::FindFormat(format)->make(session, FormatOptions{}, sessionColumns,
                                                                          text);
                    },
                    &out,
                    [&](uint32_t read) {
                        reads.push_back(read);
                        return true;
                    });
                EXPECT_EQ(SdbSessionStatus(session), limit ? SDB_STATUS_STOPPED : SDB_STATUS_COMPLETE) << label;
                SdbSessionClose(session);
                EXPECT_EQ(written, limit ? *limit : kRecords) << label;
                ASSERT_FALSE(reads.empty()) << label;
                EXPECT_EQ(reads.back(), written) << label;
                EXPECT_TRUE(std::is_sorted(reads.begin(), reads.end())) << label;
                EXPECT_TRUE(out.held() == expected) << label << ": the text differs";
            }
        }
    }
}

// A format that fails at one record.
class FailingFormat : public RecordFormat {
  public:
    FailingFormat(const SdbSession* session, std::vector<Column> columns, Output* out, uint32_t failAt)
        : RecordFormat(session, FormatOptions{}, std::move(columns), out), failAt_(failAt) {}
    void Header() override {}
    void Record(const SdbRecord&) override {
        if (++records_ == failAt_) throw std::runtime_error("formatting failed");
        out_->Put('.');
    }

  private:
    uint32_t failAt_;
    uint32_t records_ = 0;
};

TEST_F(ReadAheadTest, AStopOrAThrowEndsEveryThread) {
    SdbSession* session = Open();
    const std::vector<Column> columns = Columns(session);
    Output out{Output::InMemory{}};
    uint32_t calls = 0;
    const uint64_t written = FormatRecordsAhead(
        session, std::nullopt, 2, [] { return true; },
        [&](Output* text) {
            return sdb::tools::dump::FindFormat("csv")->make(session, FormatOptions{}, columns, text);
        },
        &out, [&](uint32_t) { return ++calls < 2; });
    EXPECT_EQ(calls, 2u);
    EXPECT_LT(written, kRecords);
    EXPECT_LT(SdbSessionRecordsRead(session), kRecords) << "the reading stops a few slots ahead";
    SdbSessionClose(session);

    // One thread fails at its third record, the other never: the failure
    // comes out, and no text after it is written.
    session = Open();
    const std::vector<Column> sessionColumns = Columns(session);  // of this session's fields
    bool first = true;
    Output failed{Output::InMemory{}};
    EXPECT_THROW(FormatRecordsAhead(
                     session, std::nullopt, 2, [] { return true; },
                     [&](Output* text) {
                         const uint32_t failAt = first ? 3 : 0;
                         first = false;
                         return std::make_unique<FailingFormat>(session, sessionColumns, text, failAt);
                     },
                     &failed, [](uint32_t) { return true; }),
                 std::runtime_error);
    EXPECT_TRUE(failed.held().empty()) << "the first slot, whose third record failed, is never written";
    SdbSessionClose(session);
}

TEST(FormatThreadsTest, NoneForOneBatchOrTooFewProcessors) {
    struct Case {
        uint32_t records;
        unsigned processors;
        unsigned threads;
    };
    for (const Case& c : {Case{256, 16, 0}, Case{257, 16, 4}, Case{0, 16, 0}, Case{100000, 3, 0}, Case{100000, 4, 2},
                          Case{100000, 5, 3}, Case{100000, 64, sdb::tools::dump::kMostFormatThreads}}) {
        EXPECT_EQ(FormatThreads(c.records, c.processors), c.threads) << c.records << " records, " << c.processors;
    }
    // The record formats whose records stand apart, and no other.
    for (const sdb::tools::dump::FormatRow* row : sdb::tools::dump::Formats()) {
        const std::string name = row->name;
        EXPECT_EQ(row->recordsApart, name == "csv" || name == "jsonl" || name == "table") << name;
    }
}

}  // namespace
