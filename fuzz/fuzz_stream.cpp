// Fuzz target: the InputStream alone, against a host object whose behaviour
// the input chooses call by call.  The input:
//
//   byte 0     buffer size: 0xFF 2048 bytes, else (byte % 5) KB, so 0 to 4 KB
//   byte 1     short reads: 0 none, else a read delivers at most that many bytes
//   byte 2     2 or 3 (mod 4): the object's or the buffer's allocation fails
//   bytes 3-4  length n of the data (little-endian, cut to what the input holds)
//   n bytes    the data the host object serves
//   the rest   operations, one byte each and then the operands it takes:
//              bits 0-2 what (Op below); bit 3 reads fail, bit 4 seeks fail,
//              bit 5 get-info answers 0 (64-bit realignment), bit 6 the host
//              object moves itself first (one operand byte), bit 7 tells fail,
//              each for the length of that operation.
//
// Every byte delivered is compared with a model: the byte at the model's
// position, or the end-of-data value past the end, and every Tell with the
// model's position.  Where the host refused a seek or a tell and then read
// elsewhere, the bytes of that buffer are not the stream's to answer for and
// are not compared; a read from the wrong place without such a refusal is a
// fault of the stream's realignment.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_host_io.h"
#include "stream/input_stream.h"
#include "support/heap_seam.h"

namespace {

using sdb::fuzz::FuzzHostIo;

volatile uint32_t bytesSeen;  // keeps the reads of the buffer from being optimised away

enum Op : uint8_t {
    kNextByte = 0,
    kNextBytes = 1,  // operand: count - 1
    kSeekTo = 2,     // operands: see TakeOffset
    kTell = 3,
    kRefill = 4,       // Refill itself when nothing is buffered, else NextByte
    kTakeInStep = 5,   // operand: count; BufferedData/Advance as the readers use them
    kEntryPoints = 6,  // VwStreamSeek then VwStreamTell; operands as kSeekTo
    kScan = 7,         // NextByte until the end of the data, at most 4096 times
};

class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t Word16() { return Byte() | static_cast<uint32_t>(Byte()) << 8; }
    uint32_t Word32() { return Word16() | Word16() << 16; }
    const uint8_t* Take(size_t n, size_t* got) {
        *got = n < size_ - at_ ? n : size_ - at_;
        const uint8_t* out = data_ + at_;
        at_ += *got;
        return out;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct Harness {
    FuzzHostIo host;
    InputStream* stream = nullptr;
    const uint8_t* data = nullptr;
    uint64_t size = 0;

    // The model: the position Tell must give, and whether the last byte
    // delivered was the end-of-data value (the stream then reads again from
    // one before that position).
    // Positions are 32-bit: they wrap as the stream's own do.
    uint32_t position = 0;
    bool atEnd = false;
    uint32_t ReadPosition() const { return atEnd ? position - 1 : position; }

    // Set around the calls that may read.
    bool readAllowed = false;
    uint32_t expectedRead = 0;
    // False when the latest fill came from elsewhere after a refused seek or tell.
    bool fillVerifiable = true;

    static void OnRead(FuzzHostIo* h, void* context) {
        auto* self = static_cast<Harness*>(context);
        SDB_FUZZ_CHECK(self->readAllowed, "the host was read outside NextByte (at %lld)",
                       static_cast<long long>(h->position));
        const bool there = h->position == static_cast<int64_t>(self->expectedRead);
        SDB_FUZZ_CHECK(there || h->refusalsSinceRead > 0,
                       "the stream read at %lld without realigning the host object to %lld",
                       static_cast<long long>(h->position), static_cast<long long>(self->expectedRead));
        self->fillVerifiable = there;
    }

    void CheckTell() const {
        const uint32_t tell = sdb::Tell(stream);
        SDB_FUZZ_CHECK(tell == position, "Tell %u, model %u", tell, position);
    }

    // One byte through NextByte, or through Refill when nothing is buffered.
    uint16_t Next(bool viaRefill) {
        const uint32_t at = ReadPosition();
        const uint64_t readsBefore = host.reads;
        expectedRead = at;
        readAllowed = true;
        const uint16_t value = viaRefill ? sdb::Refill(stream) : sdb::NextByte(stream);
        readAllowed = false;
        const uint64_t reads = host.reads - readsBefore;
        SDB_FUZZ_CHECK(reads <= 1, "one byte took %llu host reads", static_cast<unsigned long long>(reads));
        SDB_FUZZ_CHECK(reads == 1 || !atEnd, "a byte after the end of the data did not ask the host again");
        SDB_FUZZ_CHECK(value <= 0xFF || value == sdb::kEndOfData, "NextByte gave %u", value);
        const bool inData = at < size;
        if (fillVerifiable) {
            if (value == sdb::kEndOfData) {
                SDB_FUZZ_CHECK(!inData || (reads == 1 && (host.lastReadFailed || host.lastReadAsked == 0)),
                               "end of data at %u of %llu", at, static_cast<unsigned long long>(size));
            } else {
                SDB_FUZZ_CHECK(inData && value == data[at], "byte %u at %u, the data holds %d", value, at,
                               inData ? data[at] : -1);
            }
        }
        if (!atEnd) ++position;
        atEnd = value == sdb::kEndOfData;
        CheckTell();
        return value;
    }

    void Seek(uint32_t offset, bool throughEntryPoint) {
        const bool inBuffer = static_cast<int64_t>(offset) >= stream->bufferStart &&
                              static_cast<int64_t>(offset) < stream->bufferStart + static_cast<int64_t>(stream->filled);
        const uint64_t callsBefore = host.calls;
        const uint64_t seeksBefore = host.seeks;
        int32_t status = 0;
        if (throughEntryPoint) {
            const int16_t result = VwStreamSeek(stream, &offset);
            SDB_FUZZ_CHECK(result == 0 || result == -1, "VwStreamSeek gave %d", result);
            status = result;
        } else {
            status = sdb::SeekTo(stream, offset);
        }
        const uint64_t seeks = host.seeks - seeksBefore;
        SDB_FUZZ_CHECK(host.calls - callsBefore == seeks, "a seek made host calls other than a seek");
        SDB_FUZZ_CHECK(seeks == (inBuffer ? 0u : 1u), "a seek %s the buffer made %llu host seeks",
                       inBuffer ? "inside" : "outside", static_cast<unsigned long long>(seeks));
        SDB_FUZZ_CHECK((status != 0) == (seeks == 1 && host.lastSeekFailed), "seek status %d", status);
        position = offset;
        atEnd = false;
        if (throughEntryPoint) {
            uint32_t told = 0xA5A5A5A5;
            SDB_FUZZ_CHECK(VwStreamTell(stream, &told) == 0, "VwStreamTell failed");
            SDB_FUZZ_CHECK(told == offset, "VwStreamTell %u after a seek to %u", told, offset);
        }
        CheckTell();
    }

    void TakeInStep(uint32_t wanted) {
        const uint32_t buffered = sdb::BufferedBytes(stream);
        SDB_FUZZ_CHECK(buffered <= stream->bufferSize, "%u bytes buffered in %u", buffered, stream->bufferSize);
        const uint32_t n = wanted < buffered ? wanted : buffered;
        const uint8_t* bytes = sdb::BufferedData(stream);
        if (fillVerifiable) {
            SDB_FUZZ_CHECK(buffered == 0 || uint64_t{position} + buffered <= size, "%u bytes buffered at %u of %llu",
                           buffered, position, static_cast<unsigned long long>(size));
        }
        uint32_t sum = 0;
        for (uint32_t i = 0; i < n; ++i) {
            sum += bytes[i];  // every byte is read, so ASan sees the buffer's bounds
            if (fillVerifiable) {
                SDB_FUZZ_CHECK(bytes[i] == data[position + i], "buffered byte %u at %u", bytes[i], position + i);
            }
        }
        bytesSeen = sum;
        sdb::Advance(stream, n);
        position += n;
        CheckTell();
    }
};

uint32_t TakeOffset(Input& in, const Harness& h) {
    const uint8_t how = in.Byte();
    switch (how & 3) {
        case 0:
            return in.Word16();  // near the data
        case 1:
            return h.position + static_cast<uint32_t>(static_cast<int8_t>(in.Byte()));  // a short hop
        case 2:
            return in.Word32();  // anywhere
        default:
            return static_cast<uint32_t>(h.size + in.Byte());  // just past the end
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    Input in(input, inputSize);
    const uint8_t sizeByte = in.Byte();
    const uint8_t chunk = in.Byte();
    const uint8_t failAllocation = in.Byte() % 4;
    size_t dataSize = 0;
    const uint8_t* data = in.Take(in.Word16(), &dataSize);

    const uint32_t bufferSize = sizeByte == 0xFF ? 2048u : (sizeByte % 5) * 1024u;

    Harness h;
    h.data = data;
    h.size = dataSize;
    h.host.data = data;
    h.host.size = dataSize;
    h.host.chunk = chunk;
    h.host.onRead = &Harness::OnRead;
    h.host.onReadContext = &h;

    const int64_t liveBefore = sdb::testing::CurrentHeapCounts().live;
    if (failAllocation >= 2) {
        sdb::testing::FailAllocation(failAllocation - 1);
        InputStream* stream = sdb::CreateInputStream(&h.host.io, bufferSize);
        sdb::testing::FailAllocation(0);
        SDB_FUZZ_CHECK(stream == nullptr, "a stream without its %s", failAllocation == 2 ? "object" : "buffer");
        SDB_FUZZ_CHECK(sdb::testing::CurrentHeapCounts().live == liveBefore, "a failed create left blocks");
        return 0;
    }
    h.stream = sdb::CreateInputStream(&h.host.io, bufferSize);
    SDB_FUZZ_CHECK(h.stream != nullptr, "no stream");
    SDB_FUZZ_CHECK(h.stream->bufferSize == bufferSize, "buffer of %u bytes, not %u", h.stream->bufferSize, bufferSize);
    SDB_FUZZ_CHECK(h.host.calls == 0, "create called the host");
    h.CheckTell();

    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        h.host.failReads = (op & 0x08) != 0;
        h.host.failSeeks = (op & 0x10) != 0;
        h.host.getInfoAnswer = (op & 0x20) != 0 ? 0 : 1;
        h.host.failTells = (op & 0x80) != 0;
        if ((op & 0x40) != 0)
            h.host.position = static_cast<int64_t>(in.Byte()) * 37 % static_cast<int64_t>(dataSize + 16);
        switch (static_cast<Op>(op & 7)) {
            case kNextByte:
                h.Next(false);
                break;
            case kNextBytes:
                for (int n = in.Byte() + 1; n > 0; --n) h.Next(false);
                break;
            case kSeekTo:
                h.Seek(TakeOffset(in, h), false);
                break;
            case kTell:
                h.CheckTell();
                break;
            case kRefill:
                h.Next(sdb::BufferedBytes(h.stream) == 0);
                break;
            case kTakeInStep:
                h.TakeInStep(in.Byte());
                break;
            case kEntryPoints:
                h.Seek(TakeOffset(in, h), true);
                break;
            case kScan:
                for (int n = 0; n < 4096 && h.Next(false) != sdb::kEndOfData; ++n) {
                }
                break;
        }
    }

    HostIo* back = sdb::DestroyInputStream(h.stream);
    SDB_FUZZ_CHECK(back == &h.host.io, "destroy gave back another host object");
    SDB_FUZZ_CHECK(sdb::testing::CurrentHeapCounts().live == liveBefore, "the stream left %lld blocks",
                   static_cast<long long>(sdb::testing::CurrentHeapCounts().live - liveBefore));
    return 0;
}
