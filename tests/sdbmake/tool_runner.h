// Runs the built sdbmake as a process of its own (under wine too, for the
// Windows build) and collects its exit status and what it wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sdbmake_test {

struct ToolRun {
    int exitCode = -1;
    std::string out;  // stdout, CR LF made LF
    std::string err;  // stderr, likewise
};

// sdbmake beside the running test executable.
std::filesystem::path SdbmakePath();

// Runs sdbmake with `args`; stdin is the file `stdinFile`, or empty when
// none is given. `scratch` receives the captured output for the time of the run.
ToolRun RunSdbmake(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                   const std::optional<std::filesystem::path>& stdinFile = std::nullopt);

// A folder of its own under the system's temporary folder, empty when made
// and removed with its content when the object goes.
class Scratch {
public:
    explicit Scratch(const std::string& purpose);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // The names of the entries in the folder, sorted.
    std::vector<std::string> Entries() const;

private:
    std::filesystem::path path_;
};

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

}  // namespace sdbmake_test
