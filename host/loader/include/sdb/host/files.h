// Files as the host library, its loader and the tools take them: names in
// UTF-8 everywhere, on Windows handed to the system in their wide form, so
// that a name in any script reaches the file; and positions of 64 bits, so
// that a file past 2 GiB is read anywhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace sdb::host {

// The path a UTF-8 name stands for.
std::filesystem::path PathFromUtf8(const std::string& utf8);

// A path as UTF-8, whatever the system's own code page.
std::string Utf8FromPath(const std::filesystem::path& path);

// fopen by a UTF-8 name (_wfopen on Windows).
std::FILE* OpenFile(const std::string& utf8, const char* mode);

// fseek and ftell with 64-bit positions (_fseeki64 and _ftelli64 on Windows,
// fseeko and ftello elsewhere): 0 or -1 as fseek answers, -1 for no position.
int SeekFile(std::FILE* file, std::int64_t offset, int origin);
std::int64_t TellFile(std::FILE* file);

// Whether a name holds a wildcard (* or ?), which MatchingFiles expands.
bool HasWildcards(const std::string& name);

// The regular files (or links to one) a pattern (UTF-8) matches, in byte
// order of their paths; none when nothing matches.  POSIX: glob(), wildcards
// anywhere in the path.  Windows, where no shell expands them:
// FindFirstFileW, wildcards in the last part of the path, each path the
// folder part of the pattern followed by the file's name.  For the folders of
// files that sdbdump and the SQLite extension's sdb_files take.
std::vector<std::string> MatchingFiles(const std::string& pattern);

}  // namespace sdb::host
