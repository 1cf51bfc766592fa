// Structured exceptions and the ending of the process.  Windows has both in
// KERNEL32; on POSIX they are mapped onto signals and the process status:
//
//   RaiseException(code, flags, ...)  raises SIGABRT; when a handler returns or
//                                     the signal is ignored and the exception is
//                                     not continuable, the process ends with
//                                     status (code & 0xFF).
//   EndProcessWithStatus(code)        ends the process at once with status
//                                     (code & 0xFF), running no atexit handler.
//
// For the stack overrun code 0xC0000409 the POSIX status is therefore 9.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
using DWORD = std::uint32_t;
using ULONG_PTR = std::uintptr_t;
inline constexpr DWORD EXCEPTION_NONCONTINUABLE = 0x1;
void RaiseException(DWORD code, DWORD flags, DWORD argumentCount, const ULONG_PTR* arguments);
#endif

namespace sdb {

// The Windows status of a stack buffer overrun.
inline constexpr std::uint32_t kStatusStackBufferOverrun = 0xC0000409u;

[[noreturn]] void EndProcessWithStatus(std::uint32_t status);

}  // namespace sdb
