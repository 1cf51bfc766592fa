// The module sdbdump loads for --report's SHA-256 (libsdbdump_digest.so):
// the one part of sdbdump linked with nettle.

#include "digest_module.h"

extern "C" const SdbdumpDigestRoutines* sdbdump_digest_routines(void) {
    static const SdbdumpDigestRoutines routines = {
        .sha256_init = nettle_sha256_init,
        .sha256_update = nettle_sha256_update,
        .sha256_digest = nettle_sha256_digest,
    };
    return &routines;
}
