// The filter's buffered reader over the host's IO object.  Every byte of the
// input comes through NextByte, which is a decrement, a sign test and a load
// while the buffer holds bytes; Refill is the slow path that asks the host.
#pragma once

#include <cstdint>

#include "sdb/host_abi.h"

struct InputStream {
    int32_t remaining;    // buffered bytes not yet delivered; negative: a refill is due
    uint32_t filled;      // bytes the last host read put into the buffer
    int64_t bufferStart;  // input offset of the buffer's first byte
    uint8_t* cursor;      // next byte to deliver
    HostIo* io;           // the host object read from
    void* allocBase;      // this object's own allocation
    uint8_t* buffer;
    uint32_t bufferSize;  // fixed at creation
    uint32_t endsGiven;   // times NextByte has given kEndOfData (it wraps)
    uint32_t moves;       // SeekTo and Refill calls so far (it wraps)
};

namespace sdb {

// What NextByte yields when no byte can be had (end of data or failed read).
inline constexpr uint16_t kEndOfData = 0xFFFF;

// A new stream over `io` with a buffer of `bufferSize` bytes (0 is a valid
// size: every read then asks for no byte), or null when the object or its
// buffer cannot be allocated (nothing then stays allocated).  The stream asks
// the host object nothing until its first NextByte.
InputStream* CreateInputStream(HostIo* io, uint32_t bufferSize);

// Releases the buffer and the stream object; gives back the host's object.
HostIo* DestroyInputStream(InputStream* stream);

// Slow path of NextByte: realigns the host object and reads a buffer full.
uint16_t Refill(InputStream* stream);

// The next byte (0 to 255), or kEndOfData.
[[gnu::always_inline]] inline uint16_t NextByte(InputStream* stream) {
    if (--stream->remaining >= 0) return *stream->cursor++;
    return Refill(stream);
}

// The bytes NextByte would deliver next without asking the host, and where
// they lie.  A reader may take n <= BufferedBytes() of them in one step with
// Advance(): the stream then stands exactly where n NextByte calls leave it.
inline uint32_t BufferedBytes(const InputStream* stream) {
    return stream->remaining > 0 ? static_cast<uint32_t>(stream->remaining) : 0;
}
inline const uint8_t* BufferedData(const InputStream* stream) {
    return stream->cursor;
}
inline void Advance(InputStream* stream, uint32_t n) {
    stream->cursor += n;
    stream->remaining -= static_cast<int32_t>(n);
}

// The slow path of SeekTo: the host object is sought and the buffer dropped.
int32_t SeekOutsideBuffer(InputStream* stream, uint32_t offset);

// Places the stream at an absolute offset.  Within the buffered bytes no host
// call is made; otherwise the host object is sought and the buffer dropped.
// 0, or the nonzero status of the failed host seek.
inline int32_t SeekTo(InputStream* stream, uint32_t offset) {
    ++stream->moves;
    const int64_t target = static_cast<int64_t>(static_cast<uint64_t>(offset));
    if (target >= stream->bufferStart && target < stream->bufferStart + static_cast<int64_t>(stream->filled)) {
        stream->remaining = static_cast<int32_t>(static_cast<uint32_t>(stream->bufferStart) + stream->filled - offset);
        stream->cursor = stream->buffer + stream->filled - stream->remaining;
        return 0;
    }
    return SeekOutsideBuffer(stream, offset);
}

// Tells whether the stream was placed anew (SeekTo) or refilled since `moves`
// was taken from it: a reader that takes bytes straight from the buffer
// across a call it does not control (an output routine, which may seek the
// stream or read through it) goes on through NextByte when it was.
inline bool MovedSince(const InputStream* stream, uint32_t moves) {
    return stream->moves != moves;
}

// The offset of the byte that NextByte delivers next.
inline uint32_t Tell(const InputStream* stream) {
    return static_cast<uint32_t>(stream->bufferStart) + stream->filled - static_cast<uint32_t>(stream->remaining);
}

}  // namespace sdb
