// A session reads the one file it opened, from the open to the close: its
// sequential reading, its direct reads, the positions it learns and every
// session opened from it (SdbSessionOpenSibling), whatever becomes of the name
// meanwhile.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "sdb/host/session.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;

// A record as the test compares it: its text and its number, as text.
std::string RecordText(const SdbRecord& r) {
    if (r.valueCount < 2 || r.values[0].bytes == nullptr || r.values[1].bytes == nullptr) return "(no values)";
    const std::string text(reinterpret_cast<const char*>(r.values[0].bytes), r.values[0].length);
    return text + "=" + std::to_string(static_cast<int64_t>(SdbValueDouble(r.values[1].bytes)));
}

sdb::writer::BuiltFile File(const std::string& prefix, int records, int fields) {
    DatabaseBuilder b;
    b.AddField("A", sdb::writer::kTextType, 8).AddField("N", sdb::writer::kNumberType, 8);
    for (int f = 2; f < fields; ++f)
        b.AddField(std::string(1, static_cast<char>('A' + f)), sdb::writer::kNumberType, 8);
    for (int i = 0; i < records; ++i) {
        std::vector<Cell> cells{Cell::Text(prefix + std::to_string(i)), Cell::Number(i)};
        for (int f = 2; f < fields; ++f) cells.push_back(Cell::Number(-f));
        b.AddRecord(cells);
    }
    return b.Assemble();
}

// Every record from the session's place on, as text; its last status.
std::vector<std::string> ReadAll(SdbSession* s, SdbStatus* status) {
    std::vector<std::string> out;
    while (SdbSessionReadBatch(s, 7) > 0) {
        for (uint32_t i = 0; const SdbRecord* r = SdbSessionBatchRecord(s, i); ++i) out.push_back(RecordText(*r));
    }
    *status = SdbSessionStatus(s);
    return out;
}

std::vector<std::string> Expected(const std::string& prefix, int records) {
    std::vector<std::string> out;
    for (int i = 0; i < records; ++i) out.push_back(prefix + std::to_string(i) + "=" + std::to_string(i));
    return out;
}

SdbSession* Open(const std::string& path) {
    SdbSession* s = nullptr;
    char error[256] = {};
    EXPECT_EQ(SdbSessionOpen(path.c_str(), nullptr, &s, error, sizeof error), SDB_OK) << error;
    return s;
}

SdbSession* Sibling(SdbSession* first, const SdbSessionOptions* options = nullptr) {
    SdbSession* s = nullptr;
    char error[256] = {};
    EXPECT_EQ(SdbSessionOpenSibling(first, options, &s, error, sizeof error), SDB_OK) << error;
    return s;
}

struct NameChange {
    const char* what;
    // Changes what the name holds; false where the system keeps an open file
    // from being replaced or deleted (Windows).
    bool (*change)(const std::filesystem::path& path);
};

const NameChange kNameChanges[] = {
    {"replaced by rename",
     [](const std::filesystem::path& path) {
         try {
             sdb::tools::publish::WriteFileAtomically(path, File("new", 9, 7).bytes);
             return true;
         } catch (const std::exception&) {
             return false;
         }
     }},
    {"deleted",
     [](const std::filesystem::path& path) {
         std::error_code ec;
         return std::filesystem::remove(path, ec);
     }},
};

TEST(SessionOneFile, EveryReadGivesTheFileOpenedWhateverTheNameHoldsSince) {
    const sdb::testing::ScratchFolder scratch("session_one_file_test");
    const sdb::writer::BuiltFile opened = File("old", 5, 2);
    for (const NameChange& c : kNameChanges) {
        const std::filesystem::path path = scratch / "data.sdb";
        sdb::tools::publish::WriteFileAtomically(path, opened.bytes);
        SdbSession* first = Open(path.string());
        ASSERT_NE(first, nullptr) << c.what;
        const bool changed = c.change(path);
#ifndef _WIN32
        EXPECT_TRUE(changed) << c.what;
#endif
        // The positions learned, a direct read, sequential reading.
        const uint32_t at = opened.recordPositions[3];
        uint32_t before = 0;
        uint32_t after = 0;
        EXPECT_EQ(SdbSessionFindRecord(first, at, &before, &after), 1) << c.what << ", changed: " << changed;
        const SdbRecord* direct = SdbSessionReadAt(first, at);
        ASSERT_NE(direct, nullptr) << c.what;
        EXPECT_EQ(RecordText(*direct), "old3=3") << c.what;
        SdbStatus status = SDB_STATUS_READY;
        EXPECT_EQ(ReadAll(first, &status), Expected("old", 5)) << c.what;
        EXPECT_EQ(status, SDB_STATUS_COMPLETE) << c.what;

        // A sibling has the schema of the file opened, reads it from its
        // first record, and goes on reading once the first session is closed.
        SdbSession* sibling = Sibling(first);
        ASSERT_NE(sibling, nullptr) << c.what;
        EXPECT_EQ(SdbSessionFieldCount(sibling), 2u) << c.what;
        EXPECT_EQ(SdbSessionAnnouncedRecords(sibling), 5u) << c.what;
        EXPECT_EQ(SdbSessionFileSize(sibling), static_cast<int64_t>(opened.bytes.size())) << c.what;
        ASSERT_EQ(SdbSessionReadBatch(sibling, 2), 2u) << c.what;
        std::vector<std::string> records{RecordText(*SdbSessionBatchRecord(sibling, 0)),
                                         RecordText(*SdbSessionBatchRecord(sibling, 1))};
        SdbSessionClose(first);
        EXPECT_EQ(RecordText(*SdbSessionReadAt(sibling, at)), "old3=3") << c.what;
        for (const std::string& r : ReadAll(sibling, &status)) records.push_back(r);
        EXPECT_EQ(records, Expected("old", 5)) << c.what;
        SdbSessionClose(sibling);
    }
}

TEST(SessionOneFile, SiblingsReadTheSharedFileOnThreadsOfTheirOwn) {
    const sdb::testing::ScratchFolder scratch("session_one_file_test");
    const std::filesystem::path path = scratch / "many.sdb";
    sdb::tools::publish::WriteFileAtomically(path, File("row", 3000, 2).bytes);
    SdbSession* first = Open(path.string());
    ASSERT_NE(first, nullptr);
    // A small input buffer: the filter goes to the file again and again,
    // each session placing the one file where its own reading stands.
    SdbSessionOptions options;
    SdbSessionOptionsInit(&options);
    options.bufferKb = 1;
    std::vector<SdbSession*> sessions{first};
    for (int i = 0; i < 3; ++i) sessions.push_back(Sibling(first, &options));
    std::vector<std::vector<std::string>> read(sessions.size());
    std::vector<SdbStatus> statuses(sessions.size(), SDB_STATUS_READY);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sessions.size(); ++i) {
        threads.emplace_back([&, i] { read[i] = ReadAll(sessions[i], &statuses[i]); });
    }
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < sessions.size(); ++i) {
        EXPECT_EQ(read[i], Expected("row", 3000)) << "session " << i;
        EXPECT_EQ(statuses[i], SDB_STATUS_COMPLETE) << "session " << i;
        SdbSessionClose(sessions[i]);
    }
}

TEST(SessionOneFile, ASiblingOfNoSessionIsRefused) {
    SdbSession* sibling = reinterpret_cast<SdbSession*>(&sibling);
    char error[64] = {};
    EXPECT_EQ(SdbSessionOpenSibling(nullptr, nullptr, &sibling, error, sizeof error), SDB_ERROR_ARGUMENT);
    EXPECT_EQ(sibling, nullptr);
    EXPECT_STRNE(error, "");
}

}  // namespace
