/*
 * Expands a file name pattern into a sorted list of files, through the Win32 find functions on
 * Windows and glob elsewhere. Folders are left out on both sides, and a pattern that matches
 * nothing gives an empty list.
 */
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "sdb/host/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <glob.h>
#endif

namespace sdb::host {

bool HasWildcards(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

#ifdef _WIN32

std::vector<std::string> MatchingFiles(const std::string& pattern) {
    std::vector<std::string> files;
    const size_t cut = pattern.find_last_of("/\\:");
    const std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(PathFromUtf8(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            files.push_back(folder + Utf8FromPath(std::filesystem::path(found.cFileName)));
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(files.begin(), files.end());
    return files;
}

#else

std::vector<std::string> MatchingFiles(const std::string& pattern) {
    std::vector<std::string> files;
    glob_t matches{};
    if (glob(pattern.c_str(), GLOB_NOSORT, nullptr, &matches) == 0) {
        for (size_t i = 0; i < matches.gl_pathc; ++i) {
            // Only regular files: a folder is no database, and a FIFO would
            // be read until its writer ends.
            std::error_code error;
            // With the error argument nothing is thrown: a name that cannot be examined counts as
            // not regular and is dropped.
            if (std::filesystem::is_regular_file(matches.gl_pathv[i], error)) files.push_back(matches.gl_pathv[i]);
        }
    }
    globfree(&matches);
    // GLOB_NOSORT leaves the order to this bytewise sort, which does not depend on the locale.
    std::sort(files.begin(), files.end());
    return files;
}

#endif

}  // namespace sdb::host
