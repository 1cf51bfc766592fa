/*
 * Hands a session's records to a callback in batches, reading them on a second thread when more
 * than one batch is announced. RecordBatch copies what the session holds, so that a batch does not
 * depend on the session's memory once its pointers are moved.
 */
#include "read_ahead.h"

#include <cstring>
#include <exception>
#include <thread>

#include "records.h"
#include "slot_ring.h"

namespace sdb::tools::dump {

// In the one-run case the copied pointers still hold the session's addresses until MovePointers is
// called; value by value they are set here.
void RecordBatch::CopyLeavingPointers(const SdbSession* session, uint32_t count) {
    records_.resize(count);
    // Whether the records' values follow each other in one array, and the
    // present values' bytes, each with its zero byte, in one run: then each
    // is copied whole and the pointers moved, else value by value.
    const SdbValue* firstValue = nullptr;
    const uint8_t* firstByte = nullptr;
    const SdbValue* nextValue = nullptr;
    const uint8_t* nextByte = nullptr;
    bool oneRun = true;
    size_t valueCount = 0;
    size_t byteCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const SdbRecord& r = *SdbSessionBatchRecord(session, i);
        records_[i] = r;
        valueCount += r.valueCount;
        if (r.valueCount == 0) continue;
        if (firstValue == nullptr) firstValue = nextValue = r.values;
        oneRun &= r.values == nextValue;
        nextValue = r.values + r.valueCount;
        for (uint32_t v = 0; v < r.valueCount; ++v) {
            const SdbValue& value = r.values[v];
            if (value.bytes == nullptr) continue;
            if (firstByte == nullptr) firstByte = nextByte = value.bytes;
            // A value at address 100 of length 3 ends with its zero byte at 103, so the next must
            // begin at 104.
            oneRun &= value.bytes == nextByte && value.bytes[value.length] == 0;
            nextByte = value.bytes + value.length + 1;
            byteCount += size_t{value.length} + 1;
        }
    }
    // Sized before any pointer into them is taken, as a later resize could move the storage.
    values_.resize(valueCount);
    bytes_.resize(byteCount);
    fromValues_ = 0;
    fromBytes_ = 0;
    if (oneRun) {
        if (valueCount > 0) std::memcpy(values_.data(), firstValue, valueCount * sizeof(SdbValue));
        if (byteCount > 0) std::memcpy(bytes_.data(), firstByte, byteCount);
        // Kept as numbers, since MovePointers only needs distances from them and does not read the
        // old memory.
        fromValues_ = reinterpret_cast<uintptr_t>(firstValue);
        fromBytes_ = reinterpret_cast<uintptr_t>(firstByte);
        return;
    }
    SdbValue* value = values_.data();
    uint8_t* byte = bytes_.data();
    for (SdbRecord& r : records_) {
        for (uint32_t v = 0; v < r.valueCount; ++v) {
            const SdbValue& from = r.values[v];
            value[v] = {nullptr, from.length};
            if (from.bytes == nullptr) continue;
            std::memcpy(byte, from.bytes, from.length);
            byte[from.length] = 0;
            value[v].bytes = byte;
            byte += size_t{from.length} + 1;
        }
        r.values = value;
        value += r.valueCount;
    }
}

void RecordBatch::MovePointers() {
    // Zero means that nothing is left to move, so a second call does no harm.
    if (fromValues_ == 0) return;
    for (SdbValue& value : values_) {
        if (value.bytes != nullptr)
            value.bytes = bytes_.data() + (reinterpret_cast<uintptr_t>(value.bytes) - fromBytes_);
    }
    for (SdbRecord& r : records_) {
        if (r.valueCount > 0) {
            r.values = values_.data() + (reinterpret_cast<uintptr_t>(r.values) - fromValues_) / sizeof(SdbValue);
        }
    }
    fromValues_ = 0;
    fromBytes_ = 0;
}

void ReadRecordsAhead(SdbSession* session, std::optional<uint32_t> limit,
                      const std::function<bool(const RecordBatch& batch, uint32_t read)>& onBatch) {
    // One batch is not worth a thread. The same RecordBatch is filled again each time, so onBatch
    // must not keep a reference to it.
    if (SdbSessionAnnouncedRecords(session) <= kBatchRecords) {
        RecordBatch one;
        ReadRecords(session, limit, [&](uint32_t batch, uint32_t read) {
            one.CopyFrom(session, batch);
            return onBatch(one, read);
        });
        return;
    }
    SlotRing ring(kBatchesAhead, 1, false);
    {
        RingThreads threads(&ring);
        threads.Add(std::thread([&ring, session, limit] { ring.Read(session, limit, false); }));
        while (Slot* slot = ring.Next()) {
            const bool goOn = onBatch(slot->batches[0], slot->reads[0]);
            // The slot is given back only after onBatch has returned, as its batch may be refilled
            // from then on.
            ring.Taken();
            if (!goOn) break;
        }
    }
    // Thrown again on the caller's thread, once the threads' scope has ended.
    if (std::exception_ptr failure = ring.failure()) std::rethrow_exception(failure);
}

}  // namespace sdb::tools::dump
