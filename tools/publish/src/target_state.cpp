/*
 * Decides whether a file may be put at a target path, by looking at what is there and changing
 * nothing. ExamineTarget throws a PublishError that says why not, or returns a TargetState with
 * the path to write, links followed; the Win32 version works on handles, the POSIX one on stat.
 * Its refusals come in a fixed order: something other than a regular file, an input of the run, a
 * file that may not be written, then a file that exists while replacing is off. CheckTarget takes
 * the same look and keeps only the destination.
 */
#include "target_state.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sdb::tools::publish {

// Takes an errno value, since generic_category words it; a Win32 code would get the wrong text, so
// the Windows ExamineTarget builds its errors itself.
PublishError SystemFailure(const fs::path& target, int error, const std::string& what) {
    return PublishError(Reason::kSystem, error,
                        Utf8FromPath(target) + ": " + what + ": " + std::generic_category().message(error));
}

namespace {

// "is a FIFO" for the target itself, "links to D, which is a FIFO" through a link.
std::string WhatItIs(const fs::path& target, bool linked, const std::string& kind) {
    if (!linked) return "is " + kind;
    std::error_code ec;
    // Reads one step only: with a link a to b to c, the message names b. A link that cannot be
    // read becomes "a file" here, not an exception that would hide the refusal.
    const fs::path leadsTo = fs::read_symlink(target, ec);
    return "links to " + (ec ? std::string("a file") : Utf8FromPath(leadsTo)) + ", which is " + kind;
}

PublishError NotAFile(const fs::path& target, bool linked, const std::string& kind) {
    return PublishError(Reason::kNotAFile, 0,
                        Utf8FromPath(target) + ": " + WhatItIs(target, linked, kind) +
                            ", not a regular file: left as it is (only a regular file is written or replaced)");
}

// Compares identities, not paths, so an input reached through a hard link, a symbolic link or
// another spelling is found too. options.replace plays no part: an input is refused even when
// replacing is allowed.
void CheckNotAnInput(const fs::path& target, const FileIdentity& identity, const PublishOptions& options) {
    for (const PublishInput& input : options.inputs) {
        if (input.identity == identity) {
            throw PublishError(Reason::kIsAnInput, 0,
                               Utf8FromPath(target) + ": is the input " + input.name +
                                   " (the same file): nothing is written, and the input is left as it is");
        }
    }
}

PublishError Exists(const fs::path& target) {
    return PublishError(Reason::kExists, 0, Utf8FromPath(target) + ": is there already");
}

// A symbolic link that leads nowhere: nothing is written through it, as cp does.
PublishError Dangling(const fs::path& target) {
    std::error_code ec;
    const fs::path leadsTo = fs::read_symlink(target, ec);
    return PublishError(Reason::kDanglingLink, 0,
                        Utf8FromPath(target) + ": is a symbolic link to " +
                            (ec ? std::string("?") : Utf8FromPath(leadsTo)) +
                            ", which is not there: nothing is written through it");
}

// The target with its links followed; throws when they lead nowhere.
fs::path Followed(const fs::path& target) {
    std::error_code ec;
    // canonical needs the whole path to exist, so a chain of links that breaks at any step fails
    // here.
    fs::path resolved = fs::canonical(target, ec);
    if (!ec) return resolved;
    // The comparison with std::errc matches the Windows codes for a missing file as well as
    // ENOENT. A loop of links is another error and ends as kSystem.
    if (ec == std::errc::no_such_file_or_directory) throw Dangling(target);
    throw PublishError(Reason::kSystem, ec.value(),
                       Utf8FromPath(target) + ": cannot follow the symbolic link: " + ec.message());
}

#ifdef _WIN32

// A handle that reads only the attributes, links followed (a folder too).
HANDLE OpenForLooking(const fs::path& path) {
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS; without it a folder could
    // not be told as one. Sharing read, write and delete keeps the look from getting in the way of
    // other users of the file. The caller closes the handle.
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FileIdentity IdentityFromInfo(const BY_HANDLE_FILE_INFORMATION& info) {
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
    // and low 2 give 4294967298.
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | static_cast<std::uint64_t>(info.nFileIndexLow)};
}

std::optional<FileIdentity> IdentityOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    // A console or a pipe has no file index to compare, so it gets no identity.
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return IdentityFromInfo(info);
}

bool NotThere(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
}

#else

// An inode number is unique only within its device, so both make up the identity.
FileIdentity IdentityFromStat(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

#endif

}  // namespace

#ifdef _WIN32

std::optional<FileIdentity> IdentityOf(const fs::path& path) {
    const HANDLE handle = OpenForLooking(path);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileIdentity> identity = IdentityOfHandle(handle);
    CloseHandle(handle);
    return identity;
}

std::optional<FileIdentity> StandardInputIdentity() {
    const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    // A process without standard input gets a null handle. The handle is not closed here, as the
    // process goes on using it.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return std::nullopt;
    return IdentityOfHandle(handle);
}

TargetState ExamineTarget(const fs::path& target, const PublishOptions& options) {
    TargetState state;
    state.destination = target;
    // These are the attributes of the link itself, not of what it leads to; that is how a link is
    // noticed at all.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (NotThere(error)) return state;  // made new; a missing folder fails at the making
        // The error field holds an errno value, so it gets EIO, and the Win32 number goes into the
        // text.
        throw PublishError(Reason::kSystem, EIO,
                           Utf8FromPath(target) + ": cannot look at it (error " + std::to_string(error) + ")");
    }
    const bool linked = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const HANDLE handle = OpenForLooking(target);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // The link was found above but opening goes through it, so "not there" now means that its
        // end is missing.
        if (linked && NotThere(error)) throw Dangling(target);
        throw PublishError(Reason::kSystem, EIO,
                           Utf8FromPath(target) + ": cannot look at it (error " + std::to_string(error) + ")");
    }
    const DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    // The handle is needed for both the type and the info, so both are fetched before it is closed
    // and judged afterwards.
    const bool looked = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (type == FILE_TYPE_CHAR) throw NotAFile(target, linked, "a device");
    if (type == FILE_TYPE_PIPE) throw NotAFile(target, linked, "a pipe");
    if (type != FILE_TYPE_DISK || !looked) throw NotAFile(target, linked, "not a file on a disk");
    // Looks at info, not at attributes: info describes the file at the end of the link.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw NotAFile(target, linked, "a folder");
    if (linked) state.destination = Followed(target);
    CheckNotAnInput(target, IdentityFromInfo(info), options);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        throw PublishError(Reason::kNotWritable, 0, Utf8FromPath(target) + ": is read-only: left as it is");
    }
    // Comes last, so a read-only file is told as kNotWritable even when replacing is off. Past
    // this line the file is one to be replaced; mode, owner and group keep their zeros here.
    if (options.replace == Replace::kNo) throw Exists(target);
    state.exists = true;
    return state;
}

#else

std::optional<FileIdentity> IdentityOf(const fs::path& path) {
    struct stat st;
    // stat follows links, so a link and its file have the same identity.
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return IdentityFromStat(st);
}

std::optional<FileIdentity> StandardInputIdentity() {
    struct stat st;
    // Gives an identity only when descriptor 0 is redirected from a regular file; a terminal or a
    // pipe gives none.
    if (fstat(0, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return IdentityFromStat(st);
}

namespace {

// Called once a regular file is ruled out and links are followed, so neither needs a name here.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO (a named pipe)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

std::string ModeText(mode_t mode) {
    char text[8];
    // The mask leaves at most four octal digits, which fit the buffer: 0644 gives "0644",
    // set-user-ID with 0755 gives "4755".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The user's right to write the file.  Root may write every file: for root a
// file with no write bit for anyone counts as read-only, as it does for
// everyone else.
void CheckWritable(const fs::path& target, const fs::path& destination, const struct stat& st) {
    if (geteuid() == 0) {
        // Mode 0444 has none of the bits in 0222 and is refused; 0644 leaves 0200 and passes.
        if ((st.st_mode & 0222) != 0) return;
        throw PublishError(Reason::kNotWritable, 0,
                           Utf8FromPath(target) + ": is read-only (mode " + ModeText(st.st_mode) +
                               ", no write permission for anyone): left as it is");
    }
    // AT_EACCESS asks for the effective user, the one geteuid names above; without it the real
    // user would be tested. Asking the system also counts group membership.
    if (faccessat(AT_FDCWD, destination.c_str(), W_OK, AT_EACCESS) == 0) return;
    // Saved at once, as building the message may change errno.
    const int error = errno;
    if (error == EROFS) {
        throw PublishError(Reason::kNotWritable, 0,
                           Utf8FromPath(target) + ": is on a read-only file system: left as it is");
    }
    throw PublishError(Reason::kNotWritable, 0,
                       Utf8FromPath(target) + ": may not be written by this user (mode " + ModeText(st.st_mode) +
                           ", owner " + std::to_string(st.st_uid) + "): left as it is");
}

}  // namespace

TargetState ExamineTarget(const fs::path& target, const PublishOptions& options) {
    TargetState state;
    state.destination = target;
    struct stat st;
    // lstat looks at the link itself. With stat a dangling link would give ENOENT and pass for a
    // free place.
    if (lstat(target.c_str(), &st) != 0) {
        const int error = errno;
        // Made new; a missing or impossible folder fails at the making.
        if (error == ENOENT || error == ENOTDIR) return state;
        throw SystemFailure(target, error, "cannot look at it");
    }
    const bool linked = S_ISLNK(st.st_mode);
    if (linked) {
        state.destination = Followed(target);
        // Fills st again, now from the file at the end of the link; the checks below and the mode,
        // owner and group all rely on that.
        if (stat(state.destination.c_str(), &st) != 0) {
            const int error = errno;
            throw SystemFailure(target, error, "cannot look at " + Utf8FromPath(state.destination));
        }
    }
    if (!S_ISREG(st.st_mode)) throw NotAFile(target, linked, KindOf(st.st_mode));
    CheckNotAnInput(target, IdentityFromStat(st), options);
    CheckWritable(target, state.destination, st);
    // Checked after the other refusals, so an input or an unwritable file is told as such even
    // when replacing is off.
    if (options.replace == Replace::kNo) throw Exists(target);
    state.exists = true;
    state.mode = static_cast<unsigned>(st.st_mode & 07777);
    state.owner = static_cast<unsigned>(st.st_uid);
    state.group = static_cast<unsigned>(st.st_gid);
    return state;
}

#endif

// Throws whatever ExamineTarget throws; a target that is not there yet comes back as given.
fs::path CheckTarget(const fs::path& target, const PublishOptions& options) {
    return ExamineTarget(target, options).destination;
}

}  // namespace sdb::tools::publish
