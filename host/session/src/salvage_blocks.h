// The blocks of a file as the salvage scan (salvage.h) sees them: each
// header from the session's own bytes of the file, each record read through
// the filter's direct read by a session of the scan's own that keeps no
// value, and what zero bytes in a record may hide.
#pragma once

#include <cstdint>
#include <vector>

#include "session_impl.h"

namespace sdb::host {

// A block as the scan sees it.
struct Block {
    bool whole = false;  // its header lies inside the file
    bool passedOver = false;
    uint32_t length = 0;
    int64_t end = 0;         // where its length says the next block begins
    int64_t recordEnd = -1;  // a record block read: where its flag bytes and values end (past the file: cut)
};

class BlockReader {
  public:
    explicit BlockReader(SdbSession& s);
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Opens the scan's own session over the file of `s`.
    SdbResult Open();
    int64_t size() const { return size_; }
    // A read of the file failed on the way.
    bool failed() const { return failed_; }

    // The byte at offset; 0 past the end of the file.
    uint8_t Byte(int64_t at) {
        if (at < windowStart_ || at >= windowStart_ + static_cast<int64_t>(window_.size())) Load(at);
        return at >= windowStart_ && at - windowStart_ < static_cast<int64_t>(window_.size())
                   ? window_[static_cast<size_t>(at - windowStart_)]
                   : 0;
    }

    // The block whose header is at `at`; its record is read when its length
    // could be a record's, or always with `readAnyway`.
    Block At(int64_t at, bool readAnyway = false);
    // A passed-over block that ends inside the file, or a record block whose
    // record ends exactly where its length says.
    bool Stands(const Block& b) const {
        if (!b.whole || b.end > size_) return false;
        return b.passedOver || b.recordEnd == b.end;
    }
    // Whether a record block that could stand begins at `at`, from its
    // header alone.
    bool MayStand(int64_t at);
    // Whether a whole block header of zero bytes is at `at`.
    bool ZeroHeaderAt(int64_t at);

    // Whether the zero bytes [from, to) of the record at `position`, which
    // ends at `end`, may hide a change that left the record's end where it
    // was, so that it stands with values it did not hold: they reach a flag
    // byte that could have said "no value" with the field's bytes the same
    // (any field in the fixed layout; in the packed one an empty text, or an
    // 8-byte value of width 8), or the bytes of a value that zero bytes could
    // have replaced (in the packed layout an 8-byte value, as a text's
    // characters are never zero; in the fixed layout any value).  Doubtful
    // too when the values do not add up to the record.
    bool ZerosMayHideDamage(int64_t position, int64_t end, int64_t from, int64_t to);
    // Where the zero bytes that end [position, end) begin, and where those
    // that begin it end.
    int64_t ZerosBefore(int64_t position, int64_t end);
    int64_t ZerosAfter(int64_t position, int64_t end);

  private:
    uint32_t LengthAt(int64_t at) {
        return static_cast<uint32_t>(Byte(at + sdb::format::kBlockLengthOffset) |
                                     Byte(at + sdb::format::kBlockLengthOffset + 1) << 8);
    }
    // Where the record at position ends, as the filter reads it.
    int64_t RecordEnd(int64_t position);
    // The values of the record at position; false when they cannot be had.
    bool RecordValues(int64_t position, std::vector<SdbPendingValue>* values);
    void Load(int64_t at);

    SdbSession& s_;
    SdbSession scan_;
    int64_t size_;
    int64_t most_;  // the most bytes a record's flag bytes and values take
    std::vector<uint8_t> window_;
    int64_t windowStart_ = 0;
    bool failed_ = false;
};

}  // namespace sdb::host
