// A database file opened for SQL through the host library, and the messages
// an SQL error gives for it: the texts sdbdump gives, without its prefix.
#pragma once

#include <memory>
#include <string>
#include <vector>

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

// A further session over the file `session` reads, in the encoding it reads
// in and with the same filter buffer; nothing where it cannot be opened.
SessionHandle OpenSibling(SdbSession* session);

// What sdbdump tells after the records of a file whose scan has ended, a
// line each, without the file: how reading ended when it ended other than
// complete ("the data ends ..."), then a line per kind of damage the reading
// found ("2 record blocks whose length differs ...: offset 2134 (record 1):
// ..."); none when every record was read and nothing was found.
std::vector<std::string> EndingLines(const SdbSession* session);

// The same lines, each "PATH: ...", joined by line ends: the error of a scan
// that ends so; the empty text for a file read whole and sound.
std::string ReadingFailure(const SdbSession* session, const std::string& path);

// Reads every record of a file opened with OpenFile, its values dropped,
// for what the reading finds (EndingLines).
void ScanWhole(SdbSession* session);

}  // namespace sdb::sqlite
