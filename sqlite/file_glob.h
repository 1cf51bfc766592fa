// The files a pattern names, as sdb_files() lists them.
#pragma once

#include <string>
#include <vector>

namespace sdb::sqlite {

// The regular files (or links to one) the pattern (UTF-8) matches, in byte order of their
// paths; none when nothing matches.  POSIX: glob(), wildcards anywhere in the
// path.  Windows: FindFirstFileW, wildcards in the last part of the path;
// each path the folder part of the pattern followed by the file's name.
std::vector<std::string> MatchingFiles(const std::string& pattern);

}  // namespace sdb::sqlite
