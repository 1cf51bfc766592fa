// Sequential reading through the host library: SdbSessionReadBatch gives 0
// exactly when reading has ended, and the status and its message say how.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sdb/host/session.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;

// One file's bytes and how reading them must end. A record that the end of the data breaks off
// still counts in `records`, so a truncated file may deliver as many records as its header
// announces.
struct ReadingCase {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t records;  // delivered
    SdbStatus status;
    std::string message;
};

// The order matters: the test of the cut message takes its file and text by index 2, the case
// without any record data.
std::vector<ReadingCase> Cases() {
    DatabaseBuilder three;
    three.AddField("A", sdb::writer::kTextType, 6).AddField("N", sdb::writer::kNumberType, 8);
    for (int i = 0; i < 3; ++i) three.AddRecord({Cell::Text("row" + std::to_string(i)), Cell::Number(i)});
    const sdb::writer::BuiltFile built = three.Assemble();
    // A record's position lies four bytes past the start of its block. A cut at at[2] - 4
    // therefore ends cleanly after two records, while at[2] + 2 keeps the third block's header and
    // two bytes of its record, which is then delivered as record 3.
    const std::vector<uint32_t>& at = built.recordPositions;
    DatabaseBuilder one;
    // One block is written while the header announces three, so the count in the header alone
    // makes this file truncated.
    one.AddField("A", sdb::writer::kTextType, 6).AddRecord({Cell::Text("x")}).SetRecordCount(3);
    // The fixed layout with a last field that is never read: the file ends
    // inside the last record's block, but after every byte its values take.
    DatabaseBuilder unread;
    unread.AddField("A", sdb::writer::kTextType, 6).AddField("N", sdb::writer::kNumberType, 8).AddField("Z", 0, 4);
    unread.SetLayoutByte(1);
    for (int i = 0; i < 3; ++i) unread.AddRecord({Cell::Text("r"), Cell::Number(i), Cell::Missing(0)});
    // Field Z takes the last 4 bytes of each record, so dropping 4 bytes from the end removes only
    // the last record's Z and the read still completes.
    const std::vector<uint8_t> unreadBytes = unread.Build();
    // Record blocks of length 0, every record reading its five numbers from
    // the blocks after it: the records of the last 44 bytes run into the end,
    // and the first of them is the last one delivered, in batches of any size.
    DatabaseBuilder overlapping;
    for (const char* name : {"N0", "N1", "N2", "N3", "N4"}) overlapping.AddField(name, sdb::writer::kNumberType, 8);
    overlapping.SetRecordCount(65535);
    // Each block is a bare 4-byte header, 80 bytes in all, and a record needs 45: five flag bytes
    // and five numbers of 8. The eighth record starts at byte 32 and has 48 left, which is enough;
    // the ninth starts at 36 and has 44, so it breaks off and is the last of the 9 delivered.
    for (int i = 0; i < 20; ++i) overlapping.AddRawBlock(0x00, 0x00, {});
    // The message depends on which record breaks off: record 3 of 3 gives "inside the last
    // record", but record 9 of 65535 gives "before the 65535 records".
    return {
        {"complete", built.bytes, 3, SDB_STATUS_COMPLETE, ""},
        {"no records", DatabaseBuilder().AddField("A", 1, 3).Build(), 0, SDB_STATUS_COMPLETE, ""},
        {"no data for the records announced", sdb::writer::Cut(built.bytes, at[0] - 4), 0, SDB_STATUS_TRUNCATED,
         "the data ends before the 3 records the header announces; 0 records read"},
        {"one record where three are announced", one.Build(), 1, SDB_STATUS_TRUNCATED,
         "the data ends before the 3 records the header announces; 1 record read"},
        {"cut before the third block", sdb::writer::Cut(built.bytes, at[2] - 4), 2, SDB_STATUS_TRUNCATED,
         "the data ends before the 3 records the header announces; 2 records read"},
        {"cut inside the last record", sdb::writer::Cut(built.bytes, at[2] + 2), 3, SDB_STATUS_TRUNCATED,
         "the data ends inside the last record (record 3)"},
        {"cut after what the last record reads", sdb::writer::Cut(unreadBytes, unreadBytes.size() - 4), 3,
         SDB_STATUS_COMPLETE, ""},
        {"records that read past the end of the data", overlapping.Build(), 9, SDB_STATUS_TRUNCATED,
         "the data ends before the 65535 records the header announces; 9 records read"},
    };
}

TEST(SessionReading, ABatchOfNoRecordsComesOnlyAtTheEnd) {
    const sdb::testing::ScratchFolder scratch("session_reading_test");
    for (const ReadingCase& c : Cases()) {
        const std::string path = (scratch / "read.sdb").string();
        sdb::tools::publish::WriteFileAtomically(path, c.bytes);
        // Against three records these sizes give single records, a last batch that is not full, an
        // exact fit, and a request larger than the whole file.
        for (const uint32_t batch : {1u, 2u, 3u, 256u}) {
            const std::string label = c.name + ", batches of " + std::to_string(batch);
            SdbSession* session = nullptr;
            char error[256] = {};
            ASSERT_EQ(SdbSessionOpen(path.c_str(), nullptr, &session, error, sizeof error), SDB_OK) << error;
            uint32_t total = 0;
            uint32_t n = 0;
            int calls = 0;
            while ((n = SdbSessionReadBatch(session, batch)) > 0) {
                total += n;
                ++calls;
                EXPECT_LE(n, batch) << label;
                // Before the end a message is empty.
                char message[8] = "x";
                // Only a batch that leaves the status at STOPPED is held to an empty message; the
                // final message is compared after the loop.
                if (SdbSessionStatus(session) == SDB_STATUS_STOPPED) {
                    EXPECT_EQ(SdbSessionStatusMessage(session, message, sizeof message), 0u) << label;
                }
                // The longest case needs 9 calls, in batches of 1, so the bound turns a read that
                // never gives 0 into a failure instead of an endless loop.
                ASSERT_LT(calls, 100) << label;
            }
            EXPECT_EQ(total, c.records) << label;
            EXPECT_EQ(SdbSessionRecordsRead(session), c.records) << label;
            EXPECT_EQ(SdbSessionStatus(session), c.status) << label;
            std::string message(256, '\0');
            // The call returns the message's full length, which trims the zero-filled buffer to
            // the text. The expected messages all fit in 256 bytes.
            message.resize(SdbSessionStatusMessage(session, message.data(), message.size()));
            EXPECT_EQ(message, c.message) << label;
            // Once ended, it stays ended.
            EXPECT_EQ(SdbSessionReadBatch(session, batch), 0u) << label;
            EXPECT_EQ(SdbSessionStatus(session), c.status) << label;
            SdbSessionClose(session);
        }
    }
}

TEST(SessionReading, AMessageCutToTheBufferAsSnprintfCutsIt) {
    const sdb::testing::ScratchFolder scratch("session_reading_test");
    const std::string path = (scratch / "cut.sdb").string();
    // This file delivers no record, so the first read already gives 0 and sets the message.
    sdb::tools::publish::WriteFileAtomically(path, Cases()[2].bytes);
    SdbSession* session = nullptr;
    ASSERT_EQ(SdbSessionOpen(path.c_str(), nullptr, &session, nullptr, 0), SDB_OK);
    EXPECT_EQ(SdbSessionReadBatch(session, 10), 0u);
    const std::string whole = Cases()[2].message;
    // Room for 8 characters and the terminating zero: the buffer must end up as "the data", while
    // the returned length is still that of the whole message.
    char small[9] = "xxxxxxxx";
    EXPECT_EQ(SdbSessionStatusMessage(session, small, sizeof small), whole.size());
    EXPECT_EQ(std::string(small), whole.substr(0, 8));
    SdbSessionClose(session);
}

}  // namespace
