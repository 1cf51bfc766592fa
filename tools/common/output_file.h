// A tool's output file, through the one publisher (sdb/tools/publish/published_file.h):
// what the tool checks before it reads anything, and what it tells and ends
// with when the file cannot be made.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdb/tools/publish/published_file.h"

namespace sdb::tools {

// Why an output was not made: an exit status of exit_status.h and a message
// that begins with the target's name.
struct OutputFailure {
    int status;
    std::string message;
};

// Where a tool writes, and what it may not write over.
struct OutputTarget {
    std::string path;                 // UTF-8
    bool replace = false;             // --force: a file that is there is replaced
    std::vector<std::string> inputs;  // what the run reads (UTF-8; "-" is stdin): never written over
    const char* tool = "";            // who writes: part of the temporary file's name
};

// Whether the target may be written, before any input is read: the
// publisher's rules (CheckTarget).  A target that is there without replace
// is kExitOutputExists; every other refusal kExitOutput.
std::optional<OutputFailure> CheckOutputTarget(const OutputTarget& target);

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the target again and makes the temporary file beside it.
    // Without replace, a target that is there when Publish() comes is never
    // replaced.
    std::optional<OutputFailure> Begin(const OutputTarget& target);
    // The temporary file's name, UTF-8, for a writer that opens it itself.
    std::string temporary() const;
    std::optional<OutputFailure> Write(const std::vector<uint8_t>& bytes);
    // Writes over a part written before (PublishedFile::WriteAt).
    std::optional<OutputFailure> WriteAt(uint64_t offset, const std::vector<uint8_t>& bytes);
    // Puts the file in place.
    std::optional<OutputFailure> Publish();
    // Removes the temporary file.
    void Abandon();

  private:
    std::string target_;
    std::unique_ptr<publish::PublishedFile> file_;
};

}  // namespace sdb::tools
