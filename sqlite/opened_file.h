// A database file opened for SQL through the host library, and the messages
// an SQL error gives for it: the texts sdbdump gives, without its prefix.
#pragma once

#include <memory>
#include <string>

#include "sdb/host/session.h"

namespace sdb::sqlite {

struct SessionCloser {
    void operator()(SdbSession* session) const { SdbSessionClose(session); }
};
using SessionHandle = std::unique_ptr<SdbSession, SessionCloser>;

// The encoding a name gives; false, with why, for a name it does not know.
bool EncodingFromName(const std::string& name, SdbEncoding* encoding, std::string* why);

// Opens path with the encoding and the filter beside the host library; on
// failure nothing, with *why "PATH: not a Smart DataBase file: ..." or the
// host library's message.
SessionHandle OpenFile(const std::string& path, SdbEncoding encoding, std::string* why);

// How reading ended, when it ended other than complete: "PATH: the data ends
// ..."; the empty text when every record was read.
std::string ReadingFailure(const SdbSession* session, const std::string& path);

}  // namespace sdb::sqlite
