/*
 * Tells whether an open input can be read in place, and otherwise drains it into a temporary file
 * that vanishes when closed. The copy is made in one pass: find the folder, create the file, move
 * the bytes in chunks, then flush and rewind it. Failures travel through errno from the file's
 * creation to the message, so it is read or saved before later calls can change it. The input
 * stays open; closing it is left to the caller.
 */
#include "private_copy.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include "sdb/host/files.h"

namespace sdb::host {

namespace {

// A new temporary file that the system removes by itself; nullptr with errno.
std::FILE* MakePrivateFile(const std::filesystem::path& folder) {
#ifdef _WIN32
    // Delete-on-close; a fresh name is tried until one is free.
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path name =
            folder / ("sdbhost-input-" + std::to_string(_getpid()) + "-" + std::to_string(attempt) + ".tmp");
        int flags = _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY;
#ifdef _O_SHORT_LIVED
        flags |= _O_SHORT_LIVED;
#endif
        const int fd = _wopen(name.c_str(), flags, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            std::FILE* file = _fdopen(fd, "w+b");
            if (file == nullptr) _close(fd);
            return file;
        }
        // Only a name already taken is worth another attempt; other errors would repeat for each
        // name.
        if (errno != EEXIST) return nullptr;
    }
    errno = EEXIST;
    return nullptr;
#else
    // mkstemp writes the chosen name over the six X characters, so the string must be writable,
    // and unlink then gets the real name.
    std::string name = (folder / "sdbhost-input-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0) return nullptr;
    unlink(name.c_str());  // the open descriptor keeps the bytes; the name goes at once
    std::FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) {
        // close may change errno, which the caller turns into its message.
        const int saved = errno;
        close(fd);
        errno = saved;
    }
    return file;
#endif
}

}  // namespace

bool IsRegularFile(std::FILE* file) {
#ifdef _WIN32
    struct _stat64 status;
    return _fstat64(_fileno(file), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat status;
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
#endif
}

std::FILE* BinaryStandardInput() {
#ifdef _WIN32
    // In text mode the Windows C library would turn CR LF into LF and take Ctrl-Z as the end,
    // shifting or cutting the data.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return stdin;
}

std::FILE* CopyToPrivateFile(std::FILE* from, const std::string& name, std::string* error) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) {
        *error = name + ": cannot find the temporary folder to keep a copy of the input in: " + ec.message();
        return nullptr;
    }
    std::FILE* copy = MakePrivateFile(folder);
    if (copy == nullptr) {
        *error = name + ": cannot make a temporary file in " + Utf8FromPath(folder) +
                 " to keep a copy of the input in: " + std::strerror(errno);
        return nullptr;
    }
    std::vector<char> chunk(size_t{1} << 16);
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), from)) > 0) {
        if (std::fwrite(chunk.data(), 1, got, copy) != got) break;
    }
    const bool readFailed = std::ferror(from) != 0;
    // A nonzero got means the loop stopped at a short write. The flush brings out errors of bytes
    // still buffered, such as a full disk.
    const bool written = got == 0 && std::fflush(copy) == 0 && SeekFile(copy, 0, SEEK_SET) == 0;
    const int saved = errno;
    if (readFailed || !written) {
        std::fclose(copy);
        *error = readFailed ? name + ": " + std::strerror(saved)
                            : name + ": cannot keep a copy of the input in a temporary file in " +
                                  Utf8FromPath(folder) + ": " + std::strerror(saved);
        return nullptr;
    }
    return copy;
}

}  // namespace sdb::host
