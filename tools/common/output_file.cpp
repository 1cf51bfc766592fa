/*
 * Carries a tool's output to the publisher and turns the exceptions it throws into an exit status
 * with a message. CheckOutputTarget and Begin hand over the same options, built by OptionsFor, and
 * each publisher step runs inside Try, where an empty result means success. Begin must succeed
 * before Write, WriteAt or Publish, which use file_ without a check.
 */
#include "output_file.h"

#include "exit_status.h"
#include "sdb/host/files.h"

namespace sdb::tools {

namespace {

publish::PublishOptions OptionsFor(const OutputTarget& target) {
    publish::PublishOptions options;
    options.replace = target.replace ? publish::Replace::kYes : publish::Replace::kNo;
    options.maker = target.tool;
    for (const std::string& input : target.inputs) {
        // Inputs are compared by file identity, not by name, so another path or a link to the same
        // file is also recognized.
        const std::optional<publish::FileIdentity> identity =
            input == "-" ? publish::StandardInputIdentity() : publish::IdentityOf(sdb::host::PathFromUtf8(input));
        // An input that is not there is told when it is read.
        if (identity) options.inputs.push_back({*identity, input == "-" ? "<stdin>" : input});
    }
    return options;
}

// Runs one step of the publisher; the failure as the tools tell it.
template <typename Step>
std::optional<OutputFailure> Try(const std::string& target, Step step) {
    try {
        step();
    } catch (const publish::PublishError& e) {
        // This message already begins with the target's name; the one for other exceptions below
        // has to add it.
        if (e.reason() == publish::PublishError::Reason::kExists) {
            return OutputFailure{kExitOutputExists, std::string(e.what()) + " (--force replaces it)"};
        }
        return OutputFailure{kExitOutput, e.what()};
    } catch (const std::exception& e) {
        return OutputFailure{kExitOutput, target + ": cannot write it: " + e.what()};
    }
    return std::nullopt;
}

}  // namespace

std::optional<OutputFailure> CheckOutputTarget(const OutputTarget& target) {
    return Try(target.path, [&] { publish::CheckTarget(sdb::host::PathFromUtf8(target.path), OptionsFor(target)); });
}

OutputFile::~OutputFile() {
    Abandon();
}

std::optional<OutputFailure> OutputFile::Begin(const OutputTarget& target) {
    target_ = target.path;
    return Try(target_, [&] {
        // Assigned only once the constructor has returned, so a refusal here leaves file_ as it
        // was.
        file_ = std::make_unique<publish::PublishedFile>(sdb::host::PathFromUtf8(target.path), OptionsFor(target));
    });
}

std::string OutputFile::temporary() const {
    if (!file_) return std::string();
    return sdb::host::Utf8FromPath(file_->temporary());
}

std::optional<OutputFailure> OutputFile::Write(const std::vector<uint8_t>& bytes) {
    // A failed write has already removed the temporary file, and a further Write then comes back
    // as a failure too.
    return Try(target_, [&] { file_->Write(bytes); });
}

std::optional<OutputFailure> OutputFile::WriteAt(uint64_t offset, const std::vector<uint8_t>& bytes) {
    return Try(target_, [&] { file_->WriteAt(offset, bytes.data(), bytes.size()); });
}

std::optional<OutputFailure> OutputFile::Publish() {
    return Try(target_, [&] { file_->Publish(); });
}

void OutputFile::Abandon() {
    // After Publish() the publisher holds no temporary name, so this call, also from the
    // destructor, leaves the published file alone.
    if (file_) file_->Abandon();
}

}  // namespace sdb::tools
