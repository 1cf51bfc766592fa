/*
 * Checks that output files appear under their final name whole or not at all. PublishedFile
 * collects the bytes in a temporary file beside the target, and Publish moves it into place;
 * without Publish the temporary file is removed. WriteFileAtomically and the builder's WriteFile
 * are checked for the same result in one call. Most tests compare both the target's content and
 * the directory listing, so a leftover temporary file makes them fail.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "byte_helpers.h"
#include "sdb/writer/database_builder.h"
#include "sdb/writer/file_output.h"

namespace sdb::writer {
namespace {

namespace fs = std::filesystem;
using testing::B;
using testing::Bytes;

// A fresh directory per test, removed afterwards.
class FileOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // create_directories does not fail on a directory that already exists, so two random
        // numbers keep concurrent runs from sharing one.
        std::random_device device;
        dir_ = fs::temp_directory_path() / ("sdbwriter-test-" + std::to_string(device()) + std::to_string(device()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Binary mode prevents newline translation. A file that cannot be opened reads as empty.
    static Bytes ReadAll(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Directory order is unspecified, so callers compare against at most one name.
    std::vector<fs::path> Entries() const {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(dir_)) entries.push_back(entry.path().filename());
        return entries;
    }

    fs::path dir_;
};

TEST_F(FileOutputTest, WritesAllBytesAndLeavesNoTemporaryFile) {
    DatabaseBuilder builder;
    builder.AddField("T", kTextType, 3).AddRecord({Cell::Text("ABC")});
    const fs::path path = dir_ / "one.sdb";
    builder.WriteFile(path);
    EXPECT_EQ(ReadAll(path), builder.Build());
    EXPECT_EQ(Entries(), std::vector<fs::path>{"one.sdb"});
}

TEST_F(FileOutputTest, ReplacesAnExistingFileWhole) {
    const fs::path path = dir_ / "db.sdb";
    // The first content is much longer than the second, so writing over it in place without
    // truncating would leave a tail of 0xAA bytes.
    WriteFileAtomically(path, Bytes(5000, 0xAA));
    WriteFileAtomically(path, B({1, 2, 3}));
    EXPECT_EQ(ReadAll(path), B({1, 2, 3}));
    WriteFileAtomically(path, {});
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(Entries(), std::vector<fs::path>{"db.sdb"});
}

TEST_F(FileOutputTest, FailedRenameLeavesTargetAndNoTemporaryFile) {
    const fs::path target = dir_ / "taken";
    fs::create_directories(target / "inside");  // a non-empty directory cannot be replaced by a file
    EXPECT_THROW(WriteFileAtomically(target, B({1, 2, 3})), std::system_error);
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(Entries(), std::vector<fs::path>{"taken"});
}

TEST_F(FileOutputTest, MissingDirectoryIsAnErrorAndCreatesNothing) {
    // The temporary file belongs in the target's own directory, and a missing parent is not
    // created.
    EXPECT_THROW(WriteFileAtomically(dir_ / "absent" / "db.sdb", B({1})), std::system_error);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(FileOutputTest, NothingIsInPlaceBeforePublishAndNothingIsLeftWithoutIt) {
    const fs::path target = dir_ / "out.sdb";
    {
        // The inner scope ends without Publish, so the destructor has to remove the temporary
        // file.
        PublishedFile file(target);
        const fs::path temp = file.temporary();
        // Being in the same directory keeps the temporary file on the target's filesystem, which a
        // rename needs.
        EXPECT_EQ(temp.parent_path(), dir_);
        EXPECT_EQ(temp.filename().string().rfind("out.sdb.tmp-", 0), 0u) << temp;
        EXPECT_EQ(temp.filename().string().size(), std::string("out.sdb.tmp-").size() + 8) << temp;
        file.Write(B({1, 2, 3}));
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(Entries(), std::vector<fs::path>{temp.filename()});
    }
    EXPECT_TRUE(Entries().empty());

    // Abandoned on purpose: gone at once, and no further write.
    PublishedFile file(target);
    // After Abandon the object holds no file: its path is empty, and both Write and Publish throw
    // instead of creating a new one.
    file.Abandon();
    EXPECT_TRUE(Entries().empty());
    EXPECT_TRUE(file.temporary().empty());
    EXPECT_THROW(file.Write(B({1})), std::system_error);
    EXPECT_THROW(file.Publish(), std::system_error);
}

TEST_F(FileOutputTest, AWriterThatOpensTheTemporaryFileItself) {
    const fs::path target = dir_ / "made.db";
    PublishedFile file(target, PublishedFile::Replace::kNo);
    {
        // The inner scope closes the stream, and so flushes it, before Publish moves the file.
        std::ofstream out(file.temporary(), std::ios::binary | std::ios::app);
        out << "written by another";
    }
    file.Publish();
    EXPECT_EQ(ReadAll(target),
              Bytes({'w', 'r', 'i', 't', 't', 'e', 'n', ' ', 'b', 'y', ' ', 'a', 'n', 'o', 't', 'h', 'e', 'r'}));
    EXPECT_EQ(Entries(), std::vector<fs::path>{"made.db"});
}

TEST_F(FileOutputTest, WithoutReplaceATargetThatIsThereStaysAsItIs) {
    const fs::path target = dir_ / "kept.sdb";
    WriteFileAtomically(target, B({9, 9}));
    // The target already exists here, but the constructor and Write still succeed; the refusal
    // comes from Publish.
    PublishedFile file(target, PublishedFile::Replace::kNo);
    file.Write(B({1, 2, 3}));
    try {
        file.Publish();
        ADD_FAILURE() << "published over a file that was there";
    } catch (const std::system_error& e) {
        // Comparing with std::errc matches the portable condition, whatever native code the
        // platform reports.
        EXPECT_EQ(e.code(), std::errc::file_exists) << e.what();
    }
    EXPECT_EQ(ReadAll(target), B({9, 9}));
    // The object is still alive at this point, so the failed Publish itself removed the temporary
    // file.
    EXPECT_EQ(Entries(), std::vector<fs::path>{"kept.sdb"});
    // Made meanwhile, after the temporary file: kept too.
    const fs::path late = dir_ / "late.sdb";
    // No target exists yet when this object is made, so a check in the constructor alone would
    // miss the file written next.
    PublishedFile again(late, PublishedFile::Replace::kNo);
    WriteFileAtomically(late, B({7}));
    EXPECT_THROW(again.Publish(), std::system_error);
    EXPECT_EQ(ReadAll(late), B({7}));
}

TEST(Cut, KeepsTheFirstNBytes) {
    const Bytes bytes = B({1, 2, 3, 4, 5});
    // The bound is inclusive: n = 5 returns the whole buffer, and 6 is the first size refused.
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        EXPECT_EQ(Cut(bytes, n), Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    EXPECT_THROW(Cut(bytes, 6), std::out_of_range);
}

}  // namespace
}  // namespace sdb::writer
