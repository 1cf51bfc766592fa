#include "salvage_blocks.h"

#include <algorithm>

#include "document.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"

namespace sdb::host {

namespace {

namespace f = sdb::format;

// The most bytes a record's flag bytes and values take, in either layout.
int64_t MostRecordBytes(const SdbSession& s) {
    int64_t most = static_cast<int64_t>(s.fields.size());
    for (const SdbField& field : s.fields) {
        most += std::max(f::AreaBytes(field.width), f::MostValueBytes(field.type, field.width, s.fixedLayout));
    }
    return most;
}

}  // namespace

BlockReader::BlockReader(SdbSession& s) : s_(s), size_(s.file.size()), most_(MostRecordBytes(s)) {}

BlockReader::~BlockReader() {
    ReleaseDocument(scan_);
}

SdbResult BlockReader::Open() {
    return OpenPositionsSession(s_, scan_);
}

Block BlockReader::At(int64_t at, bool readAnyway) {
    Block b;
    if (at + f::kBlockHeaderSize > size_) return b;
    b.whole = true;
    b.passedOver = f::IsPassedOverBlockKind(Byte(at + f::kBlockKindOffset));
    b.length = LengthAt(at);
    b.end = at + f::kBlockHeaderSize + b.length;
    if (!b.passedOver && (readAnyway || b.length <= most_)) b.recordEnd = RecordEnd(at + f::kBlockHeaderSize);
    return b;
}

bool BlockReader::MayStand(int64_t at) {
    if (at + f::kBlockHeaderSize > size_ || f::IsPassedOverBlockKind(Byte(at + f::kBlockKindOffset))) return false;
    const uint32_t length = LengthAt(at);
    return length > 0 && length <= most_ && at + f::kBlockHeaderSize + length <= size_;
}

bool BlockReader::ZeroHeaderAt(int64_t at) {
    if (at + f::kBlockHeaderSize > size_) return false;
    for (uint32_t i = 0; i < f::kBlockHeaderSize; ++i) {
        if (Byte(at + i) != 0) return false;
    }
    return true;
}

bool BlockReader::ZerosMayHideDamage(int64_t position, int64_t end, int64_t from, int64_t to) {
    if (from >= to) return false;
    std::vector<SdbPendingValue> values;
    if (!RecordValues(position, &values)) return true;
    const bool fixed = s_.fixedLayout;
    int64_t at = position + static_cast<int64_t>(s_.fields.size());
    for (size_t i = 0; i < s_.fields.size(); ++i) {
        const SdbField& field = s_.fields[i];
        if (field.valueIndex < 0) return true;  // a field of no values: the table the scan does not take
        const SdbPendingValue& v = values[static_cast<size_t>(field.valueIndex)];
        const int64_t flag = position + static_cast<int64_t>(i);
        const bool eightBytes = f::IsEightByteType(field.type);
        const bool flagAmbiguous =
            fixed || (eightBytes ? f::AreaBytes(field.width) == f::kEightByteValueSize : v.present && v.length == 0);
        if (flag >= from && flag < to && flagAmbiguous) return true;
        const int64_t bytes =
            fixed ? f::AreaBytes(field.width) : f::PackedValueBytes(field.type, field.width, v.present, v.length);
        // In the fixed layout an 8-byte value narrower than 8 reaches into the
        // bytes after its field.
        const int64_t valueBytes = fixed && eightBytes ? std::max<int64_t>(bytes, f::kEightByteValueSize) : bytes;
        if (v.present && (fixed || eightBytes) && at < to && at + valueBytes > from) return true;
        at += bytes;
    }
    return at != end;
}

int64_t BlockReader::ZerosBefore(int64_t position, int64_t end) {
    while (end > position && Byte(end - 1) == 0) --end;
    return end;
}

int64_t BlockReader::ZerosAfter(int64_t position, int64_t end) {
    while (position < end && Byte(position) == 0) ++position;
    return position;
}

// The stream's position after the filter's direct read of the record: past
// the end of the file the stream stands past it too.
int64_t BlockReader::RecordEnd(int64_t position) {
    if (position > UINT32_MAX) return size_ + 1;
    const EntryPoints& e = scan_.library->entry();
    const bool failedBefore = scan_.file.readFailed();
    e.streamReadRecord(scan_.stream, static_cast<uint32_t>(position), scan_.proc);
    scan_.batchPositions.clear();
    uint32_t tell = 0;
    e.streamTell(scan_.stream, &tell);
    if (scan_.file.readFailed() && !failedBefore) failed_ = true;
    return tell;
}

// Read again by the scan's own session, which keeps them this once.
bool BlockReader::RecordValues(int64_t position, std::vector<SdbPendingValue>* values) {
    scan_.positionsOnly = false;
    ClearBatch(scan_);
    RecordEnd(position);
    scan_.positionsOnly = true;
    values->swap(scan_.batchPending);
    const bool kept = !scan_.outOfMemory;
    ClearBatch(scan_);
    return kept && values->size() == s_.valueFields.size();
}

// A window of the file around `at`, so that a walk either way reads it once.
void BlockReader::Load(int64_t at) {
    constexpr int64_t kWindow = 1 << 16;
    windowStart_ = std::max<int64_t>(0, at - kWindow / 2);
    window_.resize(static_cast<size_t>(kWindow));
    const int64_t n = s_.file.CopyBytes(windowStart_, window_.data(), window_.size());
    if (n < 0) failed_ = true;
    window_.resize(n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace sdb::host
