// What the compiler's stack protector calls: a function that keeps a buffer on
// its stack checks a guard word before it returns and calls __stack_chk_fail
// when the word was overwritten.  The filter supplies both the handler and,
// with mingw, the guard word (stack_guard.cpp).
#pragma once

#include <cstdint>

extern "C" {

#ifdef _WIN32
extern std::uintptr_t __stack_chk_guard;
#endif

[[noreturn]] void __stack_chk_fail(void);

}  // extern "C"
