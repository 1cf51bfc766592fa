// Runs a tool of the build (sdbdump, sdbmake) as a process of its own and
// collects its exit status and what it wrote, on Linux and on Windows (under
// wine too): the tool lies beside the running test executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sdb::testing {

struct ToolRun {
    int exitCode = -1;
    std::string out;  // stdout, CR LF made LF
    std::string err;  // stderr, likewise
};

enum class Stdout {
    kCapture,     // into a file that is read back
    kUnwritable,  // a handle every write to fails: a file of the scratch folder opened for reading only
};

struct ToolInput {
    std::optional<std::filesystem::path> stdinFile = std::nullopt;  // stdin is an empty file when none is given
    Stdout output = Stdout::kCapture;
    // POSIX, for a test run as root: the tool runs with this user id, as
    // group id too, and no other groups (as a user who may not do all).
    std::optional<unsigned> user = std::nullopt;
};

// The executable `name` (".exe" added on Windows) beside the running test.
std::filesystem::path ToolBeside(const std::string& name);

// Runs `tool` with `args`; `scratch` receives the captured output for the
// time of the run, and is left as it was found.
ToolRun RunTool(const std::filesystem::path& tool, const std::vector<std::string>& args,
                const std::filesystem::path& scratch, const ToolInput& input = {});

// A folder of its own under the system's temporary folder, empty when made
// and removed with its content when the object goes.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& purpose);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // The names of the entries in the folder, sorted.
    std::vector<std::string> Entries() const;

  private:
    std::filesystem::path path_;
};

// The process's temporary folder (TMPDIR; TMP and TEMP on Windows) set to
// `folder` for the life of the object, for the tools it starts too.
class TemporaryFolderSetting {
  public:
    explicit TemporaryFolderSetting(const std::filesystem::path& folder);
    ~TemporaryFolderSetting();
    TemporaryFolderSetting(const TemporaryFolderSetting&) = delete;
    TemporaryFolderSetting& operator=(const TemporaryFolderSetting&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::filesystem::path::string_type>>> old_;
};

// The text with every CR LF made LF.
std::string WithoutCarriageReturns(const std::string& text);

// The whole file as it is on disk; throws when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
// Replaces the file's content with `bytes`; throws when it cannot be written.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace sdb::testing
