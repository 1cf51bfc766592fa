#include "reader/reader.h"

namespace sdb {

void WalkBlockChainAfterByte0(FilterProc* proc, InputStream* stream) {
    for (;;) {
        // A header byte past the end of the data counts as 0xFF: such a kind
        // holds a record and ends the walk, and lengths never count backwards.
        uint8_t kind;
        uint32_t length;
        if (BufferedBytes(stream) >= 3) {
            // The rest of the header lies in the buffer: taken at once.
            const uint8_t* header = BufferedData(stream);
            kind = header[0];
            length = header[1] + 256u * header[2];
            Advance(stream, 3);
        } else {
            kind = static_cast<uint8_t>(NextByte(stream));
            const uint8_t lengthLow = static_cast<uint8_t>(NextByte(stream));
            const uint8_t lengthHigh = static_cast<uint8_t>(NextByte(stream));
            length = lengthLow + 256u * lengthHigh;
        }
        const uint32_t next = Tell(stream) + length;
        proc->readPosition.nextBlockPos = next;
        if (!format::IsPassedOverBlockKind(kind)) break;  // 0xC0, 0x81, ... hold a record
        SeekTo(stream, next);
        NextByte(stream);  // byte 0 of the next header is not interpreted
    }
    proc->readPosition.recordPos = static_cast<int32_t>(Tell(stream));
}

void WalkBlockChain(FilterProc* proc, InputStream* stream, uint32_t blockOffset) {
    SeekTo(stream, blockOffset);
    NextByte(stream);
    WalkBlockChainAfterByte0(proc, stream);
}

}  // namespace sdb
