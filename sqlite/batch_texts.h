// The texts of a batch decoded a column at a time, when a query first asks
// for one of them: one call of the host library (SdbSessionBatchTexts) for
// the column's texts of every record of the batch instead of one per value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdb/host/session.h"

namespace sdb::sqlite {

class BatchTexts {
  public:
    // A new batch was read: every column is to be decoded again.
    void Clear() { ++batch_; }
    // The decoded text of the column (a text field's valueIndex) in the
    // batch's record at row.
    std::string_view Text(const SdbSession* session, uint32_t column, uint32_t row);

  private:
    struct Column {
        uint64_t batch = 0;  // the batch its texts are of; 0: none yet
        std::string bytes;   // every text, each followed by a zero byte, and room after
        std::vector<uint32_t> starts;
    };
    uint64_t batch_ = 1;
    std::vector<Column> columns_;
};

}  // namespace sdb::sqlite
