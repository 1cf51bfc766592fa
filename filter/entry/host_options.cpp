/*
 * Turns the host's option bytes into the buffer size that VwLocalUp gives a new input stream.
 */
#include "entry/host_options.h"

#include "sdb/host_abi.h"

namespace sdb {

uint32_t InputBufferSize() {
    unsigned char value[16] = {};
    uint32_t size = sizeof value;
    if (UTGetGlobalOption(SDB_OPTION_BUFFER_KB, value, &size) != 0) return kDefaultBufferSize;
    const uint32_t kilobytes = static_cast<uint32_t>(value[0]) | static_cast<uint32_t>(value[1]) << 8 |
                               static_cast<uint32_t>(value[2]) << 16 | static_cast<uint32_t>(value[3]) << 24;
    // The product wraps from 4194304 kilobytes on; that value itself gives 0.
    return kilobytes * 1024u;
}

}  // namespace sdb
