// hargen: the reference host's utility library.  The filter asks it for the
// host's global options; the host program sets them beforehand.
#pragma once

#include <stdint.h>

#include "sdb/host_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sets the value of a global option: up to 16 bytes, the rest of the 16-byte
// value zero-filled.  From then on UTGetGlobalOption delivers it (result 0).
void UTSetGlobalOption(int32_t option, const void* value, uint32_t size);

// Sets option 111, the filter's input buffer size in kilobytes.
void UTSetBufferSizeKb(uint32_t kilobytes);

// Forgets an option: UTGetGlobalOption then fails for it (result nonzero).
// Every option starts forgotten.
void UTClearGlobalOption(int32_t option);

#ifdef __cplusplus
}
#endif
