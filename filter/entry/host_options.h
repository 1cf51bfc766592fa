// The host's global options that the filter reads.  The filter has no
// configuration of its own: what it takes from its host is asked here, through
// UTGetGlobalOption of the host's utility library, and handed to the layer
// that uses it.
#pragma once

#include <cstdint>

namespace sdb {

// The input buffer size when the host cannot deliver option 111.
inline constexpr uint32_t kDefaultBufferSize = 2048;

// Option 111: the input buffer size, its first 32 bits read as a number of
// kilobytes and multiplied by 1024 in unsigned 32-bit arithmetic (not
// bounded, so it may wrap); kDefaultBufferSize when the option is not
// delivered.
uint32_t InputBufferSize();

}  // namespace sdb
