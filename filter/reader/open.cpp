// Opening a document: the host's filter information, the header values and
// the walk to the first record.

#include <cstring>

#include "reader/output_routines.h"
#include "reader/reader.h"

namespace {

constexpr char kDisplayName[] = SDB_DISPLAY_NAME;

static_assert(offsetof(FilterInfo, kind) == 0);
static_assert(offsetof(FilterInfo, version) == 4);
static_assert(offsetof(FilterInfo, name) == 12);
// The 15 bytes are 14 characters and the terminating zero, so the memcpy below also ends the name.
static_assert(sizeof(kDisplayName) == 15);

void FillFilterInfo(FilterInfo* info) {
    info->kind = SDB_FILTER_INFO_KIND;
    info->version = SDB_FILTER_INFO_VERSION;
    std::memcpy(info->name, kDisplayName, sizeof kDisplayName);
}

}  // namespace

namespace sdb {

// Fills the filter information before any read, so the host has it even when the result is -3. The
// header values must be read before the walk, which starts at the block offset they give.
int16_t OpenDocument(FilterProc* proc, InputStream* stream, FilterInfo* info) {
    FillFilterInfo(info);
    proc->stream = stream;
    proc->readPosition.recordIndex = 0;
    proc->fieldIndex = 0;
    proc->inReadLoop = 0;

    SeekTo(stream, format::kRecordCountOffset);
    proc->recordCount = NextWord(stream);
    NextWord(stream);
    proc->firstBlockPos = static_cast<int16_t>(NextWord(stream));
    NextWord(stream);
    SeekTo(stream, format::kFieldCountOffset);
    proc->fieldCount = static_cast<int16_t>(NextWord(stream));
    proc->fixedLayout = static_cast<int16_t>(NextByte(stream));  // 0xFFFF past the end widens to -1

    const uint32_t firstBlock = FirstBlockOffset(proc);
    SeekTo(stream, firstBlock);
    proc->readPosition.blockStart = firstBlock;
    // This read also consumes byte 0 of the block header, as WalkBlockChainAfterByte0 expects. The
    // 16-bit result is compared without narrowing, so a data byte 0xFF is not taken for the end.
    if (NextByte(stream) == kEndOfData) {
        CallOutBreak(proc, SDB_BREAK_END_OF_DATA, 0);
        proc->inReadLoop = 0;
        return -3;
    }
    WalkBlockChainAfterByte0(proc, stream);
    return 0;
}

}  // namespace sdb
