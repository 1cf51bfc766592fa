#include "scan_ahead.h"

#include <cstring>
#include <utility>

#include "opened_file.h"

namespace sdb::sqlite {

void ScanBatch::CopyFrom(const SdbSession* session, const UsedValues& used) {
    columns_.Make(session, used.made);
    const uint32_t count = SdbSessionBatchSize(session);
    records_.clear();
    size_t byteCount = 1;  // never empty: an empty value has bytes too
    for (uint32_t i = 0; i < count; ++i) {
        const SdbRecord& r = records_.emplace_back(*SdbSessionBatchRecord(session, i));
        for (uint32_t c : used.copied) byteCount += c < r.valueCount ? r.values[c].length : 0;
    }
    size_t valueCount = 0;
    for (const SdbRecord& r : records_) valueCount += r.valueCount;
    values_.assign(valueCount, SdbValue{nullptr, 0});
    bytes_.resize(byteCount);
    SdbValue* value = values_.data();
    uint8_t* byte = bytes_.data();
    for (uint32_t i = 0; i < count; ++i) {
        SdbRecord& r = records_[i];
        for (uint32_t c : used.copied) {
            if (c >= r.valueCount || r.values[c].bytes == nullptr) continue;
            std::memcpy(byte, r.values[c].bytes, r.values[c].length);
            value[c] = {byte, r.values[c].length};
            byte += r.values[c].length;
        }
        for (const MadeColumn& m : used.made) {
            if (!m.text || m.column >= r.valueCount || r.values[m.column].bytes == nullptr) continue;
            const std::string_view text = columns_.Text(m.column, i);
            value[m.column] = {text.data() != nullptr ? reinterpret_cast<const uint8_t*>(text.data()) : bytes_.data(),
                               static_cast<uint32_t>(text.size())};
        }
        r.values = value;
        value += r.valueCount;
    }
}

bool ScanAhead::ReadInto(ScanBatch* batch, std::string* ending) const {
    uint32_t read = 0;
    if (valuesWanted_) {
        read = SdbSessionReadBatch(session_, kBatchRecords);
    } else {
        SdbSessionReadColumns(session_, kBatchRecords, nullptr, 0, &read);
    }
    if (read == 0) {
        *ending = ReadingFailure(session_, path_);
        return false;
    }
    batch->CopyFrom(session_, used_);
    return true;
}

void ScanAhead::Start(SdbSession* session, const std::string& path, bool valuesWanted, UsedValues used) {
    Stop();
    session_ = session;
    path_ = path;
    valuesWanted_ = valuesWanted;
    used_ = std::move(used);
    ended_ = false;
    if (!valuesWanted) return;  // positions alone: read on the caller's thread
    thread_ = std::thread([this] {
        std::exception_ptr failure;
        std::string ending;
        try {
            while (ScanBatch* free = Free()) {
                if (!ReadInto(free, &ending)) break;
                Filled();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(lock_);
        ended_ = true;
        ending_ = std::move(ending);
        failure_ = std::move(failure);
        changed_.notify_all();
    });
}

ScanBatch* ScanAhead::Free() {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [&] { return stop_ || filled_ - taken_ < kBatchesAhead; });
    return stop_ ? nullptr : &batches_[filled_ % kBatchesAhead];
}

void ScanAhead::Filled() {
    std::lock_guard<std::mutex> lock(lock_);
    ++filled_;
    changed_.notify_all();
}

const ScanBatch* ScanAhead::Next(std::string* ending) {
    if (!thread_.joinable()) {
        if (ended_) return nullptr;
        ended_ = !ReadInto(&batches_[0], ending);
        return ended_ ? nullptr : &batches_[0];
    }
    std::unique_lock<std::mutex> lock(lock_);
    if (holding_) {
        holding_ = false;
        ++taken_;
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return ended_ || taken_ < filled_; });
    if (taken_ == filled_) {
        if (failure_) std::rethrow_exception(failure_);
        *ending = ending_;
        return nullptr;
    }
    holding_ = true;
    return &batches_[taken_ % kBatchesAhead];
}

void ScanAhead::Stop() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            stop_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }
    filled_ = 0;
    taken_ = 0;
    holding_ = false;
    stop_ = false;
    ending_.clear();
    failure_ = nullptr;
    ended_ = true;  // nothing more to read until Start
    session_ = nullptr;
}

}  // namespace sdb::sqlite
