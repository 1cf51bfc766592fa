// The host library's one rule for NULL arguments (session.h): every function
// of the C API is called with NULL wherever it takes a pointer.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "sdb/host/session.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

// A NULL session stands for an empty one that has read nothing.
TEST(SessionNullArguments, ANullSessionIsAnEmptyOne) {
    SdbSession* none = nullptr;
    SdbSessionClose(none);
    EXPECT_EQ(SdbSessionFieldCount(none), 0u);
    EXPECT_EQ(SdbSessionField(none, 0), nullptr);
    EXPECT_EQ(SdbSessionColumnName(none, 0), nullptr);
    EXPECT_EQ(SdbSessionValueFieldCount(none), 0u);
    EXPECT_EQ(SdbSessionAnnouncedRecords(none), 0u);
    EXPECT_EQ(SdbSessionFixedLayout(none), 0);
    EXPECT_EQ(SdbSessionFileSize(none), 0);
    EXPECT_EQ(SdbSessionDateBase(none), 0);
    EXPECT_EQ(SdbSessionEncoding(none), SDB_ENCODING_CP437);
    EXPECT_EQ(SdbSessionReadBatch(none, 10), 0u);
    EXPECT_EQ(SdbSessionBatchRecord(none, 0), nullptr);
    EXPECT_EQ(SdbSessionStatus(none), SDB_STATUS_READY);
    EXPECT_EQ(SdbSessionRecordsRead(none), 0u);
    EXPECT_EQ(SdbSessionReadAt(none, 2104), nullptr);
    // Starting both at 7 shows that the call writes them: the checks for UINT32_MAX below fail if
    // the outputs are left alone, although the call itself returns 0.
    uint32_t before = 7;
    uint32_t after = 7;
    EXPECT_EQ(SdbSessionFindRecord(none, 2104, &before, &after), 0);
    SdbRecordStart start{2108, 2120, 0, 2104};
    EXPECT_EQ(SdbSessionReadingAt(none, &start), 0);
    EXPECT_EQ(SdbSessionWalkRecords(none, &start, 1, &start, 1), 0u);
    // Moving a session or joining two is reported as an argument error, where the calls that only
    // ask or read answer zero.
    EXPECT_EQ(SdbSessionSeekRecord(none, &start), SDB_ERROR_ARGUMENT);
    EXPECT_EQ(SdbSessionJoinRange(none, none), SDB_ERROR_ARGUMENT);
    EXPECT_EQ(before, UINT32_MAX);
    EXPECT_EQ(after, UINT32_MAX);

    // The buffer is refilled before each call that takes it, so an empty string afterwards proves
    // that this call ended the text itself and did not inherit the previous result.
    char text[16] = "untouched";
    EXPECT_EQ(SdbSessionStatusMessage(none, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    std::strcpy(text, "untouched");
    const uint8_t bytes[] = {'a', 'b'};
    EXPECT_EQ(SdbSessionDecodeText(none, bytes, 2, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    std::strcpy(text, "untouched");
    SdbField field{};
    field.type = 1;
    const SdbValue value{bytes, 2};
    // Formatting answers -1, not 0, because 0 would be the length of a value that formats as empty
    // text. The buffer is emptied all the same.
    EXPECT_EQ(SdbSessionFormatValue(none, &field, &value, 0, text, sizeof text), -1);
    EXPECT_STREQ(text, "");
    std::strcpy(text, "untouched");
    EXPECT_EQ(SdbSessionSalvage(none, text, sizeof text), SDB_OK);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(SdbSessionSalvagedRecords(none), 0u);
    EXPECT_EQ(SdbSessionSalvageNoteCount(none), 0u);
    EXPECT_EQ(SdbSessionSalvageNoteAt(none, 0), nullptr);

    // These arrays work the other way round from the text buffer: zero elements are delivered, so
    // the 7 in each must still stand at the end.
    uint32_t u32[1] = {7};
    double f64[1] = {7};
    int32_t i32[1] = {7};
    EXPECT_EQ(SdbSessionBatchSize(none), 0u);
    EXPECT_EQ(SdbSessionBatchPositions(none, u32, 1), 0u);
    EXPECT_EQ(SdbSessionBatchMissing(none, 0, u32, 1), 0u);
    EXPECT_EQ(SdbSessionBatchTexts(none, 0, text, sizeof text), 0u);
    EXPECT_EQ(SdbSessionBatchDoubles(none, 0, f64, 1), 0u);
    EXPECT_EQ(SdbSessionBatchCalendar(none, 0, i32, 1), 0u);
    // The target has a valid place for its values, so the missing session alone accounts for
    // nothing being read. The count goes from 7 to 0 while the result stays SDB_OK.
    SdbColumnTarget target{};
    target.values = f64;
    uint32_t read = 7;
    EXPECT_EQ(SdbSessionReadColumns(none, 1, &target, 1, &read), SDB_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(u32[0], 7u);
    EXPECT_EQ(f64[0], 7);
    EXPECT_EQ(i32[0], 7);
}

// The same rule with a live session on a file of one record, so each call has one NULL at fault or
// a NULL it accepts. The order matters: the batch calls look at the record that
// SdbSessionReadBatch fetched, and the column reads come after it has been used up.
TEST(SessionNullArguments, OtherPointers) {
    const sdb::testing::ScratchFolder scratch("session_null_test");
    sdb::writer::DatabaseBuilder b;
    b.AddField("A", sdb::writer::kTextType, 4).AddRecord({sdb::writer::Cell::Text("xy")});
    const sdb::writer::BuiltFile built = b.Assemble();
    const std::string path = (scratch / "one.sdb").string();
    sdb::tools::publish::WriteFileAtomically(path, built.bytes);

    // The open: a place for the session and a path are needed; the options
    // and the message are not.
    char error[64] = "untouched";
    EXPECT_EQ(SdbSessionOpen(path.c_str(), nullptr, nullptr, error, sizeof error), SDB_ERROR_ARGUMENT);
    EXPECT_STRNE(error, "untouched");
    // The address 1 is never followed. It only makes the pointer non-null beforehand, so that the
    // check shows a failed open resets it.
    SdbSession* session = reinterpret_cast<SdbSession*>(1);
    EXPECT_EQ(SdbSessionOpen(nullptr, nullptr, &session, nullptr, 0), SDB_ERROR_ARGUMENT);
    EXPECT_EQ(session, nullptr);
    SdbSessionOptionsInit(nullptr);
    ASSERT_EQ(SdbSessionOpen(path.c_str(), nullptr, &session, nullptr, 0), SDB_OK);

    // NULL buffers have no room: the sizes needed still come back.
    ASSERT_EQ(SdbSessionReadBatch(session, 10), 1u);
    EXPECT_EQ(SdbSessionBatchPositions(session, nullptr, 0), 1u);
    EXPECT_EQ(SdbSessionBatchMissing(session, 0, nullptr, 0), 0u);
    // The text "xy" has two bytes and the size asked for is 3, one byte more, while
    // SdbSessionDecodeText below counts the two alone.
    EXPECT_EQ(SdbSessionBatchTexts(session, 0, nullptr, 0), 3u);
    const uint8_t bytes[] = {'x', 'y'};
    EXPECT_EQ(SdbSessionDecodeText(session, bytes, 2, nullptr, 0), 2u);
    EXPECT_EQ(SdbSessionDecodeText(session, nullptr, 0, nullptr, 0), 0u);
    char text[16] = "untouched";
    // A length of 5 with no bytes behind it counts as empty text: nothing is read through the
    // NULL, and the buffer is still ended.
    EXPECT_EQ(SdbSessionDecodeText(session, nullptr, 5, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(SdbSessionStatusMessage(session, nullptr, 0), 0u);
    const SdbField* field = SdbSessionField(session, 0);
    const SdbValue value{bytes, 2};
    EXPECT_EQ(SdbSessionFormatValue(session, field, &value, 0, nullptr, 0), 2);
    EXPECT_EQ(SdbSessionFormatValue(session, nullptr, &value, 0, text, sizeof text), -1);
    EXPECT_EQ(SdbSessionFormatValue(session, field, nullptr, 0, text, sizeof text), -1);
    // The position comes from the builder, so the record is found and the answer is 1. Either
    // neighbour may be left out.
    EXPECT_EQ(SdbSessionFindRecord(session, built.recordPositions[0], nullptr, nullptr), 1);
    SdbRecordStart start{};
    EXPECT_EQ(SdbSessionReadingAt(session, nullptr), 0);
    EXPECT_EQ(SdbSessionWalkRecords(session, nullptr, 1, &start, 1), 0u);
    EXPECT_EQ(SdbSessionWalkRecords(session, &start, 1, nullptr, 1), 0u);
    EXPECT_EQ(SdbSessionSeekRecord(session, nullptr), SDB_ERROR_ARGUMENT);
    EXPECT_EQ(SdbSessionJoinRange(session, nullptr), SDB_ERROR_ARGUMENT);
    // A read into columns needs a place for its count and, for a count of
    // targets, the targets.
    EXPECT_EQ(SdbSessionReadColumns(session, 1, nullptr, 0, nullptr), SDB_OK);
    uint32_t read = 7;
    EXPECT_EQ(SdbSessionReadColumns(session, 1, nullptr, 1, &read), SDB_OK);
    EXPECT_EQ(read, 0u);
    // The one record was read above, and the column reads with NULL arguments leave no error
    // behind in the status.
    EXPECT_EQ(SdbSessionStatus(session), SDB_STATUS_COMPLETE);
    SdbSessionClose(session);

    // The value helpers write nothing through NULL.
    EXPECT_EQ(SdbValueDouble(nullptr), 0.0);
    SdbFormatNumber(1.5, nullptr);
    EXPECT_EQ(SdbFormatDate(0, 2415020, nullptr), 0);
    EXPECT_EQ(SdbFormatTime(0.5, nullptr), 0);
    SdbFormatHex(bytes, nullptr);
    // With no input, the output is still made an empty string, so a caller can print it without a
    // check.
    char hex[17] = "untouched";
    SdbFormatHex(nullptr, hex);
    EXPECT_STREQ(hex, "");
    // RAW is set beforehand and checked after both lookups: a name that is not found leaves the
    // caller's encoding as it was.
    SdbEncoding encoding = SDB_ENCODING_RAW;
    EXPECT_EQ(SdbEncodingFromName(nullptr, &encoding), 0);
    EXPECT_EQ(SdbEncodingFromName("cp850", nullptr), 0);
    EXPECT_EQ(encoding, SDB_ENCODING_RAW);
}

}  // namespace
