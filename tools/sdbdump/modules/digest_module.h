// What sdbdump's digest module (modules/digest_module.cpp, Linux) exports,
// by name, and the library's name: sdbdump looks it up for --report's
// SHA-256, so that no other run loads nettle.
#pragma once

#include <nettle/sha2.h>

#define SDBDUMP_DIGEST_MODULE "sdbdump_digest"

// nettle's SHA-256 calls, each member named and typed as the call it holds.
struct SdbdumpDigestRoutines {
    decltype(&::nettle_sha256_init) sha256_init;
    decltype(&::nettle_sha256_update) sha256_update;
    decltype(&::nettle_sha256_digest) sha256_digest;
};

extern "C" {
const SdbdumpDigestRoutines* sdbdump_digest_routines(void);
}
