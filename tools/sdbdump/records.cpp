/*
 * Pulls batches from the session until it gives none, the limit is reached or the callback says
 * stop.
 */
#include "records.h"

#include <algorithm>

namespace sdb::tools::dump {

void ReadRecords(SdbSession* session, std::optional<uint32_t> limit,
                 const std::function<bool(uint32_t batch, uint32_t read)>& onBatch) {
    uint32_t read = 0;
    while (true) {
        // With a limit of 600 the loop asks for 256, 256 and 88, then stops without asking again.
        const uint32_t want = limit ? std::min(kBatchRecords, *limit - read) : kBatchRecords;
        if (want == 0) return;
        const uint32_t got = SdbSessionReadBatch(session, want);
        if (got == 0) return;
        read += got;
        if (!onBatch(got, read)) return;
    }
}

}  // namespace sdb::tools::dump
