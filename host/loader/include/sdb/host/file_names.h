// File names as the host library, its loader and the tools take them: UTF-8
// everywhere, and on Windows handed to the system in their wide form, so
// that a name in any script reaches the file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace sdb::host {

// The path a UTF-8 name stands for.
std::filesystem::path PathFromUtf8(const std::string& utf8);

// A path as UTF-8, whatever the system's own code page.
std::string Utf8FromPath(const std::filesystem::path& path);

// fopen by a UTF-8 name (_wfopen on Windows).
std::FILE* OpenFile(const std::string& utf8, const char* mode);

}  // namespace sdb::host
