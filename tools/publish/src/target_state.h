// What the publisher finds where it is to put a file: looked at before the
// temporary file is made and again just before it is renamed into place.
#pragma once

#include <filesystem>
#include <string>

#include "sdb/host/files.h"
#include "sdb/tools/publish/published_file.h"

namespace sdb::tools::publish {

// What the publisher's sources share.
namespace fs = std::filesystem;
using Reason = PublishError::Reason;
using sdb::host::Utf8FromPath;  // the names in the messages

struct TargetState {
    fs::path destination;  // the target with its symbolic links followed
    bool exists = false;   // a regular file is there, to be replaced
    // Of the file that is there (POSIX): what the new file takes over.
    unsigned mode = 0;  // the permission bits, with set-user-ID, set-group-ID and sticky
    unsigned owner = 0;
    unsigned group = 0;
};

// The state of the target, or the PublishError that refuses it
// (CheckTarget's rules).
TargetState ExamineTarget(const fs::path& target, const PublishOptions& options);

// A kSystem failure: "TARGET: WHAT: the errno value's message".
PublishError SystemFailure(const fs::path& target, int error, const std::string& what);

}  // namespace sdb::tools::publish
