// A tool's output file, through the one publisher (sdb/writer/file_output.h):
// what the tool checks before it reads anything, and what it tells and ends
// with when the file cannot be made.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdb/writer/file_output.h"

namespace sdb::tools {

// Why an output was not made: an exit status of exit_status.h and a message
// that begins with the target's name.
struct OutputFailure {
    int status;
    std::string message;
};

// Whether `target` (UTF-8) may be written, before any input is read: a folder
// is refused (kExitOutput), and so is a file that is there unless replace is
// set (kExitOutputExists).
std::optional<OutputFailure> CheckOutputTarget(const std::string& target, bool replace);

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary file beside target (UTF-8).  Without replace, a
    // target that is there when Publish() comes is never replaced.
    std::optional<OutputFailure> Begin(const std::string& target, bool replace);
    // The temporary file's name, UTF-8, for a writer that opens it itself.
    std::string temporary() const;
    std::optional<OutputFailure> Write(const std::vector<uint8_t>& bytes);
    // Puts the file in place.
    std::optional<OutputFailure> Publish();
    // Removes the temporary file.
    void Abandon();

  private:
    OutputFailure Failure(const std::exception& e) const;

    std::string target_;
    std::unique_ptr<sdb::writer::PublishedFile> file_;
};

}  // namespace sdb::tools
