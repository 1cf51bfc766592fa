// Runs a tool of the build (sdbdump) as its own process and collects what it
// writes, on Linux and on Windows (under wine too): the tool lies beside the
// test executable.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sdb::tooltest {

struct RunResult {
    int exitCode = -1;
    std::string out;  // stdout, CR LF turned into LF
    std::string err;  // stderr, likewise
};

enum class Stdout {
    kCapture,     // into a file that is read back
    kUnwritable,  // a handle every write to fails: /dev/full on Linux, a read-only file on Windows
};

// The executable `name` (".exe" added on Windows) beside the running test.
std::filesystem::path ToolBeside(const std::string& name);

// Runs `tool` with `args`; `scratch` is a folder for the captured output.
RunResult Run(const std::filesystem::path& tool, const std::vector<std::string>& args,
              const std::filesystem::path& scratch, Stdout how = Stdout::kCapture);

// A folder of its own under the system's temporary folder, removed with its
// content when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& purpose);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The text with every CR LF made LF.
std::string WithoutCarriageReturns(const std::string& text);

std::string ReadFile(const std::filesystem::path& path);

}  // namespace sdb::tooltest
