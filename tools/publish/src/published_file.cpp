#include "sdb/tools/publish/published_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "target_state.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sdb::tools::publish {

namespace {

unsigned long ProcessId() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// Six letters and digits that differ between processes, threads and calls.
std::string RandomLetters() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> counter{0};
    std::random_device device;
    std::uint64_t mixed = (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
                          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    std::string letters;
    for (int i = 0; i < 6; ++i) {
        letters += kLetters[mixed % (sizeof kLetters - 1)];
        mixed /= sizeof kLetters - 1;
    }
    return letters;
}

// .NAME.MAKER-tmp-PID-XXXXXX beside the destination: hidden, and saying
// whose it is and what it is for.
fs::path TemporaryName(const fs::path& destination, const std::string& maker) {
    fs::path name = ".";
    name += destination.filename();
    name += "." + maker + "-tmp-" + std::to_string(ProcessId()) + "-" + RandomLetters();
    return destination.parent_path() / name;
}

// A new file only for its owner while it replaces another (whose permission
// bits it takes when published), else with the usual bits (umask applied).
int CreateNew(const fs::path& path, bool replacing) {
#ifdef _WIN32
    (void)replacing;
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
    return fd;
#else
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
#endif
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
#ifdef _WIN32
        const int n = _write(fd, bytes, chunk);
#else
        const ssize_t n = write(fd, bytes, chunk);
        if (n < 0 && errno == EINTR) continue;
#endif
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

// The owner, group and permission bits of the file that is replaced.  The
// owner and group only where the user may set them: the group alone when the
// owner may not be given away; the set-user-ID and set-group-ID bits only
// with the owner kept.
void TakeOver(int fd, const TargetState& state) {
#ifdef _WIN32
    (void)fd;
    (void)state;
#else
    if (!state.exists) return;
    const bool ownerKept = fchown(fd, static_cast<uid_t>(state.owner), static_cast<gid_t>(state.group)) == 0;
    if (!ownerKept) {
        const int kept = fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(state.group));
        (void)kept;  // a group the user is not in stays the user's own
    }
    fchmod(fd, static_cast<mode_t>(state.mode & (ownerKept ? 07777u : 0777u)));
#endif
}

// The rename's own durability: a file system that cannot flush a folder
// still has the file.
void FlushFolder(const fs::path& folder) {
#ifndef _WIN32
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
#else
    (void)folder;
#endif
}

// Renames temp to destination; false with errno (POSIX) or the Windows error
// made an errno value.
bool Rename(const fs::path& temp, const fs::path& destination, bool replace, bool* exists, int* error) {
    *exists = false;
#ifdef _WIN32
    SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);  // no longer hidden
    if (MoveFileExW(temp.c_str(), destination.c_str(),
                    MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0))) {
        return true;
    }
    const DWORD code = GetLastError();
    *exists = !replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS);
    *error = code == ERROR_ACCESS_DENIED ? EACCES : code == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
    return false;
#else
    if (!replace) {
        // A hard link fails when the destination exists: a rename that never replaces.
        if (link(temp.c_str(), destination.c_str()) == 0) {
            unlink(temp.c_str());
            return true;
        }
        if (errno == EEXIST) {
            *exists = true;
            return false;
        }
        // A file system without hard links: the check and the rename are two steps there.
        struct stat st;
        if (lstat(destination.c_str(), &st) == 0) {
            *exists = true;
            return false;
        }
    }
    if (rename(temp.c_str(), destination.c_str()) == 0) return true;
    *error = errno;
    return false;
#endif
}

}  // namespace

PublishedFile::PublishedFile(fs::path target, PublishOptions options)
    : target_(std::move(target)), options_(std::move(options)) {
    const TargetState state = ExamineTarget(target_, options_);
    destination_ = state.destination;
    for (int attempt = 0; attempt < 64; ++attempt) {
        fs::path candidate = TemporaryName(destination_, options_.maker);
        errno = 0;
        fd_ = CreateNew(candidate, state.exists);
        if (fd_ >= 0) {
            temporary_ = std::move(candidate);
            return;
        }
        if (errno != EEXIST) {
            const fs::path folder = destination_.parent_path();
            throw SystemFailure(target_, errno != 0 ? errno : EIO,
                                "cannot make a file in " + (folder.empty() ? std::string(".") : Utf8FromPath(folder)));
        }
    }
    throw SystemFailure(target_, EEXIST, "cannot find a free temporary name beside it");
}

PublishedFile::~PublishedFile() {
    Abandon();
}

void PublishedFile::CloseTemporary() {
    if (fd_ >= 0) CloseFile(fd_);
    fd_ = -1;
}

void PublishedFile::Abandon() {
    CloseTemporary();
    if (temporary_.empty()) return;
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    temporary_.clear();
}

void PublishedFile::Write(const std::uint8_t* bytes, std::size_t size) {
    if (fd_ < 0) throw SystemFailure(target_, EBADF, "the file is no longer open for writing");
    errno = 0;
    if (!WriteAll(fd_, bytes, size)) {
        const int error = errno != 0 ? errno : EIO;
        Abandon();
        throw SystemFailure(target_, error, "cannot write");
    }
}

void PublishedFile::WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
    if (fd_ < 0) throw SystemFailure(target_, EBADF, "the file is no longer open for writing");
    errno = 0;
#ifdef _WIN32
    const __int64 end = _lseeki64(fd_, 0, SEEK_END);
    bool written =
        end >= 0 && _lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) >= 0 && WriteAll(fd_, bytes, size);
    written = _lseeki64(fd_, end, SEEK_SET) >= 0 && written;
#else
    bool written = true;
    while (written && size > 0) {
        const ssize_t n = pwrite(fd_, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (!written) break;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
#endif
    if (!written) {
        const int error = errno != 0 ? errno : EIO;
        Abandon();
        throw SystemFailure(target_, error, "cannot write");
    }
}

void PublishedFile::Publish() {
    if (temporary_.empty() || fd_ < 0) throw SystemFailure(target_, EBADF, "the file is no longer there to publish");
    // Through this descriptor also what a writer that opened the file itself
    // wrote: flushing a file flushes all of its data.
    errno = 0;
    if (!FlushToDisk(fd_)) {
        const int error = errno != 0 ? errno : EIO;
        Abandon();
        throw SystemFailure(target_, error, "cannot write it to disk");
    }
    // What is at the target now: it may have changed while the file was made.
    TargetState state;
    try {
        state = ExamineTarget(target_, options_);
    } catch (const PublishError& e) {
        Abandon();
        if (e.reason() != Reason::kExists) throw;
        throw PublishError(Reason::kExists, 0, Utf8FromPath(target_) + ": was made meanwhile: left as it is");
    }
    if (state.destination != destination_) {
        Abandon();
        throw PublishError(Reason::kChanged, 0,
                           Utf8FromPath(target_) + ": now leads to " + Utf8FromPath(state.destination) + ", not to " +
                               Utf8FromPath(destination_) + " as when the file was begun: nothing is written");
    }
    TakeOver(fd_, state);
    errno = 0;
    const bool closed = CloseFile(fd_) == 0;
    const int closeError = errno;
    fd_ = -1;
    if (!closed) {
        Abandon();
        throw SystemFailure(target_, closeError != 0 ? closeError : EIO, "cannot write it to disk");
    }
    bool exists = false;
    int error = 0;
    if (!Rename(temporary_, destination_, options_.replace == Replace::kYes, &exists, &error)) {
        // Told before Abandon() forgets the temporary file's name.
        const std::string renaming = "cannot rename " + Utf8FromPath(temporary_) + " to " + Utf8FromPath(destination_);
        Abandon();
        if (exists)
            throw PublishError(Reason::kExists, 0, Utf8FromPath(target_) + ": was made meanwhile: left as it is");
        throw SystemFailure(target_, error != 0 ? error : EIO, renaming);
    }
    temporary_.clear();
    FlushFolder(destination_.parent_path());
}

void WriteFileAtomically(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    PublishedFile file(path);
    file.Write(bytes);
    file.Publish();
}

}  // namespace sdb::tools::publish
