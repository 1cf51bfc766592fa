#include "stream/input_stream.h"

#include "platform/process_heap.h"

namespace sdb {

namespace {

// Puts the host object where the stream's next read must start, asking it for
// its position first and moving it only when it stands elsewhere.
void RealignHostObject(InputStream* stream, bool use64) {
    HostIo* io = stream->io;
    if (use64) {
        int64_t position = 0;
        io->tell64(io, &position);
        if (stream->bufferStart != position) io->seek64(io, 0, stream->bufferStart);
    } else {
        uint32_t position = 0;
        io->tell(io, &position);
        const uint32_t expected = static_cast<uint32_t>(stream->bufferStart);
        if (static_cast<uint64_t>(stream->bufferStart) != position) io->seek(io, 0, expected);
    }
}

}  // namespace

InputStream* CreateInputStream(HostIo* io, uint32_t bufferSize) {
    auto* stream = static_cast<InputStream*>(ProcessHeapAlloc(sizeof(InputStream), false));
    if (stream == nullptr) return nullptr;
    stream->allocBase = stream;
    stream->buffer = static_cast<uint8_t*>(ProcessHeapAlloc(bufferSize, false));
    if (stream->buffer == nullptr) {
        ProcessHeapFree(stream->allocBase);
        return nullptr;
    }
    stream->io = io;
    stream->bufferSize = bufferSize;
    stream->bufferStart = 0;
    stream->filled = 0;
    stream->remaining = 0;
    stream->cursor = stream->buffer;
    stream->endsGiven = 0;
    stream->moves = 0;
    return stream;
}

HostIo* DestroyInputStream(InputStream* stream) {
    HostIo* io = stream->io;
    if (stream->buffer != nullptr) ProcessHeapFree(stream->buffer);
    ProcessHeapFree(stream->allocBase);
    return io;
}

[[gnu::noinline]] uint16_t Refill(InputStream* stream) {
    ++stream->moves;
    HostIo* io = stream->io;
    const bool use64 = io->getInfo(io, SDB_HOSTIO_INFO_REALIGN, nullptr) == 0;
    stream->bufferStart += stream->filled;
    RealignHostObject(stream, use64);
    if (io->read(io, stream->buffer, stream->bufferSize, &stream->filled) != 0) {
        stream->filled = 0;
        stream->remaining = -1;
    }
    // A host that claims more than it was asked for cannot make the stream
    // deliver bytes from outside its buffer.
    if (stream->filled > stream->bufferSize) stream->filled = stream->bufferSize;
    stream->cursor = stream->buffer + 1;
    if (stream->filled == 0) {
        stream->remaining = -1;
        ++stream->endsGiven;
        return kEndOfData;
    }
    stream->remaining = static_cast<int32_t>(stream->filled - 1);
    return stream->buffer[0];
}

[[gnu::noinline]] int32_t SeekOutsideBuffer(InputStream* stream, uint32_t offset) {
    stream->filled = 0;
    stream->remaining = 0;
    HostIo* io = stream->io;
    const int32_t status = io->seek(io, 0, offset);
    stream->bufferStart = static_cast<int32_t>(offset);  // widened with its sign
    return status;
}

}  // namespace sdb
