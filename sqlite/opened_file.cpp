#include "opened_file.h"

#include <algorithm>

#include "sdb/host/text.h"

namespace sdb::sqlite {

namespace {

// The filter's input buffer: a scan of a file of about 64 MiB takes a
// thousand reads of the file in place of eighty thousand (and its block
// headers, which the session checks, then lie in the bytes the filter was
// given).  Every open of the extension asks for the same size, as the host
// library's one process-wide option wants.
constexpr int64_t kBufferKb = 256;

}  // namespace

bool EncodingFromName(const std::string& name, SdbEncoding* encoding, std::string* why) {
    if (SdbEncodingFromName(name.c_str(), encoding)) return true;
    *why = "unknown encoding '" + name + "': " + sdb::host::EncodingChoices();
    return false;
}

SessionHandle OpenFile(const std::string& path, SdbEncoding encoding, std::string* why) {
    SdbSessionOptions options;
    SdbSessionOptionsInit(&options);
    options.encoding = encoding;
    options.bufferKb = kBufferKb;
    SdbSession* session = nullptr;
    char message[1024] = {};
    const SdbResult opened = SdbSessionOpen(path.c_str(), &options, &session, message, sizeof message);
    if (opened == SDB_OK) return SessionHandle(session);
    *why = opened == SDB_ERROR_FORMAT ? path + ": " + message : std::string(message);
    return nullptr;
}

SessionHandle OpenSibling(SdbSession* session) {
    SdbSessionOptions options;
    SdbSessionOptionsInit(&options);
    options.encoding = SdbSessionEncoding(session);
    options.bufferKb = kBufferKb;
    SdbSession* sibling = nullptr;
    if (SdbSessionOpenSibling(session, &options, &sibling, nullptr, 0) != SDB_OK) return nullptr;
    return SessionHandle(sibling);
}

namespace {

// The places a line shows of each kind of damage, as sdbdump's do.
constexpr uint32_t kDamagePlacesShown = 3;

// Records a read of positions alone takes at once.
constexpr uint32_t kScanRecords = 4096;

}  // namespace

std::vector<std::string> EndingLines(const SdbSession* session) {
    std::vector<std::string> lines;
    const SdbStatus status = SdbSessionStatus(session);
    if (status != SDB_STATUS_COMPLETE && status != SDB_STATUS_READY && status != SDB_STATUS_STOPPED) {
        std::string message(256, '\0');
        message.resize(std::min(SdbSessionStatusMessage(session, message.data(), message.size()), message.size() - 1));
        lines.push_back(message);
    }
    for (int32_t kind = 0; kind < SDB_DAMAGE_KINDS; ++kind) {
        std::string line(SdbSessionDamageSummary(session, kind, kDamagePlacesShown, nullptr, 0) + 1, '\0');
        line.resize(SdbSessionDamageSummary(session, kind, kDamagePlacesShown, line.data(), line.size()));
        if (!line.empty()) lines.push_back(sdb::host::Printable(line));
    }
    return lines;
}

std::string ReadingFailure(const SdbSession* session, const std::string& path) {
    std::string failure;
    for (const std::string& line : EndingLines(session)) failure += (failure.empty() ? "" : "\n") + path + ": " + line;
    return failure;
}

void ScanWhole(SdbSession* session) {
    uint32_t read = 0;
    do {
        SdbSessionReadColumns(session, kScanRecords, nullptr, 0, &read);
    } while (read > 0);
}

}  // namespace sdb::sqlite
