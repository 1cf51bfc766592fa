// SdbSessionReplacementCount: the U+FFFD that the session's decoding makes of
// the field names at the open and of every text value as it is read, in a
// single-byte page with holes, a double-byte page (a lead byte without its
// trail byte, a trail 0x7E the reader turned into a space) and pages that
// define every byte.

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

// Three text fields and a number: the name of field A, and the texts of A and
// B, hold the bytes given.
std::vector<uint8_t> File(const std::string& nameOfA, const std::vector<std::vector<std::string>>& texts) {
    DatabaseBuilder b;
    b.AddField(nameOfA, sdb::writer::kTextType, 12)
        .AddField("B", sdb::writer::kTextType, 12)
        .AddField("N", sdb::writer::kNumberType, 8);
    double n = 0;
    for (const std::vector<std::string>& row : texts) {
        b.AddRecord({row[0].empty() ? Cell::Missing() : Cell::Text(row[0]), Cell::Text(row[1]), Cell::Number(++n)});
    }
    return b.Build();
}

struct ReplacementCase {
    std::string name;
    SdbEncoding encoding;
    std::vector<uint8_t> bytes;
    uint64_t names;        // after the open
    uint64_t valuesOfA;    // of column A's texts
    uint64_t valuesOfB;    // of column B's texts
    uint64_t firstRecord;  // of the first record's texts
};

std::vector<ReplacementCase> Cases() {
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D are the holes of code page 1252; code
    // page 437 and ISO 8859-1 define every byte.
    const std::vector<uint8_t> holes =
        File("A\x81", {{"a\x81\x8D", "\x90"}, {"", "ok\x9D"}, {"\x8F\x8F\x8F", "plain"}});
    // Code page 932: 0x93 0xFA and 0x96 0x7B are two characters; a lead byte
    // 0x81 before a 0x7E (which the reader gives as a space) and a lead byte
    // at the text's end make one U+FFFD each.
    const std::vector<uint8_t> pairs = File("A", {{"\x93\xFA\x96\x7B", "\x81~x\x93"}, {"\x93", "\x93\xFA"}});
    return {
        {"cp1252", SDB_ENCODING_CP1252, holes, 1, 5, 2, 3}, {"cp437", SDB_ENCODING_CP437, holes, 0, 0, 0, 0},
        {"latin1", SDB_ENCODING_LATIN1, holes, 0, 0, 0, 0}, {"raw", SDB_ENCODING_RAW, holes, 0, 0, 0, 0},
        {"cp932", SDB_ENCODING_CP932, pairs, 0, 1, 2, 2},
    };
}

SdbSession* Open(const std::string& path, SdbEncoding encoding) {
    SdbSessionOptions options;
    SdbSessionOptionsInit(&options);
    options.encoding = encoding;
    SdbSession* session = nullptr;
    char error[256] = {};
    EXPECT_EQ(SdbSessionOpen(path.c_str(), &options, &session, error, sizeof error), SDB_OK) << error;
    return session;
}

TEST(SessionReplacements, NamesAtTheOpenThenEachTextValueAsItIsRead) {
    const sdb::testing::ScratchFolder scratch("session_replacement_test");
    const std::string path = (scratch / "replaced.sdb").string();
    for (const ReplacementCase& c : Cases()) {
        sdb::tools::publish::WriteFileAtomically(path, c.bytes);
        // Batches: every text value once, in any batch size; then a direct
        // read of the first record counts its texts once more.
        for (const uint32_t batch : {1u, 256u}) {
            SdbSession* session = Open(path, c.encoding);
            ASSERT_NE(session, nullptr) << c.name;
            EXPECT_EQ(SdbSessionReplacementCount(session), c.names) << c.name;
            uint32_t first = UINT32_MAX;
            while (SdbSessionReadBatch(session, batch) > 0) {
                if (first == UINT32_MAX) first = SdbSessionBatchRecord(session, 0)->position;
            }
            const uint64_t all = c.names + c.valuesOfA + c.valuesOfB;
            EXPECT_EQ(SdbSessionReplacementCount(session), all) << c.name << ", batches of " << batch;
            // Decoding what was read counts nothing more.
            char out[64];
            const SdbRecord* record = SdbSessionReadAt(session, first);
            ASSERT_NE(record, nullptr) << c.name;
            EXPECT_EQ(SdbSessionReplacementCount(session), all + c.firstRecord) << c.name;
            SdbSessionFormatValue(session, SdbSessionField(session, 1), &record->values[1], 0, out, sizeof out);
            EXPECT_EQ(SdbSessionReplacementCount(session), all + c.firstRecord) << c.name;
            SdbSessionClose(session);
        }
        // A read into columns counts the texts of the columns it takes.
        SdbSession* session = Open(path, c.encoding);
        ASSERT_NE(session, nullptr) << c.name;
        std::vector<int32_t> codes(8);
        SdbColumnTarget target{};
        target.column = 1;  // B
        target.kind = SDB_COLUMN_TEXTS;
        target.values = codes.data();
        uint32_t read = 0;
        do {
            ASSERT_EQ(SdbSessionReadColumns(session, 8, &target, 1, &read), SDB_OK) << c.name;
        } while (read > 0);
        EXPECT_EQ(SdbSessionReplacementCount(session), c.names + c.valuesOfB) << c.name << ", column B alone";
        SdbSessionClose(session);
    }
    EXPECT_EQ(SdbSessionReplacementCount(nullptr), 0u);
}

}  // namespace
