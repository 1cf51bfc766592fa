#include "format_ahead.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "records.h"
#include "slot_ring.h"

namespace sdb::tools::dump {

namespace {

// Slots read but not yet written: one for each formatting thread and the
// one being filled.  More only spread the copies over more memory than the
// caches keep near the threads, and the reading slows (docs/bench).
constexpr uint32_t kSlots = kMostFormatThreads + 1;

// At first more, one fewer for each slot written: while the formats wait at
// the start (for the encoding the session is still finding), the reading
// goes on into as many slots as it fills meanwhile, and no more of them are
// in use once the writing keeps up.
constexpr uint32_t kSlotsAtFirst = 4 * kSlots;

// The session's batches one slot takes: a few, so that the threads hand
// each other a slot seldom (each handing wakes a thread).
constexpr uint32_t kBatchesPerSlot = 4;

// Slots first, first + step, first + 2 step, ... formatted by `format`,
// which writes to `text`, this thread's: it takes the buffer of the slot's
// text for the slot and hands it back with the slot's text in it.
void FormatEvery(SlotRing* ring, std::vector<std::unique_ptr<Output>>* slotTexts, uint64_t first, uint64_t step,
                 RecordFormat* format, Output* text) {
    try {
        for (uint64_t n = first;; n += step) {
            Slot* slot = ring->ToStage(n);
            if (slot == nullptr) return;
            Output& slotText = *(*slotTexts)[slot->index];
            text->Trade(&slotText);
            text->Clear();
            for (uint32_t b = 0; b < slot->batchCount; ++b) {
                RecordBatch& batch = slot->batches[b];
                batch.MovePointers();
                for (uint32_t i = 0; i < batch.size(); ++i) format->Record(batch[i]);
            }
            text->Trade(&slotText);
            ring->Staged(n);
        }
    } catch (...) {
        ring->Stop(std::current_exception());
    }
}

}  // namespace

unsigned FormatThreads(uint32_t records, unsigned processors) {
    if (records <= kBatchRecords || processors < 4) return 0;
    return std::min(kMostFormatThreads, processors - 2);
}

uint64_t FormatRecordsAhead(SdbSession* session, std::optional<uint32_t> limit, unsigned threads,
                            const std::function<bool()>& begin, const MakeThreadFormat& make, Output* out,
                            const std::function<bool(uint32_t read)>& onWritten) {
    SlotRing ring(kSlots, kBatchesPerSlot, true, kSlotsAtFirst);
    std::vector<std::unique_ptr<Output>> slotTexts;  // one for each slot
    for (uint32_t i = 0; i < ring.slots(); ++i) slotTexts.push_back(std::make_unique<Output>(Output::InMemory{}));
    std::vector<std::unique_ptr<Output>> texts;
    std::vector<std::unique_ptr<RecordFormat>> formats;
    uint64_t written = 0;
    uint64_t n = 0;
    {
        RingThreads running(&ring);
        running.Add(std::thread([&ring, session, limit] { ring.Read(session, limit, true); }));
        if (!begin()) return 0;
        // Made on this thread, before any formatting thread starts: a
        // format's maker is not asked to be safe across threads.
        for (unsigned t = 0; t < threads; ++t) {
            texts.push_back(std::make_unique<Output>(Output::InMemory{}));
            formats.push_back(make(texts.back().get()));
        }
        for (unsigned t = 0; t < threads; ++t) {
            running.Add(std::thread(FormatEvery, &ring, &slotTexts, t, threads, formats[t].get(), texts[t].get()));
        }
        for (; Slot* slot = ring.Next(); ++n) {
            out->Append(*slotTexts[slot->index]);
            for (uint32_t b = 0; b < slot->batchCount; ++b) written += slot->batches[b].size();
            const uint32_t read = slot->reads[slot->batchCount - 1];
            ring.Taken();
            if (!onWritten(read)) break;
        }
    }
    if (std::exception_ptr failure = ring.failure()) std::rethrow_exception(failure);
    return written;
}

}  // namespace sdb::tools::dump
