/*
 * Words the session's count of undefined bytes as one phrase, with noun and verb agreeing for a
 * count of 1, and gives empty text for 0.
 */
#include "replacements.h"

#include "sdb/host/text.h"

namespace sdb::tools::dump {

std::string ReplacementNote(const SdbSession* session) {
    const uint64_t n = SdbSessionReplacementCount(session);
    if (n == 0) return std::string();
    return sdb::host::Counted(n, "byte", "bytes") + " that " + SdbEncodingName(SdbSessionEncoding(session)) +
           (n == 1 ? " leaves undefined was" : " leaves undefined were") + " shown as U+FFFD";
}

}  // namespace sdb::tools::dump
