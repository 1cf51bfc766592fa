// Putting a file on disk whole, and cutting one short.
//
// PublishedFile is the one way the project writes a file that a user keeps:
// the writer's own files, sdbmake's database and the SQLite export all go
// through it (the tools through tools/common/output_file.h).  It lives here,
// in the lowest library that writes files, so that the writer needs nothing
// of the tools and every tool can use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace sdb::writer {

// A file made in full before it takes its place.  The content goes into a
// temporary file beside the target (TARGET.tmp-XXXXXXXX, made new, never
// one that is there already); Publish() flushes it to disk and renames it
// over the target, so that the target is either as it was or holds all of
// it.  A PublishedFile that goes without Publish() removes its temporary
// file.  Every failure throws std::system_error, with the temporary file
// removed.
class PublishedFile {
  public:
    enum class Replace {
        kYes,  // a target that is there is replaced
        kNo,   // a target that is there, even one made meanwhile, is never replaced
    };

    // Makes the empty temporary file.
    explicit PublishedFile(std::filesystem::path target, Replace replace = Replace::kYes);
    ~PublishedFile();
    PublishedFile(const PublishedFile&) = delete;
    PublishedFile& operator=(const PublishedFile&) = delete;

    const std::filesystem::path& target() const { return target_; }
    // For a writer that opens the file itself (SQLite).  Empty once the file
    // is published or abandoned.
    const std::filesystem::path& temporary() const { return temporary_; }

    // Appends bytes to the temporary file.
    void Write(const std::uint8_t* bytes, std::size_t size);
    void Write(const std::vector<std::uint8_t>& bytes) { Write(bytes.data(), bytes.size()); }

    // Flushes the temporary file to disk and renames it to the target.  With
    // Replace::kNo and a target that is there, throws the error
    // std::errc::file_exists and leaves the target as it is.
    void Publish();

    // Removes the temporary file now.
    void Abandon();

  private:
    void CloseTemporary();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    Replace replace_;
    int fd_ = -1;
};

// The bytes as the whole content of `path`, through a PublishedFile that
// replaces what is there.
void WriteFileAtomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The first n bytes, the way a test cuts a file at any byte.
// Throws std::out_of_range when n exceeds the size.
std::vector<std::uint8_t> Cut(const std::vector<std::uint8_t>& bytes, std::size_t n);

}  // namespace sdb::writer
