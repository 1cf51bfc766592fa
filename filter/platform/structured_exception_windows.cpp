/*
 * Ends the process through TerminateProcess, passing the whole 32-bit status as the exit code.
 */
#include "platform/structured_exception.h"

namespace sdb {

void EndProcessWithStatus(std::uint32_t status) {
    TerminateProcess(GetCurrentProcess(), status);
    for (;;) {
    }
}

}  // namespace sdb
