// tomplex: the reference host's core library.  The filter asks it, when its
// stack guard finds damage, whether to raise a structured exception (nonzero)
// or to end the process (zero).
#pragma once

#include <stdint.h>

#include "sdb/host_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sets what Win32VGetUseNewSBOHandler answers from then on (0 at the start).
void Win32VSetUseNewSBOHandler(int32_t answer);

#ifdef __cplusplus
}
#endif
