/*
 * Lets a caller raise first and exit second: a noncontinuable raise that comes back falls through
 * to the process exit callers also use directly.
 */
#include <unistd.h>
#include <csignal>

#include "platform/structured_exception.h"

void RaiseException(DWORD code, DWORD flags, DWORD /*argumentCount*/, const ULONG_PTR* /*arguments*/) {
    std::raise(SIGABRT);
    if ((flags & EXCEPTION_NONCONTINUABLE) != 0) sdb::EndProcessWithStatus(code);
}

namespace sdb {

void EndProcessWithStatus(std::uint32_t status) {
    _exit(static_cast<int>(status & 0xFFu));
}

}  // namespace sdb
