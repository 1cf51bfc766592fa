// The 64-bit seek and tell that the session's file and sdbdump's check read
// by: a position past 4 GiB is kept whole, not cut to 32 bits.  A file open
// for reading may be placed past its end, so a small file shows it; under
// wine this is the Windows build's test of it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "sdb/host/files.h"
#include "support/tool_process.h"

namespace {

using sdb::host::OpenFile;
using sdb::host::SeekFile;
using sdb::host::TellFile;
using sdb::host::Utf8FromPath;

TEST(FilePositions, SeekAndTellKeepPositionsPastFourGiB) {
    sdb::testing::ScratchFolder scratch("tool_file_positions");
    sdb::testing::WriteFile(scratch / "ten", "0123456789");
    std::FILE* file = OpenFile(Utf8FromPath(scratch / "ten"), "rb");
    ASSERT_NE(file, nullptr);

    constexpr std::int64_t kFar = (std::int64_t{5} << 30) + 3;  // 5 GiB and 3 bytes: above 32 bits
    struct Move {
        std::int64_t offset;
        int origin;
        std::int64_t at;  // where the file stands after it
    };
    const Move moves[] = {
        {0, SEEK_END, 10},  // the size, as the session's file finds it
        {kFar, SEEK_SET, kFar},
        {-(std::int64_t{5} << 30), SEEK_CUR, 3},  // back from far away to a byte of the file
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(std::to_string(move.offset) + " from " + std::to_string(move.origin));
        EXPECT_EQ(SeekFile(file, move.offset, move.origin), 0);
        EXPECT_EQ(TellFile(file), move.at);
    }
    EXPECT_EQ(std::fgetc(file), '3');  // the byte the last move reached
    EXPECT_EQ(SeekFile(file, kFar, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(file), EOF);  // past the end nothing is read
    std::fclose(file);
}

}  // namespace
