/*
 * Writes files through a temporary neighbour that takes the target's name only once its content is
 * complete and flushed. The constructor creates the temporary file, Write appends to it, and
 * Publish flushes, closes and renames it, in that order. The descriptor and the temporary path are
 * the object's state: both are cleared after publishing, abandoning or a failed write, and a
 * further Write or Publish then throws EBADF. The helpers hide the differences between Windows and
 * POSIX and report failures by return value, which the class turns into exceptions.
 */
#include "sdb/writer/file_output.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sdb::writer {

namespace fs = std::filesystem;

namespace {

std::system_error SystemError(int error, const std::string& what) {
    return std::system_error(std::error_code(error, std::generic_category()), what);
}

// Eight hex digits that differ between processes, threads and calls.
std::string RandomSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    std::random_device device;
    const std::uint64_t mixed =
        (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    char suffix[24];
    // Folding the upper half into the lower lets all 64 mixed bits affect the 32 that are printed.
    // A clash is still possible, and the constructor then tries again.
    std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(mixed ^ (mixed >> 32)));
    return suffix;
}

int CreateNew(const fs::path& path) {
#ifdef _WIN32
    // Binary mode keeps the runtime from turning each newline byte into two bytes.
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    // O_EXCL makes the call fail with EEXIST instead of opening a file that is already there. The
    // umask narrows the 0666 permissions.
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    // One call may take fewer bytes than asked, so the loop goes on from where it stopped. Chunks
    // of at most 1 GiB keep the count within the int that _write returns.
    while (size > 0) {
        const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
#ifdef _WIN32
        const int n = _write(fd, bytes, chunk);
#else
        const ssize_t n = write(fd, bytes, chunk);
        if (n < 0 && errno == EINTR) continue;
#endif
        // A return of 0 counts as failure, since retrying might never end. It need not set errno,
        // which is why Write clears errno first and falls back to EIO.
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool FlushToDisk(int fd) {
#ifdef _WIN32
    return _commit(fd) == 0;
#else
    return fsync(fd) == 0;
#endif
}

int CloseFile(int fd) {
#ifdef _WIN32
    return _close(fd);
#else
    return close(fd);
#endif
}

// The rename's own durability: a file system that cannot flush a folder
// still has the file.
void FlushFolder(const fs::path& folder) {
#ifndef _WIN32
    // A target given as a bare file name has an empty parent path, which stands for the current
    // folder.
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
#else
    (void)folder;
#endif
}

// Renames temp to target; false with errno (POSIX) or the Windows error set.
bool Rename(const fs::path& temp, const fs::path& target, bool replace, bool* exists, int* error) {
    *exists = false;
#ifdef _WIN32
    if (MoveFileExW(temp.c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) return true;
    const DWORD code = GetLastError();
    *exists = !replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS);
    *error = code == ERROR_ACCESS_DENIED ? EACCES : code == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
    return false;
#else
    if (!replace) {
        // A hard link fails when the target exists: a rename that never replaces.
        if (link(temp.c_str(), target.c_str()) == 0) {
            // The file now has both names; dropping the temporary one leaves just the target.
            unlink(temp.c_str());
            return true;
        }
        if (errno == EEXIST) {
            *exists = true;
            return false;
        }
        // A file system without hard links: the check and the rename are two steps there.
        struct stat st;
        // lstat does not follow links, so even a symbolic link that leads nowhere counts as an
        // existing target.
        if (lstat(target.c_str(), &st) == 0) {
            *exists = true;
            return false;
        }
    }
    // Both names are in one folder, so this replaces the target in a single step without copying
    // data.
    if (rename(temp.c_str(), target.c_str()) == 0) return true;
    *error = errno;
    return false;
#endif
}

}  // namespace

PublishedFile::PublishedFile(fs::path target, Replace replace) : target_(std::move(target)), replace_(replace) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        fs::path candidate = target_;
        candidate += RandomSuffix();
        errno = 0;
        fd_ = CreateNew(candidate);
        if (fd_ >= 0) {
            // The path is stored only after the file was created, so Abandon cannot remove a file
            // that belongs to someone else.
            temporary_ = std::move(candidate);
            return;
        }
        // Only a taken name is worth another try; other errors, such as a missing folder, would
        // come back each time.
        if (errno != EEXIST) {
            const fs::path folder = target_.parent_path();
            throw SystemError(errno != 0 ? errno : EIO,
                              "cannot make a file in " + (folder.empty() ? std::string(".") : folder.string()));
        }
    }
    throw SystemError(EEXIST, "cannot find a free temporary name beside " + target_.string());
}

PublishedFile::~PublishedFile() {
    Abandon();
}

void PublishedFile::CloseTemporary() {
    if (fd_ >= 0) CloseFile(fd_);
    fd_ = -1;
}

void PublishedFile::Abandon() {
    // Closed before removal because Windows does not normally delete a file that is open this way.
    // Removal errors are dropped, as this also runs in the destructor and while another error is
    // being reported.
    CloseTemporary();
    if (temporary_.empty()) return;
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    temporary_.clear();
}

void PublishedFile::Write(const std::uint8_t* bytes, std::size_t size) {
    if (fd_ < 0) throw SystemError(EBADF, "the file is no longer open for writing");
    errno = 0;
    if (!WriteAll(fd_, bytes, size)) {
        // Saved before Abandon, whose own calls may change errno.
        const int error = errno != 0 ? errno : EIO;
        Abandon();
        throw SystemError(error, "cannot write " + target_.string());
    }
}

void PublishedFile::Publish() {
    if (temporary_.empty()) throw SystemError(EBADF, "the file is no longer there to publish");
    // Through this descriptor also what a writer that opened the file itself
    // wrote: flushing a file flushes all of its data.
    errno = 0;
    // Flushing before the rename keeps a crash from leaving the target's name on content that
    // never reached the disk.
    const bool flushed = fd_ >= 0 && FlushToDisk(fd_);
    const int flushError = errno;
    // The descriptor is closed even when the flush failed; flushError was saved first because
    // closing may change errno.
    const bool closed = fd_ >= 0 && CloseFile(fd_) == 0;
    fd_ = -1;
    if (!flushed || !closed) {
        Abandon();
        throw SystemError(flushError != 0 ? flushError : EIO, "cannot write " + target_.string() + " to disk");
    }
    bool exists = false;
    int error = 0;
    if (!Rename(temporary_, target_, replace_ == Replace::kYes, &exists, &error)) {
        Abandon();
        if (exists) throw SystemError(EEXIST, target_.string() + " exists");
        throw SystemError(error != 0 ? error : EIO, "cannot rename " + temporary_.string() + " to " + target_.string());
    }
    // With the path cleared, the destructor has nothing left to remove.
    temporary_.clear();
    FlushFolder(target_.parent_path());
}

void WriteFileAtomically(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    PublishedFile file(path);
    file.Write(bytes);
    file.Publish();
}

std::vector<std::uint8_t> Cut(const std::vector<std::uint8_t>& bytes, std::size_t n) {
    // This must precede the iterator arithmetic, which is undefined beyond the end of the vector.
    if (n > bytes.size()) {
        throw std::out_of_range("cannot cut " + std::to_string(bytes.size()) + " bytes at " + std::to_string(n));
    }
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace sdb::writer
