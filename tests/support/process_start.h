#pragma once

#ifdef _WIN32
#include <windows.h>

namespace sdb::testing {

// Calls `start` (a CreateProcess call) until it succeeds, at most five
// times.  Under wine a process start now and then fails on a loaded machine
// and succeeds when tried again; a program that truly cannot start fails
// every try.  On failure `*failure` is the last try's error code.
template <typename Start>
bool StartTryingAgain(Start start, DWORD* failure) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) Sleep(100 * attempt);
        if (start()) return true;
        *failure = GetLastError();
    }
    return false;
}

}  // namespace sdb::testing

#endif
