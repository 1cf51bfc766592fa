// File names as the tools take them: UTF-8 everywhere, and on Windows opened
// by their wide form, so that a name in any script reaches the system.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace sdb::tools {

// The path a UTF-8 name stands for.
std::filesystem::path PathFromUtf8(const std::string& utf8);

// fopen by a UTF-8 name (_wfopen on Windows).
std::FILE* OpenFile(const std::string& utf8, const char* mode);

}  // namespace sdb::tools
