/*
 * These tests publish files through PublishedFile and WriteFileAtomically into a scratch directory
 * that the fixture makes and removes around each test. Most then read the target back and list the
 * directory, so a temporary file left behind fails a test just as wrong bytes do. Refusals arrive
 * as PublishError; RefusalOf turns one into its reason, and the tests go on to check that what
 * stood at the target is unchanged. The tests that need FIFOs, sockets, mode bits or owners are
 * compiled only where _WIN32 is not defined.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

#include "byte_helpers.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer/database_builder.h"

namespace sdb::testing {
namespace {

using namespace sdb::tools::publish;

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class PublishedFileTest : public ::testing::Test {
  protected:
    // create_directories accepts a directory that already exists, so keeping test processes that
    // run side by side apart rests on the two random numbers in the name alone.
    void SetUp() override {
        std::random_device device;
        dir_ = fs::temp_directory_path() / ("sdbpublish-test-" + std::to_string(device()) + std::to_string(device()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The overload with an error code does not throw for a failed removal, so a directory that
        // cannot be deleted does not fail the test.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // A file that cannot be opened reads as no bytes, the same as an empty file. Comparing with
    // expected bytes that are not empty therefore also proves that the file exists.
    static Bytes ReadAll(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Lists names only and does not descend into subdirectories. Names that begin with a dot are
    // included, which is what makes a leftover temporary file visible. The iterator's order is
    // unspecified, hence the sort before lists are compared.
    std::vector<fs::path> Entries() const {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(dir_)) entries.push_back(entry.path().filename());
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    fs::path dir_;
};

PublishOptions With(Replace replace) {
    PublishOptions options;
    options.replace = replace;
    return options;
}

// The cast gives both platforms one type, so the number converts to text the same way in the
// expected temporary name.
unsigned long ProcessId() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

TEST_F(PublishedFileTest, WritesAllBytesAndLeavesNoTemporaryFile) {
    writer::DatabaseBuilder builder;
    builder.AddField("T", writer::kTextType, 3).AddRecord({writer::Cell::Text("ABC")});
    const fs::path path = dir_ / "one.sdb";
    WriteFileAtomically(path, builder.Build());
    // Build is called a second time here, so the check also relies on the builder giving the same
    // bytes each time.
    EXPECT_EQ(ReadAll(path), builder.Build());
    EXPECT_EQ(Entries(), std::vector<fs::path>{"one.sdb"});
}

TEST_F(PublishedFileTest, ReplacesAnExistingFileWhole) {
    const fs::path path = dir_ / "db.sdb";
    // The first content is much longer than the second: writing 3 bytes over 5000 without cutting
    // the file would leave 4997 old ones behind.
    WriteFileAtomically(path, Bytes(5000, 0xAA));
    WriteFileAtomically(path, B({1, 2, 3}));
    EXPECT_EQ(ReadAll(path), B({1, 2, 3}));
    WriteFileAtomically(path, {});
    // The size is asked for instead of the bytes because ReadAll cannot tell an empty file from a
    // missing one, while file_size throws for a missing one.
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(Entries(), std::vector<fs::path>{"db.sdb"});
}

// A part written before is written over in place, and what comes after it
// still goes at the end: a header whose counts are known only at the end.
TEST_F(PublishedFileTest, APartWrittenBeforeIsWrittenOverInPlace) {
    const fs::path path = dir_ / "counted.sdb";
    PublishedFile file(path);
    file.Write(B({1, 2, 3, 4, 5, 6}));
    const Bytes header = B({9, 8});
    // Bytes 1 and 2 become 9 and 8, giving 1 9 8 4 5 6. The 7 must then land at offset 6, not
    // after the patched bytes, and the last call puts 9 at offset 0, giving 9 9 8 4 5 6 7.
    file.WriteAt(1, header.data(), header.size());
    file.Write(B({7}));
    file.WriteAt(0, header.data(), 1);
    file.Publish();
    EXPECT_EQ(ReadAll(path), B({9, 9, 8, 4, 5, 6, 7}));
    EXPECT_EQ(Entries(), std::vector<fs::path>{"counted.sdb"});
}

// The reason a publication is refused for, or nothing when it goes through.
template <typename Step>
std::optional<PublishError::Reason> RefusalOf(Step step) {
    // Only PublishError is turned into a result; any other exception leaves the function and fails
    // the test. When the step succeeds the empty optional equals no reason, so a comparison with
    // an expected reason fails too.
    try {
        step();
    } catch (const PublishError& e) {
        return e.reason();
    }
    return std::nullopt;
}

TEST_F(PublishedFileTest, AFolderIsRefusedAndLeftAsItIs) {
    const fs::path target = dir_ / "taken";
    fs::create_directories(target / "inside");
    EXPECT_EQ(RefusalOf([&] { WriteFileAtomically(target, B({1, 2, 3})); }), PublishError::Reason::kNotAFile);
    fs::create_directories(dir_ / "empty");  // an empty one too, which a rename could replace
    EXPECT_EQ(RefusalOf([&] { WriteFileAtomically(dir_ / "empty", B({1})); }), PublishError::Reason::kNotAFile);
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_TRUE(fs::is_directory(dir_ / "empty"));
    // The two folders are the only entries, so neither refusal left a temporary file beside them.
    EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(PublishedFileTest, MissingDirectoryIsAnErrorAndCreatesNothing) {
    // Caught by hand instead of through RefusalOf, because the system error number and the message
    // are checked as well as the reason.
    try {
        WriteFileAtomically(dir_ / "absent" / "db.sdb", B({1}));
        ADD_FAILURE() << "wrote into a folder that is not there";
    } catch (const PublishError& e) {
        EXPECT_EQ(e.reason(), PublishError::Reason::kSystem);
        EXPECT_EQ(e.error(), ENOENT);
        EXPECT_NE(std::string(e.what()).find("cannot make a file in"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(Entries().empty());
}

TEST_F(PublishedFileTest, NothingIsInPlaceBeforePublishAndNothingIsLeftWithoutIt) {
    const fs::path target = dir_ / "out.sdb";
    {
        PublishOptions options;
        options.maker = "maker";
        PublishedFile file(target, options);
        const fs::path temp = file.temporary();
        EXPECT_EQ(temp.parent_path(), dir_);
        // Hidden, beside the target, and saying what and whose it is.
        const std::string name = temp.filename().string();
        const std::string begin = ".out.sdb.maker-tmp-" + std::to_string(ProcessId()) + "-";
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The size check after it leaves exactly six characters for the part that varies.
        EXPECT_EQ(name.rfind(begin, 0), 0u) << name;
        EXPECT_EQ(name.size(), begin.size() + 6) << name;
        file.Write(B({1, 2, 3}));
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(Entries(), std::vector<fs::path>{temp.filename()});
    }
    // The inner scope has ended without Publish, so the destructor alone must have removed the
    // temporary file.
    EXPECT_TRUE(Entries().empty());

    // Abandoned on purpose: gone at once, and no further write.
    PublishedFile file(target);
    file.Abandon();
    EXPECT_TRUE(Entries().empty());
    EXPECT_TRUE(file.temporary().empty());
    EXPECT_THROW(file.Write(B({1})), PublishError);
    EXPECT_THROW(file.Publish(), PublishError);
}

TEST_F(PublishedFileTest, AWriterThatOpensTheTemporaryFileItself) {
    const fs::path target = dir_ / "made.db";
    PublishedFile file(target, With(Replace::kNo));
    {
        // Append mode keeps the existing file instead of truncating it. The stream must go out of
        // scope before Publish, since its buffered text reaches the file only when it is flushed
        // or closed.
        std::ofstream out(file.temporary(), std::ios::binary | std::ios::app);
        out << "written by another";
    }
    file.Publish();
    EXPECT_EQ(ReadAll(target),
              Bytes({'w', 'r', 'i', 't', 't', 'e', 'n', ' ', 'b', 'y', ' ', 'a', 'n', 'o', 't', 'h', 'e', 'r'}));
    EXPECT_EQ(Entries(), std::vector<fs::path>{"made.db"});
}

TEST_F(PublishedFileTest, WithoutReplaceATargetThatIsThereStaysAsItIs) {
    const fs::path target = dir_ / "kept.sdb";
    WriteFileAtomically(target, B({9, 9}));
    EXPECT_EQ(RefusalOf([&] { PublishedFile file(target, With(Replace::kNo)); }), PublishError::Reason::kExists);
    EXPECT_EQ(RefusalOf([&] { CheckTarget(target, With(Replace::kNo)); }), PublishError::Reason::kExists);
    EXPECT_EQ(ReadAll(target), B({9, 9}));
    EXPECT_EQ(Entries(), std::vector<fs::path>{"kept.sdb"});
    // Made meanwhile, after the temporary file: kept too.
    const fs::path late = dir_ / "late.sdb";
    // The constructor passes because late.sdb does not exist yet. The file appears before Publish,
    // so the check made at construction is not enough and the refusal has to come from Publish
    // itself.
    PublishedFile again(late, With(Replace::kNo));
    again.Write(B({1, 2, 3}));
    WriteFileAtomically(late, B({7}));
    EXPECT_EQ(RefusalOf([&] { again.Publish(); }), PublishError::Reason::kExists);
    EXPECT_EQ(ReadAll(late), B({7}));
    // The object is still alive here, so the refused Publish must have removed the temporary file
    // without waiting for the destructor.
    EXPECT_EQ(Entries(), (std::vector<fs::path>{"kept.sdb", "late.sdb"}));
}

TEST_F(PublishedFileTest, AnInputIsNeverWrittenOverByAnyName) {
    const fs::path input = dir_ / "input.csv";
    WriteFileAtomically(input, B({1, 2}));
    // The identity is taken after the file is written, because a path with no file gives none, as
    // the check on "absent" shows.
    const std::optional<FileIdentity> identity = IdentityOf(input);
    ASSERT_TRUE(identity);
    EXPECT_EQ(IdentityOf(dir_ / "." / "input.csv"), identity);
    EXPECT_FALSE(IdentityOf(dir_ / "absent"));
    PublishOptions options;
    options.inputs.push_back({*identity, "input.csv"});
    std::vector<fs::path> names = {input, dir_ / "." / "input.csv"};
    // Links are made with an error code so that a file system without them only shortens the list
    // of names; the two plain spellings are tested regardless.
    std::error_code ec;
    fs::create_hard_link(input, dir_ / "hard.csv", ec);
    if (!ec) names.push_back(dir_ / "hard.csv");
    fs::create_symlink("input.csv", dir_ / "soft.csv", ec);
    if (!ec) names.push_back(dir_ / "soft.csv");
    for (const fs::path& name : names) {
        try {
            PublishedFile file(name, options);
            ADD_FAILURE() << "would write over its input as " << name;
        } catch (const PublishError& e) {
            EXPECT_EQ(e.reason(), PublishError::Reason::kIsAnInput) << name;
            // The message must give the name stored with the input, whichever alias was used as
            // the target.
            EXPECT_NE(std::string(e.what()).find("is the input input.csv"), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadAll(input), B({1, 2})) << name;
    }
    // A file that merely has the same content is another file.
    const fs::path copy = dir_ / "copy.csv";
    WriteFileAtomically(copy, B({1, 2}));
    PublishedFile file(copy, options);
    file.Write(B({3}));
    file.Publish();
    EXPECT_EQ(ReadAll(copy), B({3}));
    EXPECT_EQ(ReadAll(input), B({1, 2}));
}

TEST_F(PublishedFileTest, ThroughASymbolicLinkTheFileItLeadsToIsReplaced) {
    fs::create_directories(dir_ / "real");
    const fs::path real = dir_ / "real" / "data.sdb";
    WriteFileAtomically(real, B({1}));
    const fs::path link = dir_ / "link.sdb";
    std::error_code ec;
    // The link's text is relative and resolves against the directory that holds the link, not the
    // current directory of the process.
    fs::create_symlink(fs::path("real") / "data.sdb", link, ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    {
        PublishedFile file(link);
        // Both sides are compared in canonical form because the system's temporary directory may
        // itself be reached through a link.
        EXPECT_EQ(file.destination(), fs::canonical(real));
        EXPECT_EQ(file.temporary().parent_path(), fs::canonical(dir_ / "real"));  // beside the file it replaces
        file.Write(B({2, 3}));
        file.Publish();
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("real") / "data.sdb");
    EXPECT_EQ(ReadAll(real), B({2, 3}));
    EXPECT_EQ(Entries(), (std::vector<fs::path>{"link.sdb", "real"}));

    // A link to nothing: nothing is written through it, and it stays.
    const fs::path dangling = dir_ / "dangling.sdb";
    fs::create_symlink("nowhere.sdb", dangling);
    EXPECT_EQ(RefusalOf([&] { WriteFileAtomically(dangling, B({1})); }), PublishError::Reason::kDanglingLink);
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_FALSE(fs::exists(dir_ / "nowhere.sdb"));

    // A link to a folder is refused like the folder.
    fs::create_directory_symlink("real", dir_ / "folder.sdb");
    EXPECT_EQ(RefusalOf([&] { WriteFileAtomically(dir_ / "folder.sdb", B({1})); }), PublishError::Reason::kNotAFile);

    // Where the link leads changes while the file is made: nothing is written.
    const fs::path other = dir_ / "other.sdb";
    WriteFileAtomically(other, B({9}));
    // The destination is settled while the link still leads to real/data.sdb. Publish must notice
    // that it now leads to other.sdb and leave both files as they were.
    PublishedFile file(link);
    file.Write(B({4}));
    fs::remove(link);
    fs::create_symlink("other.sdb", link);
    EXPECT_EQ(RefusalOf([&] { file.Publish(); }), PublishError::Reason::kChanged);
    EXPECT_EQ(ReadAll(real), B({2, 3}));
    EXPECT_EQ(ReadAll(other), B({9}));
    EXPECT_EQ(Entries(), (std::vector<fs::path>{"dangling.sdb", "folder.sdb", "link.sdb", "other.sdb", "real"}));
}

#ifndef _WIN32

// Returns the type bits along with the permissions, so callers mask the result or use the S_IS
// macros. stat follows links. EXPECT is used because ASSERT cannot be used in a function that
// returns a value.
mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

TEST_F(PublishedFileTest, SpecialFilesAreRefusedAndLeftAsTheyAre) {
    const fs::path fifo = dir_ / "fifo.sdb";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const fs::path socketPath = dir_ / "socket.sdb";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path has to be strictly shorter than the array so that strcpy has room for the
    // terminating zero.
    ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink("fifo.sdb", dir_ / "to-fifo.sdb");
    for (const fs::path& target : {fifo, socketPath, dir_ / "to-fifo.sdb"}) {
        // Both settings must give kNotAFile: even with kNo, where the name is already taken, the
        // kind of file decides the reason.
        for (const Replace replace : {Replace::kYes, Replace::kNo}) {
            EXPECT_EQ(RefusalOf([&] { PublishedFile file(target, With(replace)); }), PublishError::Reason::kNotAFile)
                << target;
        }
    }
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
    EXPECT_TRUE(S_ISSOCK(ModeOf(socketPath)));
    EXPECT_TRUE(fs::is_symlink(dir_ / "to-fifo.sdb"));
    close(listener);
    // Closing a socket does not remove its name, so the FIFO, the socket and the link are all
    // still there, and six refusals have added nothing.
    EXPECT_EQ(Entries().size(), 3u);
}

TEST_F(PublishedFileTest, AReplacedFileKeepsItsPermissionBitsAndOwner) {
    const fs::path target = dir_ / "private.sdb";
    WriteFileAtomically(target, B({1}));
    // 0666 has write bits that a common umask would strip, so it survives only if the mode is set
    // explicitly. 0200 is a file its owner may write but not read.
    for (const mode_t mode : {0600, 0640, 0604, 0666, 0755, 0200}) {
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        PublishedFile file(target);
        EXPECT_EQ(ModeOf(file.temporary()) & 0777, 0600u);  // only for its owner while it is written
        file.Write(B({2}));
        file.Publish();
        EXPECT_EQ(ModeOf(target) & 07777, mode) << std::oct << mode;
    }
    // A new file has the usual bits: those of a file the process makes.
    const fs::path plain = dir_ / "plain";
    { std::ofstream(plain) << "x"; }
    const fs::path made = dir_ / "new.sdb";
    WriteFileAtomically(made, B({1}));
    // The expected bits depend on the umask of the process, so they are taken from an ordinary
    // file made beside it instead of being written as a constant.
    EXPECT_EQ(ModeOf(made) & 07777, ModeOf(plain) & 07777);

    // The owner and group of the file replaced, where the user may set them:
    // root may, and is the only one a test can see it for.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(target.c_str(), 4321, 8765), 0);
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        WriteFileAtomically(target, B({5}));
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 8765u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(ReadAll(target), B({5}));
    }
}

TEST_F(PublishedFileTest, AFileThatMayNotBeWrittenIsNotReplaced) {
    // No write bit for anyone: refused for every user, root too (which may
    // write every file, and follows the bits here).
    const fs::path target = dir_ / "read-only.sdb";
    WriteFileAtomically(target, B({1}));
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    // With kNo the target also exists, yet the expected reason is kNotWritable, so the missing
    // write bits take precedence over kExists.
    for (const Replace replace : {Replace::kYes, Replace::kNo}) {
        EXPECT_EQ(RefusalOf([&] { PublishedFile file(target, With(replace)); }), PublishError::Reason::kNotWritable);
    }
    EXPECT_EQ(ReadAll(target), B({1}));
    EXPECT_EQ(ModeOf(target) & 07777, 0444u);
    EXPECT_EQ(Entries(), std::vector<fs::path>{"read-only.sdb"});
}

#endif

}  // namespace
}  // namespace sdb::testing
