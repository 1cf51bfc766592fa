/*
 * Turns a wildcard pattern into a sorted list of file paths, with one MatchingFiles for Windows
 * and one for the other platforms, chosen at compile time. Both leave folders out and sort at the
 * end, since neither search is relied on for an order. A search that fails gives the same empty
 * list as one that matches nothing.
 */
#include "file_glob.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <glob.h>
#endif

namespace sdb::sqlite {

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string Utf8(const wchar_t* text) {
    // With a length of -1 the count includes the closing zero: "a.sdb" gives 6, cut to 5 below. 1
    // is an empty text, 0 a failed conversion.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

}  // namespace

std::vector<std::string> MatchingFiles(const std::string& pattern) {
    std::vector<std::string> files;
    const size_t cut = pattern.find_last_of("/\\:");
    const std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Wide(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) files.push_back(folder + Utf8(found.cFileName));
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
            if (std::filesystem::is_regular_file(matches.gl_pathv[i], error)) files.push_back(matches.gl_pathv[i]);
        }
    }
    globfree(&matches);
    std::sort(files.begin(), files.end());
    return files;
}

#endif

}  // namespace sdb::sqlite
