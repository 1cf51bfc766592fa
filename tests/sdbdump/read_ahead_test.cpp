// The record formats' reading on a thread of its own (on the caller's for a
// file of one batch): the same records, in the same order, with the same
// counts, as the one reading loop gives; a stop or a throw from the caller's
// side ends the reading thread too.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "read_ahead.h"
#include "records.h"
#include "sdb/host/session.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

using sdb::tools::dump::ReadRecords;
using sdb::tools::dump::ReadRecordsAhead;
using sdb::tools::dump::RecordBatch;
using sdb::writer::Cell;

// Many more batches of the reading loop than the reading thread can be
// ahead (the one taken, kBatchesAhead filled and one being filled).
constexpr uint32_t kRecords = 4000;

class ReadAheadTest : public ::testing::Test {
  protected:
    void SetUp() override { Write(kRecords); }
    void Write(uint32_t records) {
        path_ = (scratch_ / "ahead.sdb").string();
        sdb::writer::DatabaseBuilder b;
        b.AddField("NAME", sdb::writer::kTextType, 40).AddField("PRICE", sdb::writer::kNumberType, 8);
        for (uint32_t i = 0; i < records; ++i) {
            b.AddRecord(
                {i % 7 == 3 ? Cell::Missing() : Cell::Text(std::string(i % 37, static_cast<char>('a' + i % 26))),
                 i % 11 == 5 ? Cell::Missing() : Cell::Number(i * 0.5)});
        }
        sdb::tools::publish::WriteFileAtomically(path_, b.Assemble().bytes);
    }
    SdbSession* Open() {
        SdbSession* session = nullptr;
        char error[256] = {};
        EXPECT_EQ(SdbSessionOpen(path_.c_str(), nullptr, &session, error, sizeof error), SDB_OK) << error;
        return session;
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

}  // namespace
