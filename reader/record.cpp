// Reading one record: its flag bytes, then one value per field in the packed
// or the fixed layout, then the record break.

#include "sdb/reader/output_routines.h"
#include "sdb/reader/reader.h"

namespace {

using namespace sdb;

// A flag byte of one of these values: the record holds no value for the field.
constexpr uint8_t kNoValueFlagA = 9;
constexpr uint8_t kNoValueFlagB = 3;

constexpr uint8_t kTilde = 0x7E;

bool IsTextType(uint8_t type) { return type == SDB_TYPE_TEXT || type == SDB_TYPE_LONG_TEXT; }
bool IsEightByteType(uint8_t type) { return type >= SDB_TYPE_NUMBER && type <= SDB_TYPE_TIME; }

void SkipBytes(InputStream* stream, int32_t count) {
    for (int32_t i = 0; i < count; ++i) NextByte(stream);
}

void ReadFlagBytes(FilterProc* proc, InputStream* stream) {
    for (int16_t i = 0; i < proc->fieldCount; ++i) {
        const uint8_t flag = static_cast<uint8_t>(NextByte(stream));
        proc->fields[i].noValue = (flag == kNoValueFlagA || flag == kNoValueFlagB) ? 1 : 0;
    }
}

}  // namespace

namespace sdb {

// Reads the text of field k into textBuf: at most its width and at most 1024
// characters, up to and including a zero byte, a tilde reported as a space.
// In the packed layout a text that stops at its limit without a zero byte is
// followed by one byte that is dropped.  A width of 0 or less reads nothing.
void ReadTextValue(int16_t k, FilterProc* proc) {
    InputStream* stream = proc->stream;
    const int16_t width = proc->fields[k].width;
    int16_t i = 0;
    bool endedByZero = false;
    while (i < width && i < kTextLimit) {
        uint8_t c = static_cast<uint8_t>(NextByte(stream));
        if (c == 0) {
            endedByZero = true;
            break;
        }
        if (c == kTilde) c = ' ';
        proc->textBuf[i++] = c;
    }
    proc->textBuf[i] = 0;
    if (proc->fixedLayout == 0 && width > 0 && !endedByZero) NextByte(stream);
    CallOutFieldValue(proc, proc->textBuf);
}

void ReadEightByteValue(uint8_t* destination, FilterProc* proc) {
    InputStream* stream = proc->stream;
    for (int i = 0; i < 8; ++i) destination[i] = static_cast<uint8_t>(NextByte(stream));
}

uint16_t ReadRecord(FilterProc* proc, InputStream* stream, uint32_t recordPos) {
    proc->stream = stream;
    if (proc->inReadLoop == 0) SeekTo(stream, recordPos);
    proc->fieldIndex = 0;  // every record starts at its first field
    if (proc->fields != nullptr) ReadFlagBytes(proc, stream);
    proc->readPosition.valuesPos = Tell(stream);

    if (proc->fields != nullptr) {
        int32_t areaEnd = 0;  // sum of the widths of the fields handled so far
        for (int16_t step = 0; step < proc->fieldCount; ++step) {
            const int16_t k = proc->fieldIndex;
            const FieldDescriptor& field = proc->fields[k];
            if (IsTextType(field.type)) {
                if (field.noValue != 0) {
                    NextByte(stream);
                    CallOutFieldValue(proc, nullptr);
                } else {
                    ReadTextValue(k, proc);
                }
            } else if (IsEightByteType(field.type)) {
                if (field.noValue != 0) {
                    SkipBytes(stream, field.width);
                    CallOutFieldValue(proc, nullptr);
                } else {
                    uint8_t value[8];
                    ReadEightByteValue(value, proc);
                    CallOutFieldValue(proc, value);
                }
            }
            ++proc->fieldIndex;
            if (proc->fixedLayout != 0) {
                areaEnd += field.width;
                SeekTo(stream, proc->readPosition.valuesPos + static_cast<uint32_t>(areaEnd));
            }
        }
    }

    if (proc->inReadLoop != 0) WalkBlockChain(proc, stream, proc->readPosition.nextBlockPos);
    ++proc->readPosition.recordIndex;
    proc->stopRequested = CallOutBreak(proc, SDB_BREAK_RECORD, recordPos);
    return proc->stopRequested;
}

}  // namespace sdb

extern "C" int16_t VwStreamReadRecord(InputStream* stream, uint32_t recordPos, FilterProc* proc) {
    return static_cast<int16_t>(sdb::ReadRecord(proc, stream, recordPos));
}
