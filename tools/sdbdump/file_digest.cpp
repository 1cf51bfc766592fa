/*
 * Computes the SHA-256 of a session's file as lower-case hex. FileSha256 reads the file in chunks
 * and feeds a Digest, which uses the system's BCrypt on Windows and nettle from a loaded module
 * elsewhere. Both versions put failure off until Finish returns false, and the caller then gets an
 * empty string.
 */
#include "file_digest.h"

#include <cstdint>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <memory>

#include "digest_module.h"
#include "run.h"
#include "sdb/host/module_library.h"
#endif

namespace sdb::tools::dump {

namespace {

constexpr size_t kDigestBytes = 32;
constexpr size_t kChunk = size_t{1} << 20;

#ifdef _WIN32
// A SHA-256 of the system's: one object, fed piece by piece.
class Digest {
  public:
    Digest() {
        // A negative status is a failure, and && keeps the hash from being created without a
        // provider.
        ok_ = BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
              BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0) >= 0;
    }
    ~Digest() {
        // The hash goes before the provider it was created from.
        if (hash_ != nullptr) BCryptDestroyHash(hash_);
        if (algorithm_ != nullptr) BCryptCloseAlgorithmProvider(algorithm_, 0);
    }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    void Update(const uint8_t* bytes, size_t n) {
        // Once a step has failed ok_ stays false, so later pieces are skipped. The cast to ULONG
        // holds because FileSha256 passes at most kChunk bytes, 1048576.
        ok_ = ok_ && BCryptHashData(hash_, const_cast<PUCHAR>(bytes), static_cast<ULONG>(n), 0) >= 0;
    }
    bool Finish(uint8_t* out) { return ok_ && BCryptFinishHash(hash_, out, kDigestBytes, 0) >= 0; }

  private:
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
    bool ok_ = false;
};
#else
// nettle's calls as the module hands them, the module loaded once per
// process; null, told once, when it cannot be.
const SdbdumpDigestRoutines* Nettle() {
    // Static like the routines, so that the library stays loaded while their pointers are in use.
    static std::unique_ptr<sdb::host::ModuleLibrary> module;
    // The initializer runs once, so a failed load is neither tried nor told again.
    static const SdbdumpDigestRoutines* const routines = []() -> const SdbdumpDigestRoutines* {
        const std::string path = sdb::host::LibraryPathForProgram(SDBDUMP_DIGEST_MODULE);
        std::string error;
        const SdbdumpDigestRoutines* loaded =
            sdb::host::LoadRoutines<SdbdumpDigestRoutines>(path, "sdbdump_digest_routines", &module, &error);
        if (loaded == nullptr) Warning(error + ": the report gives no SHA-256");
        return loaded;
    }();
    return routines;
}

class Digest {
  public:
    Digest() : nettle_(Nettle()) {
        if (nettle_ != nullptr) nettle_->sha256_init(&context_);
    }
    void Update(const uint8_t* bytes, size_t n) {
        if (nettle_ != nullptr) nettle_->sha256_update(&context_, n, bytes);
    }
    bool Finish(uint8_t* out) {
        if (nettle_ == nullptr) return false;
        nettle_->sha256_digest(&context_, kDigestBytes, out);
        return true;
    }

  private:
    const SdbdumpDigestRoutines* nettle_;
    sha256_ctx context_;
};
#endif

}  // namespace

std::string FileSha256(SdbSession* session) {
    Digest digest;
    std::vector<uint8_t> chunk(kChunk);
    const int64_t size = SdbSessionFileSize(session);
    for (int64_t at = 0; at < size;) {
        const int64_t got = SdbSessionFileBytes(session, at, chunk.data(), chunk.size());
        // A read that gives nothing before the end drops the whole result, as a digest of part of
        // the file would pass for the real one. Short reads are fine, since at moves on by what
        // came.
        if (got <= 0) return std::string();
        digest.Update(chunk.data(), static_cast<size_t>(got));
        at += got;
    }
    uint8_t out[kDigestBytes];
    if (!digest.Finish(out)) return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : out) {
        // High half first: the byte 0xA7 adds "a", then "7", and 32 bytes make 64 characters.
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}

}  // namespace sdb::tools::dump
