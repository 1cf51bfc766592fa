// The columns of a batch that a query asks for, each made a column at a time
// by the host library when the query first asks for one of its values: one
// call for the column of every record of the batch instead of one per
// value.  Texts come decoded (SdbSessionBatchTexts), dates and times as
// calendar numbers (SdbSessionBatchCalendar), which need no formatting of a
// day's or second's double to be shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdb/host/session.h"

namespace sdb::sqlite {

class BatchColumns {
  public:
    // A new batch was read: every column is to be made again.
    void Clear() { ++batch_; }
    // The decoded text of the column (a text field's valueIndex) in the
    // batch's record at row.
    std::string_view Text(const SdbSession* session, uint32_t column, uint32_t row);
    // The calendar number of the column (a date or time field's valueIndex)
    // in the batch's record at row, as SdbSessionBatchCalendar gives it.
    int32_t Calendar(const SdbSession* session, uint32_t column, uint32_t row);

  private:
    struct Column {
        uint64_t batch = 0;  // the batch it is of; 0: none yet
        std::string bytes;   // texts: every text, each followed by a zero byte, and room after
        std::vector<uint32_t> starts;
        std::vector<int32_t> numbers;  // dates and times
    };
    Column& Of(uint32_t column);
    uint64_t batch_ = 1;
    std::vector<Column> columns_;
};

}  // namespace sdb::sqlite
