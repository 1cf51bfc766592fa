// Putting a file on disk whole.
//
// PublishedFile is the one way the project writes a file that a user keeps:
// sdbmake's database and the SQLite export go through it (the tools through
// tools/common/output_file.h), and so do the files that the tests and the
// benchmarks make.  It is a library of its own, below the
// tools and beside the writer, which only encodes databases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sdb::tools::publish {

// Which file a name stands for, whatever path, symbolic link or hard link
// leads to it: the device and inode number (POSIX), the volume serial number
// and file index (Windows).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The file `path` names, links followed; nothing when there is none or it
// cannot be looked at.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);
// The file the standard input reads from, when it is a file.
std::optional<FileIdentity> StandardInputIdentity();

// A file the content is made from: the target may not be it.
struct PublishInput {
    FileIdentity identity;
    std::string name;  // UTF-8, for the message
};

enum class Replace {
    kYes,  // a target that is there is replaced
    kNo,   // a target that is there, even one made meanwhile, is never replaced
};

struct PublishOptions {
    Replace replace = Replace::kYes;
    std::vector<PublishInput> inputs;
    // Who makes the file (a tool's name): part of the temporary file's name.
    std::string maker = "sdbpublish";
};

// Why a file was not put in place.  what() is the whole message in UTF-8,
// beginning with the target's name.
class PublishError : public std::runtime_error {
  public:
    enum class Reason {
        kExists,        // the target is there and is not to be replaced
        kIsAnInput,     // the target is one of the inputs
        kNotAFile,      // the target is a folder, a FIFO, a device or a socket
        kNotWritable,   // the target may not be written by this user
        kDanglingLink,  // the target is a symbolic link to nothing
        kChanged,       // where the target's link leads changed while the file was made
        kSystem,        // the file could not be made, written, flushed or renamed
    };
    PublishError(Reason reason, int error, const std::string& message)
        : std::runtime_error(message), reason_(reason), error_(error) {}
    Reason reason() const { return reason_; }
    // The errno value of a kSystem failure (0 for the others).
    int error() const { return error_; }

  private:
    Reason reason_;
    int error_;
};

// Whether a file may be published at `target` as the options say, without
// making anything: throws the PublishError that PublishedFile would.  A
// target is refused when it is one of the inputs, when it is there but not a
// regular file (also through a link, and also for root), when it is a
// symbolic link to nothing, when it may not be written (the user's write
// permission; for root, which may write every file, no write bit for anyone),
// and with Replace::kNo when it is there.  Returns the file that would be
// made or replaced: the target with its symbolic links followed.
std::filesystem::path CheckTarget(const std::filesystem::path& target, const PublishOptions& options);

// A file made in full before it takes its place.  The content goes into a
// hidden temporary file beside the file to replace (the target, or the file
// a symbolic link target leads to, so that the link stays a link):
// .NAME.MAKER-tmp-PID-XXXXXX, made new, never one that is there already,
// readable only by its owner while it is written.  Publish() flushes it to
// disk, gives it the permission bits of the file it replaces and, where the
// user may set them, its owner and group, and renames it over that file, so
// that the target is either as it was or holds all of it.  A PublishedFile
// that goes without Publish() removes its temporary file.  Every failure
// throws PublishError, with the temporary file removed.
class PublishedFile {
  public:
    // Checks the target (CheckTarget) and makes the empty temporary file.
    explicit PublishedFile(std::filesystem::path target, PublishOptions options = {});
    ~PublishedFile();
    PublishedFile(const PublishedFile&) = delete;
    PublishedFile& operator=(const PublishedFile&) = delete;

    const std::filesystem::path& target() const { return target_; }
    // The file that is made or replaced: the target with its links followed.
    const std::filesystem::path& destination() const { return destination_; }
    // For a writer that opens the file itself (SQLite).  Empty once the file
    // is published or abandoned.
    const std::filesystem::path& temporary() const { return temporary_; }

    // Appends bytes to the temporary file.
    void Write(const std::uint8_t* bytes, std::size_t size);
    void Write(const std::vector<std::uint8_t>& bytes) { Write(bytes.data(), bytes.size()); }
    // Writes bytes over what the file holds at `offset` (a part written
    // before, such as a header whose counts are known only at the end); the
    // next Write() still appends.
    void WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size);

    // Flushes the temporary file to disk, checks the target again, and
    // renames the file into place.  With Replace::kNo and a target that is
    // there by now, throws kExists and leaves the target as it is.
    void Publish();

    // Removes the temporary file now.
    void Abandon();

  private:
    void CloseTemporary();

    std::filesystem::path target_;
    std::filesystem::path destination_;
    std::filesystem::path temporary_;
    PublishOptions options_;
    int fd_ = -1;
};

// The bytes as the whole content of `path`, through a PublishedFile that
// replaces what is there.
void WriteFileAtomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace sdb::tools::publish
