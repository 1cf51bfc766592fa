// The columns of a batch that a query asks for, each made a column at a time
// by the host library right after the batch is read: one call for the
// column of every record of the batch instead of one per value.  Texts come
// decoded (SdbSessionBatchTexts), dates and times as calendar numbers
// (SdbSessionBatchCalendar), which need no formatting of a day's or
// second's double to be shown.  Once made they need the session no more, so
// that a batch read on one thread is used on another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdb/host/session.h"

namespace sdb::sqlite {

// A column to make: a field's valueIndex, and whether it is a text (else a
// date or time).
struct MadeColumn {
    uint32_t column;
    bool text;
};

class BatchColumns {
  public:
    // Makes the columns of the session's batch, read last.
    void Make(const SdbSession* session, const std::vector<MadeColumn>& columns);
    // The decoded text of the column (a text field's valueIndex, made) in the
    // batch's record at row.
    std::string_view Text(uint32_t column, uint32_t row) const;
    // The calendar number of the column (a date or time field's valueIndex,
    // made) in the batch's record at row, as SdbSessionBatchCalendar gives it.
    int32_t Calendar(uint32_t column, uint32_t row) const;

  private:
    struct Column {
        std::string bytes;  // texts: every text, each followed by a zero byte, and room after
        std::vector<uint32_t> starts;
        std::vector<int32_t> numbers;  // dates and times
    };
    void MakeText(const SdbSession* session, uint32_t column, Column* c);
    std::vector<Column> columns_;
};

}  // namespace sdb::sqlite
