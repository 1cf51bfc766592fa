// The session's host IO object over a file: its operations as the filter calls
// them, answered from the position it keeps and the size the file had at the
// open, and its reads of the file itself.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "file_host_io.h"
#include "support/tool_process.h"

namespace {

using sdb::host::FileHostIo;
using sdb::testing::ScratchFolder;
using sdb::testing::TemporaryFolderSetting;

constexpr uint32_t kSize = 100;

std::string Pattern() {
    std::string bytes(kSize, '\0');
    for (uint32_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(i * 3 + 1);
    return bytes;
}

class FileHostIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sdb::testing::WriteFile(folder_ / "data", Pattern());
        std::string error;
        ASSERT_TRUE(file_.Open((folder_ / "data").string(), &error)) << error;
        io_ = file_.io();
    }
    int64_t Tell64() {
        int64_t at = -7;
        EXPECT_EQ(io_->tell64(io_, &at), 0);
        return at;
    }
    uint32_t Tell() {
        uint32_t at = 7;
        EXPECT_EQ(io_->tell(io_, &at), 0);
        return at;
    }
    // The bytes a read of `size` delivers, or "failed".
    std::string Read(uint32_t size) {
        std::string buffer(size, '\xEE');
        uint32_t count = 0xDEAD;
        if (io_->read(io_, buffer.data(), size, &count) != 0) return "failed";
        EXPECT_LE(count, size);
        buffer.resize(count);
        return buffer;
    }

    ScratchFolder folder_{"file_host_io"};
    FileHostIo file_;
    HostIo* io_ = nullptr;
};

TEST_F(FileHostIoTest, ReadsFromThePositionAndMovesItOn) {
    EXPECT_EQ(file_.size(), kSize);
    EXPECT_EQ(Tell64(), 0);
    EXPECT_EQ(Read(10), Pattern().substr(0, 10));
    EXPECT_EQ(Tell64(), 10);
    EXPECT_EQ(Tell(), 10u);
    EXPECT_EQ(Read(200), Pattern().substr(10));
    EXPECT_EQ(Tell64(), kSize);
    EXPECT_EQ(file_.emptyReads(), 0u);
    // At the end and past it: nothing, and the position stays.
    EXPECT_EQ(Read(50), "");
    EXPECT_EQ(Tell64(), kSize);
    EXPECT_EQ(Read(0), "");
    ASSERT_EQ(io_->seek(io_, 0, 5000), 0);
    EXPECT_EQ(Read(50), "");
    EXPECT_EQ(Tell64(), 5000);
    EXPECT_EQ(file_.emptyReads(), 3u);
    EXPECT_FALSE(file_.readFailed());
}

// Seeks from the start (unsigned), the position and the end (signed), with
// 32 and 64 bits; one before the start or from another origin fails and
// leaves the position.
TEST_F(FileHostIoTest, SeeksFromEachOriginAndRefusesToGoBeforeTheStart) {
    struct Case {
        const char* name;
        bool wide;
        int16_t origin;
        int64_t offset;
        int64_t from;  // the position before the seek
        int32_t result;
        int64_t position;  // the position after it
    };
    const Case cases[] = {
        {"start", false, 0, 40, 5, 0, 40},
        {"start, past the end", false, 0, 500, 5, 0, 500},
        {"start, an offset of 2^31 or more is unsigned", false, 0, 0x80000000ll, 5, 0, 0x80000000ll},
        {"current, forward", false, 1, 7, 20, 0, 27},
        {"current, backward", false, 1, static_cast<uint32_t>(-15), 20, 0, 5},
        {"current, before the start", false, 1, static_cast<uint32_t>(-21), 20, -1, 20},
        {"end, backward", false, 2, static_cast<uint32_t>(-10), 3, 0, 90},
        {"end, forward", false, 2, 4, 3, 0, 104},
        {"another origin", false, 3, 0, 3, -1, 3},
        {"64-bit start", true, 0, 77, 5, 0, 77},
        {"64-bit start, negative", true, 0, -1, 5, -1, 5},
        {"64-bit current", true, 1, -5, 20, 0, 15},
        {"64-bit end", true, 2, -100, 20, 0, 0},
        {"64-bit end, before the start", true, 2, -101, 20, -1, 20},
        {"64-bit, too far to count", true, 1, INT64_MAX, 20, -1, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(io_->seek64(io_, 0, c.from), 0);
        const int32_t result =
            c.wide ? io_->seek64(io_, c.origin, c.offset) : io_->seek(io_, c.origin, static_cast<uint32_t>(c.offset));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Tell64(), c.position);
        EXPECT_EQ(Tell(), static_cast<uint32_t>(c.position));
    }
}

TEST_F(FileHostIoTest, ReadsAfterSeeksComeFromTheNewPosition) {
    EXPECT_EQ(Read(4), Pattern().substr(0, 4));
    ASSERT_EQ(io_->seek(io_, 0, 90), 0);
    EXPECT_EQ(Read(4), Pattern().substr(90, 4));
    ASSERT_EQ(io_->seek64(io_, 1, -10), 0);
    EXPECT_EQ(Read(3), Pattern().substr(84, 3));
    ASSERT_EQ(io_->seek(io_, 0, 1000), 0);
    EXPECT_EQ(Read(3), "");
    ASSERT_EQ(io_->seek(io_, 0, 98), 0);
    EXPECT_EQ(Read(3), Pattern().substr(98, 2));
}

// The session's own reads of the file leave the object's position alone.
TEST_F(FileHostIoTest, DirectReadsLeaveThePositionAndGive0xFFPastTheEnd) {
    EXPECT_EQ(Read(6), Pattern().substr(0, 6));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(file_.ReadAt(95, 8, &bytes));
    const std::string tail = Pattern().substr(95);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{static_cast<uint8_t>(tail[0]), static_cast<uint8_t>(tail[1]),
                                           static_cast<uint8_t>(tail[2]), static_cast<uint8_t>(tail[3]),
                                           static_cast<uint8_t>(tail[4]), 0xFF, 0xFF, 0xFF}));
    ASSERT_TRUE(file_.ReadAt(500, 2, &bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(Tell64(), 6);
    EXPECT_EQ(Read(4), Pattern().substr(6, 4));
}

// The size is the one at the open: a file that grows afterwards is read as it
// was.
TEST_F(FileHostIoTest, TheSizeIsTheOneAtTheOpen) {
#ifdef _WIN32
    GTEST_SKIP() << "a file open for reading cannot be rewritten on Windows";
#endif
    sdb::testing::WriteFile(folder_ / "data", Pattern() + "more");
    ASSERT_EQ(io_->seek(io_, 0, 98), 0);
    EXPECT_EQ(Read(10), Pattern().substr(98));
    EXPECT_EQ(Read(10), "");
    EXPECT_EQ(Tell64(), kSize);
    EXPECT_FALSE(file_.readFailed());
}

// A look at bytes is answered from what the filter's last two reads
// received (across the two, in either, with the rest of the file after a
// seek between them) or from the file: the same bytes either way.
TEST_F(FileHostIoTest, PeeksGiveTheFileBytesWhereverTheReadsWere) {
    EXPECT_EQ(Read(30), Pattern().substr(0, 30));
    EXPECT_EQ(Read(30), Pattern().substr(30, 30));
    EXPECT_EQ(Read(30), Pattern().substr(60, 30));
    const auto peeksAreTheFileBytes = [&](const char* when) {
        for (const auto& [offset, count] :
             {std::pair<int64_t, size_t>{55, 10}, {30, 60}, {35, 5}, {80, 10}, {60, 0}, {25, 10}, {85, 10}, {5, 5}}) {
            std::string out(count, '\xEE');
            ASSERT_EQ(file_.PeekBytes(offset, reinterpret_cast<uint8_t*>(out.data()), count),
                      static_cast<int64_t>(count))
                << when << offset;
            EXPECT_EQ(out, Pattern().substr(static_cast<size_t>(offset), count)) << when << offset;
        }
    };
    peeksAreTheFileBytes("after reads that follow one another: ");
    // Reads that do not follow one another: each is looked at alone.
    ASSERT_EQ(io_->seek(io_, 0, 10), 0);
    EXPECT_EQ(Read(20), Pattern().substr(10, 20));
    peeksAreTheFileBytes("after a seek: ");
}

TEST_F(FileHostIoTest, GetInfoAsksForTheSixtyFourBitRealignment) {
    EXPECT_EQ(io_->getInfo(io_, SDB_HOSTIO_INFO_REALIGN, nullptr), 0);
    EXPECT_NE(io_->getInfo(io_, 25, nullptr), 0);
}

// Both direct copies: the one under the shared file's lock, and the one
// aside from the readers (SdbSessionFileBytes), which leaves a reader's next
// read where it was.
TEST_F(FileHostIoTest, DirectCopiesStopWhereTheFileEndsAndLeaveTheReaderWhereItStands) {
    struct Case {
        int64_t offset;
        size_t count;
        int64_t copied;
    };
    using Copy = int64_t (FileHostIo::*)(int64_t, uint8_t*, size_t);
    for (const Copy copy : {&FileHostIo::CopyBytes, &FileHostIo::CopyBytesAside}) {
        for (const Case& c : {Case{0, 10, 10}, Case{95, 8, 5}, Case{100, 4, 0}, Case{500, 2, 0}, Case{3, 0, 0}}) {
            ASSERT_EQ(io_->seek(io_, 0, 40), 0);
            EXPECT_EQ(Read(5), Pattern().substr(40, 5));
            std::string out(c.count, '\xEE');
            EXPECT_EQ((file_.*copy)(c.offset, reinterpret_cast<uint8_t*>(out.data()), c.count), c.copied) << c.offset;
            EXPECT_EQ(Read(5), Pattern().substr(45, 5)) << c.offset << ": the reader goes on where it stood";
            if (c.copied > 0) {
                EXPECT_EQ(out.substr(0, static_cast<size_t>(c.copied)),
                          Pattern().substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.copied)))
                    << c.offset;
            }
            EXPECT_EQ(out.substr(static_cast<size_t>(c.copied)),
                      std::string(c.count - static_cast<size_t>(c.copied), '\xEE'))
                << c.offset << ": nothing is written past what was copied";
        }
    }
    FileHostIo closed;
    uint8_t byte = 0;
    EXPECT_EQ(closed.CopyBytes(0, &byte, 1), -1);
    EXPECT_EQ(closed.CopyBytesAside(0, &byte, 1), -1);
}

#ifndef _WIN32
// A FIFO cannot seek: it is read whole into a private copy in the temporary
// folder, which has no name left behind, and read from there as a file.
TEST_F(FileHostIoTest, AFifoIsReadWholeIntoACopyThatLeavesNothingBehind) {
    const std::filesystem::path fifo = folder_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder_ / "tmp");
    TemporaryFolderSetting setting(folder_ / "tmp");
    const std::string bytes = Pattern() + Pattern();
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << bytes; });
    FileHostIo piped;
    std::string error;
    const bool opened = piped.Open(fifo.string(), &error);
    writer.join();
    ASSERT_TRUE(opened) << error;
    EXPECT_EQ(piped.size(), static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "tmp"));
    HostIo* io = piped.io();
    ASSERT_EQ(io->seek64(io, 0, 150), 0);
    std::string read(80, '\0');
    uint32_t count = 0;
    ASSERT_EQ(io->read(io, read.data(), 80, &count), 0);
    EXPECT_EQ(read.substr(0, count), bytes.substr(150));
    std::string copied(10, '\0');
    EXPECT_EQ(piped.CopyBytes(5, reinterpret_cast<uint8_t*>(copied.data()), 10), 10);
    EXPECT_EQ(copied, bytes.substr(5, 10));
    std::string aside(bytes.size(), '\0');
    EXPECT_EQ(piped.CopyBytesAside(0, reinterpret_cast<uint8_t*>(aside.data()), aside.size()),
              static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(aside, bytes) << "the copy aside reads the private copy whole";
}

TEST_F(FileHostIoTest, AnInputThatCannotBeCopiedSaysWhere) {
    const std::filesystem::path fifo = folder_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    TemporaryFolderSetting setting(folder_ / "missing");
    // The open gives up before it reads: the writer must not die of it.
    const auto oldAction = std::signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << Pattern(); });
    FileHostIo piped;
    std::string error;
    const bool opened = piped.Open(fifo.string(), &error);
    writer.join();
    std::signal(SIGPIPE, oldAction);
    EXPECT_FALSE(opened);
    EXPECT_EQ(error.rfind(fifo.string() + ": cannot ", 0), 0u) << error;
    EXPECT_NE(error.find("to keep a copy of the input in"), std::string::npos) << error;
}
#endif

}  // namespace
