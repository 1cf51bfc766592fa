// The one reading loop of sdbdump, for the record formats and the SQLite
// export alike: batches of records until reading ends (SdbSessionReadBatch
// gives 0 exactly then) or `limit` records were read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "sdb/host/session.h"

namespace sdb::tools::dump {

// The most records of a batch.
inline constexpr uint32_t kBatchRecords = 256;

// Hands each batch to onBatch, with the number of its records (read them with
// SdbSessionBatchRecord) and the records read so far; a false from onBatch
// ends the reading there.
void ReadRecords(SdbSession* session, std::optional<uint32_t> limit,
                 const std::function<bool(uint32_t batch, uint32_t read)>& onBatch);

}  // namespace sdb::tools::dump
