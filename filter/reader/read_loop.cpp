// The read loop: record after record until the header's record count is
// reached, the host's break routine asks to stop, no data is left where the
// next record should begin, or a record ran into the end of the data.

#include "reader/output_routines.h"
#include "reader/reader.h"

namespace {

using namespace sdb;

int16_t EndOfData(FilterProc* proc, int16_t result) {
    CallOutBreak(proc, SDB_BREAK_END_OF_DATA, 0);
    proc->inReadLoop = 0;
    return result;
}

// True when the next record's first byte lies inside the data.  Either way
// the stream is put back at the record (an in-buffer seek when a byte came).
// A byte in the buffer is a byte of the data, and the seek does not depend on
// where in the buffer the stream stood: it is not taken.
bool NextRecordHasData(FilterProc* proc, InputStream* stream) {
    const bool buffered = BufferedBytes(stream) > 0;
    const uint16_t first = buffered ? 0 : NextByte(stream);
    SeekTo(stream, static_cast<uint32_t>(proc->readPosition.recordPos));
    return first != kEndOfData;
}

}  // namespace

namespace sdb {

int16_t ReadLoop(FilterProc* proc, InputStream* stream) {
    proc->stream = stream;
    proc->inReadLoop = 1;
    if (proc->readPosition.recordPos < static_cast<int32_t>(FirstBlockOffset(proc))) return EndOfData(proc, -1);
    for (;;) {
        if (proc->readPosition.recordIndex == proc->recordCount) return EndOfData(proc, 1);
        // A file cut short delivers no records past its end.
        if (!NextRecordHasData(proc, stream)) return EndOfData(proc, -1);
        bool metEndOfData = false;
        ReadRecord(proc, stream, static_cast<uint32_t>(proc->readPosition.recordPos), &metEndOfData);
        proc->fieldIndex = 0;
        if (proc->stopRequested != 0) {
            proc->inReadLoop = 0;
            return 0;
        }
        // A record whose flag bytes or values ran into the end of the data is
        // the last one delivered: the records after it could only read the
        // same missing bytes again, each one a host call.  The reading
        // position names the next record all the same.
        if (metEndOfData) return EndOfData(proc, -1);
    }
}

}  // namespace sdb
