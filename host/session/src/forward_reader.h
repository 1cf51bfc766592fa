// The file read forward in large pieces beside the session's reading: the
// encoding's text scan and the walk of the block chain for reading in
// ranges.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "file_host_io.h"
#include "sdb/file_format.h"

namespace sdb::host {

// The file read forward in large pieces, each piece a read of the session's
// open file (never its name again) at a position of its own, beside the
// session's reading on another thread (CopyBytesAside); memory stays one
// piece whatever the size, small enough to stay in the processor's cache as
// it is looked at.  A piece is read in whole blocks of the C library's
// buffer, from where one begins, so that where the read takes the file's
// lock the C library reads them straight into the piece; the bytes of the
// piece before that still to be looked at are kept, not read again.  The 64
// bytes after the bytes read are zero, so that a text's last bytes can be
// looked at in a group of 64.
class ForwardReader {
  public:
    static constexpr int64_t kAlign = FileHostIo::kFileBuffer;
    static constexpr size_t kPiece = 4 * kAlign;
    // The most bytes asked for at once: the largest block.  After the bytes
    // kept (fewer than those asked for), whole blocks of the C library's
    // buffer hold them; so do the blocks from the start of the one they
    // begin in.
    static constexpr size_t kMostAsked = sdb::format::kBlockHeaderSize + sdb::format::kMaxBlockBodySize;
    static_assert((kPiece - kMostAsked) / kAlign * kAlign >= kMostAsked && kPiece >= kAlign + kMostAsked);
    static constexpr size_t kSlack = 64;

    explicit ForwardReader(FileHostIo& file)
        : file_(file), size_(file.size()), piece_(std::make_unique_for_overwrite<uint8_t[]>(kPiece + kSlack)) {}

    // The `count` bytes at `at` (at most 65539, at or after those asked for
    // before), or null where they do not all lie in the file or it cannot be
    // read.
    const uint8_t* At(int64_t at, size_t count) {
        // The bytes read all lie in the file.
        if (at >= start_ && at + static_cast<int64_t>(count) <= start_ + static_cast<int64_t>(filled_)) {
            return piece_.get() + (at - start_);
        }
        if (at < 0 || count > kMostAsked || at > size_ || static_cast<int64_t>(count) > size_ - at) return nullptr;
        return Load(at) ? piece_.get() + (at - start_) : nullptr;
    }
    bool failed() const { return failed_; }

  private:
    // A piece from `at` on: the bytes from there that were read are kept,
    // and the read goes on from the end of what was read, a multiple of
    // kAlign; else the piece begins at the start of the block `at` lies in.
    bool Load(int64_t at) {
        const int64_t end = start_ + static_cast<int64_t>(filled_);
        size_t kept = 0;
        if (at >= start_ && at <= end && end % kAlign == 0) {
            kept = static_cast<size_t>(end - at);
            std::memmove(piece_.get(), piece_.get() + (at - start_), kept);
            start_ = at;
        } else {
            start_ = at - at % kAlign;
        }
        filled_ = kept;
        const size_t room = (kPiece - kept) / kAlign * kAlign;  // whole blocks of the C library's buffer
        const int64_t n = file_.CopyBytesAside(start_ + static_cast<int64_t>(kept), piece_.get() + kept, room);
        if (n < 0) {
            failed_ = true;
            return false;
        }
        filled_ += static_cast<size_t>(n);
        std::memset(piece_.get() + filled_, 0, kSlack);
        return true;
    }

    FileHostIo& file_;
    const int64_t size_;
    std::unique_ptr<uint8_t[]> piece_;
    int64_t start_ = 0;  // the file offset of the piece's first byte
    size_t filled_ = 0;  // the bytes of the piece read
    bool failed_ = false;
};

}  // namespace sdb::host
