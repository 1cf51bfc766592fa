#include "output_file.h"

#include <filesystem>
#include <system_error>

#include "exit_status.h"
#include "file_names.h"

namespace sdb::tools {

namespace fs = std::filesystem;

std::optional<OutputFailure> CheckOutputTarget(const std::string& target, bool replace) {
    const fs::path path = PathFromUtf8(target);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::is_directory(fs::status(path, ec))) {
        return OutputFailure{kExitOutput, target + ": cannot write: it is a folder"};
    }
    if (!replace && fs::exists(status)) {
        return OutputFailure{kExitOutputExists, target + ": is there already; --force replaces it"};
    }
    return std::nullopt;
}

OutputFile::~OutputFile() {
    Abandon();
}

OutputFailure OutputFile::Failure(const std::exception& e) const {
    const auto* system = dynamic_cast<const std::system_error*>(&e);
    if (system != nullptr && system->code() == std::errc::file_exists) {
        return {kExitOutputExists,
                target_ + ": was made meanwhile by someone else; left as it is (--force replaces it)"};
    }
    return {kExitOutput, target_ + ": cannot write: " + e.what()};
}

std::optional<OutputFailure> OutputFile::Begin(const std::string& target, bool replace) {
    target_ = target;
    try {
        file_ = std::make_unique<sdb::writer::PublishedFile>(
            PathFromUtf8(target),
            replace ? sdb::writer::PublishedFile::Replace::kYes : sdb::writer::PublishedFile::Replace::kNo);
    } catch (const std::exception& e) {
        return Failure(e);
    }
    return std::nullopt;
}

std::string OutputFile::temporary() const {
    if (!file_) return std::string();
    const std::u8string name = file_->temporary().u8string();
    return std::string(name.begin(), name.end());
}

std::optional<OutputFailure> OutputFile::Write(const std::vector<uint8_t>& bytes) {
    try {
        file_->Write(bytes);
    } catch (const std::exception& e) {
        return Failure(e);
    }
    return std::nullopt;
}

std::optional<OutputFailure> OutputFile::Publish() {
    try {
        file_->Publish();
    } catch (const std::exception& e) {
        return Failure(e);
    }
    return std::nullopt;
}

void OutputFile::Abandon() {
    if (file_) file_->Abandon();
}

}  // namespace sdb::tools
