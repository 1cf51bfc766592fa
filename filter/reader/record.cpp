// Reading one record: its flag bytes, then one value per field in the packed
// or the fixed layout, then the record break.

#include <cstring>

#include "reader/output_routines.h"
#include "reader/reader.h"
#include "reader/record_in_buffer.h"
#include "reader/text_copy.h"

namespace {

using namespace sdb;

using format::IsEightByteType;
using format::IsTextType;
using format::kEightByteValueSize;

void SkipBytes(InputStream* stream, int32_t count) {
    if (count > 0 && BufferedBytes(stream) >= static_cast<uint32_t>(count)) {
        Advance(stream, static_cast<uint32_t>(count));
        return;
    }
    for (int32_t i = 0; i < count; ++i) NextByte(stream);
}

void ReadFlagBytes(FilterProc* proc, InputStream* stream) {
    const int16_t count = proc->fieldCount;
    FieldDescriptor* fields = proc->fields;
    if (count > 0 && BufferedBytes(stream) >= static_cast<uint32_t>(count)) {
        SetNoValueFlags(fields, BufferedData(stream), count, BufferedBytes(stream));
        Advance(stream, static_cast<uint32_t>(count));
        return;
    }
    for (int16_t i = 0; i < count; ++i) {
        fields[i].noValue = format::IsNoValueFlag(static_cast<uint8_t>(NextByte(stream))) ? 1 : 0;
    }
}

// Reads the text of field k into textBuf: at most its width and at most the
// text limit of characters, up to and including a zero byte, a tilde reported
// as a space.
// In the packed layout a text that stops at its limit without a zero byte is
// followed by one byte that is dropped.  A width of 0 or less reads nothing.
void ReadTextValue(int16_t k, FilterProc* proc) {
    InputStream* stream = proc->stream;
    const int16_t width = proc->fields[k].width;
    const int limit = static_cast<int>(format::TextCharacterLimit(width));
    int length = 0;
    bool endedByZero = false;
    if (limit > 0 && BufferedBytes(stream) > static_cast<uint32_t>(limit)) {
        // The text and the byte after it lie in the buffer: take them at once.
        const CopiedText text = CopyText(proc->textBuf, BufferedData(stream), static_cast<size_t>(limit),
                                         BufferedBytes(stream), sizeof proc->textBuf);
        endedByZero = text.endedByZero;
        length = static_cast<int>(text.length);
        Advance(stream, static_cast<uint32_t>(endedByZero ? length + 1 : length));
    } else {
        while (length < limit) {
            uint8_t c = static_cast<uint8_t>(NextByte(stream));
            if (c == 0) {
                endedByZero = true;
                break;
            }
            if (c == kTilde) c = ' ';
            proc->textBuf[length++] = c;
        }
    }
    proc->textBuf[length] = 0;
    if (proc->fixedLayout == 0 && limit > 0 && !endedByZero) NextByte(stream);
    CallOutFieldValue(proc, proc->textBuf);
}

void ReadEightByteValue(uint8_t* destination, FilterProc* proc) {
    InputStream* stream = proc->stream;
    if (BufferedBytes(stream) >= kEightByteValueSize) {
        std::memcpy(destination, BufferedData(stream), kEightByteValueSize);
        Advance(stream, kEightByteValueSize);
        return;
    }
    for (uint32_t i = 0; i < kEightByteValueSize; ++i) destination[i] = static_cast<uint8_t>(NextByte(stream));
}

// Reports the value of field k, or its absence, and reads past it.
void ReadFieldValue(FilterProc* proc, InputStream* stream, int16_t k, uint8_t type, int16_t width, bool noValue) {
    if (IsTextType(type)) {
        if (noValue) {
            NextByte(stream);  // a missing text takes one byte, whatever its width
            CallOutFieldValue(proc, nullptr);
        } else {
            ReadTextValue(k, proc);
        }
    } else if (IsEightByteType(type)) {
        if (noValue) {
            SkipBytes(stream, width);
            CallOutFieldValue(proc, nullptr);
        } else {
            uint8_t value[kEightByteValueSize];
            ReadEightByteValue(value, proc);
            CallOutFieldValue(proc, value);
        }
    }
    // Any other type takes no bytes and is not reported.
}

// The value loop from field `first` on: every field in order, in the fixed
// layout each value read from the start of its own area.
void ReadValues(FilterProc* proc, InputStream* stream, int16_t first) {
    const FieldDescriptor* fields = proc->fields;
    const int16_t count = proc->fieldCount;
    const bool fixed = proc->fixedLayout != 0;
    const uint32_t valuesPos = proc->readPosition.valuesPos;
    int32_t areaEnd = 0;  // sum of the widths of the fields handled so far
    for (int16_t k = 0; k < first; ++k) areaEnd += fields[k].width;
    for (int16_t k = first; k < count; ++k) {
        const FieldDescriptor field = fields[k];
        ReadFieldValue(proc, stream, k, field.type, field.width, field.noValue != 0);
        proc->fieldIndex = static_cast<int16_t>(k + 1);
        if (fixed) {
            areaEnd += field.width;
            SeekTo(stream, valuesPos + static_cast<uint32_t>(areaEnd));
        }
    }
}

}  // namespace

namespace sdb {

uint16_t ReadRecord(FilterProc* proc, InputStream* stream, uint32_t recordPos, bool* metEndOfData) {
    proc->stream = stream;
    if (proc->inReadLoop == 0) SeekTo(stream, recordPos);
    proc->fieldIndex = 0;  // every record starts at its first field
    const uint32_t endsBefore = stream->endsGiven;
    // Without a field table (it could not be allocated, or it describes fewer
    // fields than a later open found) a record is only its record break.
    const bool withTable = FieldTableCoversFieldCount(proc);
    if (withTable && RecordLiesInBuffer(proc, stream)) {
        const int16_t read = ReadRecordInBuffer(proc, stream);
        if (read < proc->fieldCount) ReadValues(proc, stream, read);
    } else {
        if (withTable) ReadFlagBytes(proc, stream);
        proc->readPosition.valuesPos = Tell(stream);
        if (withTable) ReadValues(proc, stream, 0);
    }
    *metEndOfData = stream->endsGiven != endsBefore;
    if (proc->inReadLoop != 0) WalkBlockChain(proc, stream, proc->readPosition.nextBlockPos);
    ++proc->readPosition.recordIndex;
    proc->stopRequested = CallOutBreak(proc, SDB_BREAK_RECORD, recordPos);
    return proc->stopRequested;
}

}  // namespace sdb
