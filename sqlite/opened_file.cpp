#include "opened_file.h"

#include <algorithm>

#include "sdb/host/text.h"

namespace sdb::sqlite {

bool EncodingFromName(const std::string& name, SdbEncoding* encoding, std::string* why) {
    if (SdbEncodingFromName(name.c_str(), encoding)) return true;
    *why = "unknown encoding '" + name + "': " + sdb::host::EncodingChoices();
    return false;
}

SessionHandle OpenFile(const std::string& path, SdbEncoding encoding, std::string* why) {
    SdbSessionOptions options;
    SdbSessionOptionsInit(&options);
    options.encoding = encoding;
    SdbSession* session = nullptr;
    char message[1024] = {};
    const SdbResult opened = SdbSessionOpen(path.c_str(), &options, &session, message, sizeof message);
    if (opened == SDB_OK) return SessionHandle(session);
    *why = opened == SDB_ERROR_FORMAT ? path + ": " + message : std::string(message);
    return nullptr;
}

std::string ReadingFailure(const SdbSession* session, const std::string& path) {
    const SdbStatus status = SdbSessionStatus(session);
    if (status == SDB_STATUS_COMPLETE || status == SDB_STATUS_READY || status == SDB_STATUS_STOPPED) return {};
    std::string message(256, '\0');
    message.resize(std::min(SdbSessionStatusMessage(session, message.data(), message.size()), message.size() - 1));
    return path + ": " + message;
}

}  // namespace sdb::sqlite
