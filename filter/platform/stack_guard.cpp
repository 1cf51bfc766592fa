// The failure handler of the compiler's stack protector.  Every function of
// the filter that keeps a buffer on its stack checks a guard word before it
// returns and comes here when the word was overwritten.  The filter neither
// returns nor goes on: the host decides whether a structured exception is
// raised or the process ends.

#include "platform/stack_guard.h"

#include <cstdint>

#include "platform/structured_exception.h"
#include "sdb/host_abi.h"

extern "C" {

#ifdef _WIN32
// mingw keeps the guard word in a global of the module; a fixed value is
// enough to see the damage of a linear overrun.
std::uintptr_t __stack_chk_guard = static_cast<std::uintptr_t>(0x2B992DDFA232ull);
#endif

[[noreturn]] void __stack_chk_fail(void) {
    if (Win32VGetUseNewSBOHandler() != 0) {
        RaiseException(sdb::kStatusStackBufferOverrun, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    }
    sdb::EndProcessWithStatus(sdb::kStatusStackBufferOverrun);
}

}  // extern "C"
