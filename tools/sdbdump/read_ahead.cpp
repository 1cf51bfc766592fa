#include "read_ahead.h"

#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "records.h"

namespace sdb::tools::dump {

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
            oneRun &= value.bytes == nextByte && value.bytes[value.length] == 0;
            nextByte = value.bytes + value.length + 1;
            byteCount += size_t{value.length} + 1;
        }
    }
    values_.resize(valueCount);
    bytes_.resize(byteCount);
    fromValues_ = 0;
    fromBytes_ = 0;
    if (oneRun) {
        if (valueCount > 0) std::memcpy(values_.data(), firstValue, valueCount * sizeof(SdbValue));
        if (byteCount > 0) std::memcpy(bytes_.data(), firstByte, byteCount);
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

namespace {

// The batches between the two threads: a ring of kBatchesAhead, each filled
// by the reading thread while the caller's thread is not at it.
class BatchRing {
  public:
    // The reading thread: the next free batch, or nullptr once reading is to stop.
    RecordBatch* Free() {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [&] { return stop_ || filled_ - taken_ < kBatchesAhead; });
        return stop_ ? nullptr : &batches_[filled_ % kBatchesAhead];
    }
    void Filled(uint32_t read) {
        std::lock_guard<std::mutex> lock(lock_);
        read_[filled_ % kBatchesAhead] = read;
        ++filled_;
        changed_.notify_all();
    }
    // The reading has ended, with what it threw (or nothing).
    void Ended(std::exception_ptr failure) {
        std::lock_guard<std::mutex> lock(lock_);
        ended_ = true;
        failure_ = std::move(failure);
        changed_.notify_all();
    }

    // The caller's thread: the next filled batch and the records read with
    // it, or nullptr once reading has ended and every batch is taken.
    const RecordBatch* Next(uint32_t* read) {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [&] { return ended_ || taken_ < filled_; });
        if (taken_ == filled_) return nullptr;
        *read = read_[taken_ % kBatchesAhead];
        return &batches_[taken_ % kBatchesAhead];
    }
    void Taken() {
        std::lock_guard<std::mutex> lock(lock_);
        ++taken_;
        changed_.notify_all();
    }
    void Stop() {
        std::lock_guard<std::mutex> lock(lock_);
        stop_ = true;
        changed_.notify_all();
    }
    std::exception_ptr failure() {
        std::lock_guard<std::mutex> lock(lock_);
        return failure_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::array<RecordBatch, kBatchesAhead> batches_;
    std::array<uint32_t, kBatchesAhead> read_{};
    uint64_t filled_ = 0;
    uint64_t taken_ = 0;
    bool stop_ = false;
    bool ended_ = false;
    std::exception_ptr failure_;
};

// Stops the reading thread and waits for it, however the caller's loop ends.
class JoinedReader {
  public:
    JoinedReader(BatchRing* ring, std::thread thread) : ring_(ring), thread_(std::move(thread)) {}
    ~JoinedReader() {
        ring_->Stop();
        thread_.join();
    }
    JoinedReader(const JoinedReader&) = delete;
    JoinedReader& operator=(const JoinedReader&) = delete;

  private:
    BatchRing* ring_;
    std::thread thread_;
};

}  // namespace

void ReadRecordsAhead(SdbSession* session, std::optional<uint32_t> limit,
                      const std::function<bool(const RecordBatch& batch, uint32_t read)>& onBatch) {
    BatchRing ring;
    {
        JoinedReader reader(&ring, std::thread([&ring, session, limit] {
            std::exception_ptr failure;
            try {
                ReadRecords(session, limit, [&](uint32_t batch, uint32_t read) {
                    RecordBatch* free = ring.Free();
                    if (free == nullptr) return false;
                    free->CopyFrom(session, batch);
                    ring.Filled(read);
                    return true;
                });
            } catch (...) {
                failure = std::current_exception();
            }
            ring.Ended(failure);
        }));
        uint32_t read = 0;
        while (const RecordBatch* batch = ring.Next(&read)) {
            const bool goOn = onBatch(*batch, read);
            ring.Taken();
            if (!goOn) break;
        }
    }
    if (std::exception_ptr failure = ring.failure()) std::rethrow_exception(failure);
}

}  // namespace sdb::tools::dump
