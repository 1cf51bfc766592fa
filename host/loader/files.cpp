/*
 * Hides the file calls that differ between Windows and POSIX, so that callers use UTF-8 names and
 * 64-bit offsets on both.
 */
#include "sdb/host/files.h"

#ifndef _WIN32
#include <sys/types.h>  // off_t
#endif

namespace sdb::host {

std::filesystem::path PathFromUtf8(const std::string& utf8) {
#ifdef _WIN32
    // The char8_t string marks the bytes as UTF-8; plain char text would be read in the system's
    // code page.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
    return std::filesystem::path(utf8);
#endif
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

std::FILE* OpenFile(const std::string& utf8, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(PathFromUtf8(utf8).c_str(), wideMode.c_str());
#else
    return std::fopen(utf8.c_str(), mode);
#endif
}

// Returns 0 on success, as fseek does. Plain fseek takes a long, which has 32 bits on Windows.
int SeekFile(std::FILE* file, std::int64_t offset, int origin) {
#ifdef _WIN32
    return _fseeki64(file, offset, origin);
#else
    return fseeko(file, static_cast<off_t>(offset), origin);
#endif
}

std::int64_t TellFile(std::FILE* file) {
#ifdef _WIN32
    return _ftelli64(file);
#else
    return static_cast<std::int64_t>(ftello(file));
#endif
}

}  // namespace sdb::host
