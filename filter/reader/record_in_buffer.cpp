#include "reader/record_in_buffer.h"

#include <cstring>

#include "reader/output_routines.h"
#include "reader/text_copy.h"

namespace {

using namespace sdb;

// Reads the text at `at` into textBuf, up to its width, the text limit of
// characters and a zero byte; the bytes it takes: the zero byte and, in the
// packed layout, the byte after a text that stopped at its limit count among
// them.
[[gnu::always_inline]] inline uint8_t* ReadText(FilterProc* proc, uint8_t* at, const uint8_t* end, int16_t width,
                                                bool fixed) {
    const int limit = static_cast<int>(format::TextCharacterLimit(width));
    size_t length = 0;
    if (limit > 0) {
        const CopiedText text = CopyText(proc->textBuf, at, static_cast<size_t>(limit), static_cast<size_t>(end - at),
                                         sizeof proc->textBuf);
        length = text.length;
        at += length + (text.endedByZero || !fixed ? 1 : 0);
    }
    proc->textBuf[length] = 0;
    return at;
}

// The value loop of ReadRecordInBuffer for one layout.  In the fixed layout
// every value is read from the start of its own area and the stream is then
// placed at the next area, as the seek after each field does; all of those
// lie inside the buffer.
template <bool kFixed>
int16_t ReadValuesInBuffer(FilterProc* proc, InputStream* stream, int16_t count, uint32_t valuesPos) {
    const FieldDescriptor* const fields = proc->fields;
    uint8_t* const values = stream->cursor;
    uint8_t* const end = values + BufferedBytes(stream);  // the buffer's last byte and one
    uint8_t* cursor = values;                             // where the stream stands
    uint32_t area = 0;  // fixed layout: where the next value area begins, from the first value byte
    for (int16_t k = 0; k < count; ++k) {
        const FieldDescriptor field = fields[k];
        const bool text = format::IsTextType(field.type);
        if (text || format::IsEightByteType(field.type)) {
            uint8_t* at = cursor;
            const void* value = nullptr;
            uint8_t eightBytes[format::kEightByteValueSize];
            if (field.noValue != 0) {
                // A missing text takes one byte, whatever its width; a missing
                // 8-byte value its width.
                at += text ? 1 : format::AreaBytes(field.width);
            } else if (text) {
                at = ReadText(proc, at, end, field.width, kFixed);
                value = proc->textBuf;
            } else {
                std::memcpy(eightBytes, at, sizeof eightBytes);
                at += sizeof eightBytes;
                value = eightBytes;
            }
            // The routine finds the stream after the value's bytes.
            stream->cursor = at;
            stream->remaining = static_cast<int32_t>(end - at);
            cursor = at;
            const uint32_t moves = stream->moves;
            CallOutFieldValue(proc, value);
            if (MovedSince(stream, moves)) {
                // The routine moved the stream: the rest is read byte by byte
                // from where it stands, after this field's step.
                proc->fieldIndex = static_cast<int16_t>(k + 1);
                if (kFixed) SeekTo(stream, valuesPos + area + static_cast<uint32_t>(field.width));
                return static_cast<int16_t>(k + 1);
            }
        }
        // Any other type takes no bytes and is not reported.
        proc->fieldIndex = static_cast<int16_t>(k + 1);
        if (kFixed) {
            area += static_cast<uint32_t>(field.width);
            cursor = values + area;  // the seek to the next value area
        }
    }
    stream->cursor = cursor;
    stream->remaining = static_cast<int32_t>(end - cursor);
    return count;
}

}  // namespace

namespace sdb {

int16_t ReadRecordInBuffer(FilterProc* proc, InputStream* stream) {
    const int16_t count = proc->fieldCount > 0 ? proc->fieldCount : 0;
    FieldDescriptor* const fields = proc->fields;
    SetNoValueFlags(fields, BufferedData(stream), count, BufferedBytes(stream));
    Advance(stream, static_cast<uint32_t>(count));
    const uint32_t valuesPos = Tell(stream);
    proc->readPosition.valuesPos = valuesPos;
    return proc->fixedLayout != 0 ? ReadValuesInBuffer<true>(proc, stream, count, valuesPos)
                                  : ReadValuesInBuffer<false>(proc, stream, count, valuesPos);
}

}  // namespace sdb
